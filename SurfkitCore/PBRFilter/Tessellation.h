// How a node's geometry is subdivided for displacement: the tessellator settings written by the map writing and
// by the material tree configuration.
#pragma once

#include <optional>

#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Node.h"

namespace surfkit {

// User defaults read here.
inline constexpr const char* defaultTessellationKey = "DefaultTesselation";
inline constexpr const char* disableTessellationKey = "DisableTesselation";
// The maximum edge length when neither the caller nor the user gives one.
inline constexpr double fallbackMaximumEdgeLength = 0.0025;

// Adaptive: adaptive on, screen space off, maximum edge length the given one, or with useDefault the user default
// (its fallback when that reads 0). Not adaptive: both flags off and edge and inside factors 15.
void configure(platform::scene::GeometryTessellator& tessellator, bool adaptive, double maximumEdgeLength,
               bool useDefault);

// Without geometry nothing changes; without enable the tessellator is removed; with it the geometry's tessellator
// (or a new one) is configured adaptive = isScreen, with the factor as maximum edge length when one is given.
void configTessellation(const platform::scene::NodePtr& node, bool enable, bool isScreen,
                        std::optional<double> factor = std::nullopt);

} // namespace surfkit
