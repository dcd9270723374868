// The four normal-map filters in the registry by name ("NormalMap", "NormalMapSobel3x3", "BumpToNormalMap",
// "Bump2ToNormalMap"), in the order of NormalMapKernel: central, sobel, forward and five-point (their formulas are
// in BuiltInFilters.h). Inputs by name: "inputImage" (the height) and "scale" (number, 1.0 when not set).
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Imaging/BuiltInFilters.h"

namespace platform::imaging {

inline constexpr std::array<const char*, 4> normalMapFilterNames = {"NormalMap", "NormalMapSobel3x3", "BumpToNormalMap",
                                                                    "Bump2ToNormalMap"};
inline constexpr const char* normalMapScaleKey = "scale";
inline constexpr const char* normalMapFilterCategory = "CustomFilters";

// The kernel a registered name stands for; none for any other text (exact, case-sensitive).
std::optional<NormalMapKernel> normalMapKernelNamed(std::string_view name);

// Registers the four names, once per process however often it is called (from any thread).
void registerNormalMapFilters();

} // namespace platform::imaging
