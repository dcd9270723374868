// Engine internals of the renderer (namespace detail): what one frame draws, read from the scene under the
// transaction lock and then drawn without it: the view, the lights, the draw items in drawing order, a copy of each
// material as the frame shows it, and the contents of the environment and the background. The images that contents
// name are resolved after the lock is released, so no file is decoded while the scene is held.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Render/ShaderConstants.h"
#include "Platform/Render/ViewSetup.h"
#include "Platform/Scene/Scene.h"

namespace platform::render::detail {

struct LightData {
    ShaderLightType type = ShaderLightType::omni;
    Vector3 position, direction;
    std::array<float, 3> color{};  // linear, times the strength
    std::array<float, 4> params{}; // attenuation start, end, cos of half the inner and outer spot angles
    int categoryBitMask = -1;

    friend bool operator==(const LightData&, const LightData&) = default;
};

// A material as the frame draws it: a copy holding the drawn contents and intensities (the presentation values when
// the frame shows them), and the image each slot shows once the frame's images are resolved.
struct FrameMaterial {
    scene::MaterialPtr material;
    std::array<imaging::BitmapPtr, scene::Material::slotCount> images;
};

struct DrawItem {
    Transform world;
    double opacity = 1;
    int categoryBitMask = 1; // of the node
    scene::GeometryPtr geometry;
    std::optional<scene::GeometryTessellator> tessellator;
    std::size_t material = 0; // in Frame::materials
    int element = 0;
    double depth = 0;         // eye-space distance of the node's box centre, for sorting transparent items
    bool transparent = false; // blends, and so is drawn after the opaque items, far to near
    bool displaced = false;   // the material's displacement holds an image
};

struct Frame {
    ViewSetup view;
    std::vector<LightData> lights;
    std::vector<std::pair<int, std::array<float, 3>>> ambientLights; // category mask, colour
    std::vector<DrawItem> items;
    std::vector<FrameMaterial> materials;
    scene::Value environmentContents; // the lighting environment's image, if any
    float environmentIntensity = 1;
    scene::Value backgroundContents; // a colour to clear with, or an image to draw as the sky
    float backgroundIntensity = 1;
    // The images of those two, once resolved.
    imaging::BitmapPtr environmentImage, backgroundImage;
};

// Reads everything a frame of that aspect (width / height) draws, holding the transaction lock. presentation: what
// implicit animations show now, else the model values.
Frame collectFrame(const scene::Scene& scene, const scene::NodePtr& pointOfView, double aspect, bool presentation);

// Whether an item blends, decided from its material's model values before drawing so that opaque items go first:
// less than full opacity or transparency, a blend mode other than alpha, dual-layer transparency, transparent
// contents that let light through (by the mode's rule), or a diffuse colour or image with alpha.
bool isTransparent(const scene::Material* material, double opacity);

// Opaque items first in their order, then transparent ones from far to near.
void sortForDrawing(std::vector<DrawItem>& items);

// Colours as the shaders take them: linear light for colour use, the encoded values for data.
std::array<float, 4> linearColor(const scene::Color& color);
std::array<float, 4> dataColor(const scene::Color& color);

} // namespace platform::render::detail
