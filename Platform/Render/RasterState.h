// Engine internals of the renderer (namespace detail): the fixed-function state one draw of a material needs (colour
// and depth writes, depth test, fill, winding, blending, culling passes) as a plain value. rasterState() works it
// out from the material alone, without GL; applyRasterState() hands it to GL.
#pragma once

#include <optional>

#include "Platform/Scene/Material.h"

namespace platform::render::detail {

enum class DepthTest { lessEqual, always };
enum class BlendEquation { add, reverseSubtract, max };
enum class BlendFactor { zero, one, oneMinusSourceColor, oneMinusSourceAlpha, destinationColor };
// Which faces a pass leaves out.
enum class Culling { none, backFaces, frontFaces };

struct RasterState {
    bool writesRed = true, writesGreen = true, writesBlue = true, writesAlpha = true;
    bool writesDepth = true;
    DepthTest depthTest = DepthTest::lessEqual;
    bool wireframe = false;
    bool clockwiseFrontFaces = false; // a mirroring transform turns the winding around
    BlendEquation colorEquation = BlendEquation::add, alphaEquation = BlendEquation::add;
    // Colour goes out premultiplied by alpha, so source colour factors leave alpha out.
    BlendFactor sourceColor = BlendFactor::one, destinationColor = BlendFactor::oneMinusSourceAlpha;
    BlendFactor sourceAlpha = BlendFactor::one, destinationAlpha = BlendFactor::oneMinusSourceAlpha;
    // The item is drawn once per pass: a dual-layer transparent item twice, its back faces first.
    Culling firstPass = Culling::backFaces;
    std::optional<Culling> secondPass;

    friend bool operator==(const RasterState&, const RasterState&) = default;
};

// The state for drawing a material: transparent says whether the item blends (dual-layer transparency draws its two
// layers only then), mirrored whether its world transform has a negative determinant, opacity the opacity its node
// draws with. A node below full opacity (one fading in or out) blends over what is behind it even where its
// material would replace it.
RasterState rasterState(const scene::Material& material, bool transparent, bool mirrored, double opacity = 1.0);

// Sets everything but the culling of the passes, which the draw sets per pass (setCulling).
void applyRasterState(const RasterState& state);
void setCulling(Culling culling);

} // namespace platform::render::detail
