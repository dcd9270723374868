/*
 * Sets up a geometry's tessellator from a few flags: configTessellation takes a copy of the
 * present one, configure rewrites the fields of the chosen mode, and the copy is set back on the
 * geometry.
 */
#include "SurfkitCore/PBRFilter/Tessellation.h"

#include "Platform/Foundation/UserDefaults.h"

namespace surfkit {

void configure(platform::scene::GeometryTessellator& tessellator, bool adaptive, double maximumEdgeLength,
               bool useDefault) {
    if (adaptive) {
        tessellator.isAdaptive = true;
        tessellator.isScreenSpace = false;
        double length = maximumEdgeLength;
        if (useDefault) {
            // Rounded to float precision, so a stored 0.1 becomes about 0.1000000015, while a
            // caller's length keeps its double value.
            length =
                static_cast<float>(platform::foundation::UserDefaults::standard().doubleValue(defaultTessellationKey));
            // Only the user default falls back: a caller's explicit factor of 0 is passed on as 0.
            if (length == 0) length = fallbackMaximumEdgeLength;
        }
        tessellator.maximumEdgeLength = length;
    } else {
        tessellator.isAdaptive = false;
        tessellator.isScreenSpace = false;
        tessellator.edgeTessellationFactor = 15;
        tessellator.insideTessellationFactor = 15;
    }
}

void configTessellation(const platform::scene::NodePtr& node, bool enable, bool isScreen,
                        std::optional<double> factor) {
    auto geometry = node ? node->geometry() : nullptr;
    if (!geometry) return;
    if (!enable) {
        geometry->setTessellator(std::nullopt);
        return;
    }
    // Starting from the present tessellator keeps the fields that configure does not write in the
    // chosen mode.
    platform::scene::GeometryTessellator tessellator =
        geometry->tessellator().value_or(platform::scene::GeometryTessellator{});
    configure(tessellator, isScreen, factor.value_or(0), !factor.has_value());
    geometry->setTessellator(tessellator);
}

} // namespace surfkit
