// The ten map filter classes as data, one descriptor each: the base ("Source", which passes the working image
// through) and the nine maps. The sliders of the grey maps are shared, as are the methods of the two normal maps.
#pragma once

#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/MapFilterDescriptor.h"

namespace surfkit::mapFilters {

using Slot = platform::scene::Material::Slot;
using Priority = platform::foundation::Operation::QueuePriority;

// --- Sliders, in display order ----------------------------------------------------------------------------------

inline constexpr ControlDefault colourControls[] = {
    {"Brightness", "Brightness", -0.5f, 0.5f, 0.0f},
    {"Saturation", "Saturation", 0.0f, 2.0f, 1.0f},
    {"Hue", "Hue", -1.0f, 1.0f, 0.0f},
};

inline constexpr ControlDefault greyControls[] = {
    {"Brightness", "Brightness", -0.5f, 0.5f, 0.0f},
    {"Gamma", "Gamma", 0.0f, 1.0f, 0.75f},
    {"Blur", "Blur", 0.0f, 1.0f, 0.0f},
};

// The coat normal map has the first two.
inline constexpr ControlDefault normalControls[] = {
    {"Level", "Level", 1.0f, 10.0f, 1.0f},
    {"Blur", "Blur", 0.0f, 1.0f, 0.0f},
    {"Displace", "Displace", 0.0f, 1.0f, 0.0f},
};

inline constexpr ControlDefault displacementControls[] = {
    {"Height", "Loft", 0.0f, 1.0f, 0.0f},
    {"Contrast", "Contrast", 0.1f, 2.5f, 1.0f},
    {"Brightness", "Brightness", -0.5f, 0.5f, 0.0f},
    {"Shadow", "Shadow", 0.0f, 1.0f, 0.0f},
    {"Highlight", "Highlight", 0.0f, 1.0f, 1.0f},
    {"Gamma", "Gamma", 0.0f, 1.0f, 0.75f},
};

// --- Methods ----------------------------------------------------------------------------------------------------

// The filter names are those the normal-map kernels are registered under.
inline constexpr MethodName normalMethods[] = {
    {"Default", "NormalMap"},
    {"Sobel 3x3", "NormalMapSobel3x3"},
    {"Bumpy", "BumpToNormalMap"},
    {"Bumpier", "Bump2ToNormalMap"},
};

// Labels only: the chain decides by the method number. "Depth Map" is listed only while a depth map is held.
inline constexpr MethodName displacementMethods[] = {
    {"Soft Light", "Softlight"},
    {"Grayscale", "Grayscale"},
    {"Depth Map", "DepthMap"},
};

inline constexpr MaterialSettingDefault displacementSettings[] = {{"displacement.intensity", "0.1"}};

// --- The classes ------------------------------------------------------------------------------------------------

inline constexpr MapFilterDescriptor source{
    .className = "SurfkitCore.ImageFilter",
    .identifier = FilterName::undefined,
    .standardFilterName = "Source",
    .materialConfigKey = MaterialKeys::diffuse,
};

inline constexpr MapFilterDescriptor albedo{
    .className = "SurfkitCore.AlbedoFilter",
    .identifier = FilterName::diffuse,
    .standardFilterName = "Diffuse",
    .alternateFilterName = "Albedo",
    .mapName = "diffuse",
    .alternateMapName = "albedo",
    .materialConfigKey = MaterialKeys::diffuse,
    .property = Slot::diffuse,
    .useSource = false,
    .canCrop = true,
    .minContrast = 0.1f,
    .maxContrast = 2.0f,
    .curve = &Curve::linearCurve,
    .useFilter = 1,
    .controls = colourControls,
};

inline constexpr MapFilterDescriptor metallic{
    .className = "SurfkitCore.MetallicFilter",
    .identifier = FilterName::metallic,
    .standardFilterName = "Metallic",
    .alternateFilterName = "Invert",
    .materialConfigKey = MaterialKeys::metalness,
    .property = Slot::metalness,
    .useMask = true,
    .minContrast = 0.1f,
    .maxContrast = 7.0f,
    .curve = &Curve::linearCurve,
    .useFilter = 0,
    .controls = greyControls,
};

inline constexpr MapFilterDescriptor coat{
    .className = "SurfkitCore.CoatFilter",
    .identifier = FilterName::coat,
    .standardFilterName = "Coat",
    .alternateFilterName = "Invert",
    .materialConfigKey = MaterialKeys::clearCoat,
    .property = Slot::clearCoat,
    .useMask = true,
    .minContrast = 0.1f,
    .maxContrast = 7.0f,
    .curve = &Curve::linearCurve,
    .useFilter = 0,
    .controls = greyControls,
};

// Bright photo areas are smooth: the standard chain inverts the grey.
inline constexpr MapFilterDescriptor roughness{
    .className = "SurfkitCore.RoughnessFilter",
    .identifier = FilterName::roughness,
    .standardFilterName = "Roughness",
    .alternateFilterName = "Invert",
    .materialConfigKey = MaterialKeys::roughness,
    .property = Slot::roughness,
    .useMask = true,
    .minContrast = 0.1f,
    .maxContrast = 7.0f,
    .curve = &Curve::roughnessCurve,
    .useFilter = 1,
    .controls = greyControls,
    .standardChainInverts = true,
};

inline constexpr MapFilterDescriptor coatRoughness{
    .className = "SurfkitCore.CoatRoughnessFilter",
    .identifier = FilterName::coatRoughness,
    .standardFilterName = "Coat Roughness",
    .alternateFilterName = "Invert",
    .mapName = "coatRoughness",
    .materialConfigKey = MaterialKeys::clearCoatRoughness,
    .property = Slot::clearCoatRoughness,
    .useMask = true,
    .minContrast = 0.1f,
    .maxContrast = 7.0f,
    .curve = &Curve::roughnessCurve,
    .useFilter = 0,
    .controls = greyControls,
    .standardChainInverts = true,
};

inline constexpr MapFilterDescriptor ambientOcclusion{
    .className = "SurfkitCore.AmbientOcclusionFilter",
    .identifier = FilterName::occlusion,
    .standardFilterName = "Ambient Occlusion",
    .alternateFilterName = "Invert",
    .mapName = "ao",
    .materialConfigKey = MaterialKeys::occlusion,
    .property = Slot::ambientOcclusion,
    .useMask = true,
    .minContrast = 0.1f,
    .maxContrast = 2.5f,
    .curve = &Curve::ambientCurve,
    .useFilter = 1,
    .controls = greyControls,
};

inline constexpr MapFilterDescriptor normal{
    .className = "SurfkitCore.NormalFilter",
    .identifier = FilterName::normal,
    .standardFilterName = "Normal",
    .alternateFilterName = "Invert",
    .mapName = "normal",
    .materialConfigKey = MaterialKeys::normal,
    .property = Slot::normal,
    .sliderTitle = "Strength",
    .filterMethods = normalMethods,
    .useMask = true,
    .minContrast = 0.0f,
    .maxContrast = 1.0f,
    .curve = &Curve::linearCurve,
    .useFilter = 1,
    .controls = normalControls,
    .bitsPerComponent = 16,
};

// Never takes a displacement map.
inline constexpr MapFilterDescriptor coatNormal{
    .className = "SurfkitCore.CoatNormalFilter",
    .identifier = FilterName::coatNormal,
    .standardFilterName = "Coat Normal",
    .alternateFilterName = "Invert",
    .mapName = "coatNormal",
    .materialConfigKey = MaterialKeys::clearCoatNormal,
    .property = Slot::clearCoatNormal,
    .sliderTitle = "Strength",
    .filterMethods = normalMethods,
    .useMask = true,
    .minContrast = 0.0f,
    .maxContrast = 1.0f,
    .defaultContrast = 0.1f,
    .curve = &Curve::linearCurve,
    .useFilter = 0,
    .controls = std::span(normalControls).first(2),
    .bitsPerComponent = 16,
    .takesDisplacementMap = false,
};

// The main slider, titled "Blur", sets the blur; rendered first, so that its map reaches the normal map.
inline constexpr MapFilterDescriptor displacement{
    .className = "SurfkitCore.DisplacementFilter",
    .identifier = FilterName::displacement,
    .standardFilterName = "Displacement",
    .alternateFilterName = "Invert",
    .mapName = "disp",
    .materialConfigKey = MaterialKeys::displacement,
    .property = Slot::displacement,
    .sliderTitle = "Blur",
    .filterMethods = displacementMethods,
    .useMask = true,
    .queuePriority = Priority::veryHigh,
    .minContrast = 0.0f,
    .maxContrast = 1.0f,
    .defaultContrast = 0.24f,
    .curve = &Curve::linearCurve,
    .useFilter = 0,
    .controls = displacementControls,
    .materialSettings = displacementSettings,
    .bitsPerComponent = 16,
};

} // namespace surfkit::mapFilters
