// The four filters that turn a grey height image into a tangent-space normal map, registered by name in the
// filter registry ("NormalMap", "NormalMapSobel3x3", "BumpToNormalMap", "Bump2ToNormalMap"). Inputs:
// "inputImage" (the height, grey; the Rec. 709 luma of a colour image) and "scale" (number, 1.0 when not set),
// which multiplies the slopes.
//
// Slopes are taken in the engine's y-up space, per pixel, with h(x, y + 1) the pixel above:
// - "NormalMap": central differences, dx = (h(x+1) - h(x-1)) / 2.
// - "NormalMapSobel3x3": the 3x3 Sobel operator divided by 8 (so a unit ramp has slope 1).
// - "BumpToNormalMap": forward differences, dx = h(x+1) - h(x).
// - "Bump2ToNormalMap": the five-point central difference (h(x-2) - 8h(x-1) + 8h(x+1) - h(x+2)) / 12.
// The normal is normalise(-scale dx, -scale dy, 1), each component mapped from -1...1 to 0...1, alpha 1.
// Green follows the +Y-up convention that the renderer and the exporters share: a height rising towards the top
// of the image gives green below 0.5. Each filter asks its input for the margin its kernel reads (1 or 2 pixels),
// so strips and tiles show no seams; at the edge of a finite input the edge pixels are extended. The output has
// the input's extent.
#pragma once

#include <array>

namespace platform::imaging {

inline constexpr std::array<const char*, 4> normalMapFilterNames = {"NormalMap", "NormalMapSobel3x3",
                                                                    "BumpToNormalMap", "Bump2ToNormalMap"};
inline constexpr const char* normalMapScaleKey = "scale";
inline constexpr const char* normalMapFilterCategory = "CustomFilters";

// Registers the four names, once per process however often it is called (from any thread).
void registerNormalMapFilters();

} // namespace platform::imaging
