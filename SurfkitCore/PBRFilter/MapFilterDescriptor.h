// What a map filter class is, as data: its names, the material property it feeds, what the map takes, its default
// recipe and sliders, and the switches its chain reads. A map filter is a chain (ImageFilter or one of its four
// chain classes) run with one of these; the classes of maps that share a chain differ in nothing else.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Operation.h"
#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/ControlPoint.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"

namespace surfkit {

// One default slider; its numbers become the shortest texts that read back as the same single-precision value.
struct ControlDefault {
    std::string_view identifier;
    std::string_view label;
    float minValue;
    float maxValue;
    float value;
};

// One filter method as the map's editor lists it.
struct MethodName {
    std::string_view displayName;
    std::string_view filterName;
};

// A material setting that goes with a map besides its image ("displacement.intensity" = "0.1").
struct MaterialSettingDefault {
    std::string_view keyPath;
    std::string_view value;
};

struct MapFilterDescriptor {
    // --- Identity ---
    std::string_view className{}; // package-qualified, as the class registry knows it: "SurfkitCore.AlbedoFilter"
    FilterName identifier = FilterName::undefined;
    std::string_view standardFilterName{};
    std::optional<std::string_view> alternateFilterName{};
    std::string_view mapName{};          // empty: the standard name in lower case
    std::string_view alternateMapName{}; // empty: mapName on the alternate chain too
    MaterialKeys materialConfigKey = MaterialKeys::diffuse;
    std::optional<platform::scene::Material::Slot> property{}; // none: the map feeds no material property
    std::optional<std::string_view> sliderTitle{};             // the title of the main slider (the contrast)
    std::span<const MethodName> filterMethods{};               // empty: the map has no methods

    // --- What the map takes ---
    bool useMask = false;
    bool useSource = true;
    bool canCrop = false;
    platform::foundation::Operation::QueuePriority queuePriority = platform::foundation::Operation::QueuePriority::low;

    // --- Default recipe ---
    float minContrast = 1;
    float maxContrast = 10;
    float defaultContrast = 1;
    const std::vector<ControlPoint>& (*curve)() = nullptr; // null: the linear curve
    int useFilter = 1;
    std::span<const ControlDefault> controls{};
    std::span<const MaterialSettingDefault> materialSettings{}; // empty: none

    // --- The rendered map ---
    // Bits per channel of the map's bitmap: 8, or 16 for the maps whose fine gradations show (heights become
    // terraces under tessellated displacement, and normals banding in the shading, at 8).
    int bitsPerComponent = 8;

    // --- Switches the chains read ---
    bool standardChainInverts = false; // grey maps: the standard chain inverts the grey, the alternate does not
    bool takesDisplacementMap = true;  // normal maps: a displacement map may be blended in
};

} // namespace surfkit
