#include "Platform/Render/MeshProgram.h"

#include <algorithm>

#include "Platform/Render/ShaderSources.h"

namespace platform::render::detail {

using scene::Material;
using scene::Value;
using Slot = scene::Material::Slot;

namespace {

// The inverse transpose of the upper 3x3, as GL's column-major mat3 of the column-vector form.
std::array<float, 9> normalMatrix(const Transform& world) {
    const Transform inv = inverse(world).value_or(Transform::identity());
    // Column-vector normal matrix = transpose(inverse(M_col)); M_col = transpose(world) -> transpose(inv_col) =
    // inv (row form) read as rows, which column-major storage of its transpose gives element by element.
    std::array<float, 9> out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[static_cast<std::size_t>(c * 3 + r)] = static_cast<float>(inv.at(r, c));
    }
    return out;
}

std::array<float, 9> uvMatrix(const Transform& m) {
    return {static_cast<float>(m.m11), static_cast<float>(m.m12), 0,
            static_cast<float>(m.m21), static_cast<float>(m.m22), 0,
            static_cast<float>(m.m41), static_cast<float>(m.m42), 1};
}

bool isColorSlot(Slot slot) {
    return scene::slotInfo(slot).use == scene::SlotUse::color;
}

// What an empty slot contributes: nothing, except for the slots that scale what they apply to.
std::array<float, 4> emptySlotColor(Slot slot) {
    if (scene::slotInfo(slot).empty == scene::SlotEmpty::white) return {1, 1, 1, 1};
    return {0, 0, 0, 1};
}

// A one-value slot reads the one channel its mask names (packed maps); any other mask reads red, which is the value
// itself for grey images.
std::array<float, 4> componentWeights(int textureComponents) {
    switch (textureComponents) {
    case scene::ColorMask::green:
        return {0, 1, 0, 0};
    case scene::ColorMask::blue:
        return {0, 0, 1, 0};
    case scene::ColorMask::alpha:
        return {0, 0, 0, 1};
    default:
        return {1, 0, 0, 0};
    }
}

GLProgram::Stages meshStages(const std::string& version, bool tessellated, scene::TessellationPartitionMode partition,
                             bool records, unsigned maps) {
    GLProgram::Stages stages;
    stages.fragment = shaders::stage(version, shaders::meshFragment(), "#define MAPS " + std::to_string(maps) + "\n");
    if (!tessellated) {
        stages.vertex = shaders::stage(version, shaders::meshVertex());
        return stages;
    }
    const char* spacing = partition == scene::TessellationPartitionMode::fractionalOdd    ? "fractional_odd_spacing"
                          : partition == scene::TessellationPartitionMode::fractionalEven ? "fractional_even_spacing"
                                                                                          : "equal_spacing";
    stages.vertex = shaders::stage(version, shaders::meshTessVertex());
    stages.tessControl = shaders::stage(version, shaders::meshTessControl());
    stages.tessEvaluation =
        shaders::stage(version, shaders::meshTessEvaluation(),
                       std::string("#define SPACING ") + spacing + "\n" + (records ? "#define RECORD\n" : ""));
    if (records) stages.feedback.assign(shaders::tessellatedMeshOutputs.begin(), shaders::tessellatedMeshOutputs.end());
    return stages;
}

} // namespace

template <std::size_t N> MeshProgram::Locations<N> MeshProgram::arrayLocations(const char* name) const {
    Locations<N> locations{};
    for (std::size_t i = 0; i < N; ++i)
        locations[i] = program_.uniform(name + ("[" + std::to_string(i) + "]"));
    return locations;
}

MeshProgram::MeshProgram(const std::string& glslVersion, bool tessellated, scene::TessellationPartitionMode partition,
                         bool records, unsigned maps)
    : program_(meshStages(glslVersion, tessellated, partition, records, maps)) {
    slots_.color = arrayLocations<slotCount>("uSlotColor");
    slots_.intensity = arrayLocations<slotCount>("uIntensity");
    slots_.uv = arrayLocations<slotCount>("uSlotUV");
    slots_.component = arrayLocations<slotCount>("uComponent");
    lights_.type = arrayLocations<maxLights>("uLightType");
    lights_.position = arrayLocations<maxLights>("uLightPosition");
    lights_.direction = arrayLocations<maxLights>("uLightDirection");
    lights_.color = arrayLocations<maxLights>("uLightColor");
    lights_.params = arrayLocations<maxLights>("uLightParams");
    lights_.count = program_.uniform("uLightCount");
    lights_.ambient = program_.uniform("uAmbientLight");
    const auto at = [&](const char* name) { return program_.uniform(name); };
    u_ = {at("uViewProjection"),
          at("uEye"),
          at("uModel"),
          at("uNormalMatrix"),
          at("uOpacity"),
          at("uHasNormalMap"),
          at("uHasCoatNormalMap"),
          at("uReflectiveImage"),
          at("uDisplace"),
          at("uDisplacementScale"),
          at("uDisplacementUV"),
          at("uDisplacementComponent"),
          at("uLightingModel"),
          at("uTransparencyMode"),
          at("uTransparency"),
          at("uShininess"),
          at("uFresnelExponent"),
          at("uLocksAmbient"),
          at("uHasEnvironment"),
          at("uEnvironmentIntensity"),
          at("uPrefilterLevels"),
          at("uTessMode"),
          at("uEdgeFactor"),
          at("uInsideFactor"),
          at("uMaxEdgeLength"),
          at("uMaxTessLevel"),
          at("uPow2"),
          at("uPixelScale"),
          at("uMinSegmentPixels")};

    // The samplers' texture units never change.
    program_.use();
    const auto samplerLocations = arrayLocations<slotCount>("uMaps");
    for (int i = 0; i < slotCount; ++i)
        setUniform(samplerLocations[static_cast<std::size_t>(i)], i);
    setUniform(at("uDisplacementMap"), static_cast<int>(Slot::displacement));
    setUniform(at("uIrradiance"), irradianceUnit);
    setUniform(at("uPrefiltered"), prefilteredUnit);
    setUniform(at("uBRDF"), brdfUnit);
}

void MeshProgram::bindFrame(const Frame& frame, const FrameLighting& lighting,
                            const std::array<float, 16>& viewProjection, int categoryMask) const {
    setMatrix4(u_.viewProjection, viewProjection.data());
    setUniform(u_.eye, static_cast<float>(frame.view.eye.x), static_cast<float>(frame.view.eye.y),
               static_cast<float>(frame.view.eye.z));
    std::size_t count = 0;
    for (const auto& light : frame.lights) {
        if (count == maxLights) break;
        if ((light.categoryBitMask & categoryMask) == 0) continue;
        setUniform(lights_.type[count], static_cast<int>(light.type));
        setUniform(lights_.position[count], static_cast<float>(light.position.x), static_cast<float>(light.position.y),
                   static_cast<float>(light.position.z));
        setUniform(lights_.direction[count], static_cast<float>(light.direction.x),
                   static_cast<float>(light.direction.y), static_cast<float>(light.direction.z));
        setUniform(lights_.color[count], light.color[0], light.color[1], light.color[2]);
        setUniform(lights_.params[count], light.params[0], light.params[1], light.params[2], light.params[3]);
        ++count;
    }
    setUniform(lights_.count, static_cast<int>(count));
    std::array<float, 3> ambient{};
    for (const auto& [mask, color] : frame.ambientLights) {
        if ((mask & categoryMask) == 0) continue;
        for (std::size_t c = 0; c < 3; ++c)
            ambient[c] += color[c];
    }
    setUniform(lights_.ambient, ambient[0], ambient[1], ambient[2]);

    const EnvironmentMaps* environment =
        lighting.environment && lighting.environment->lightingReady ? lighting.environment : nullptr;
    setUniform(u_.hasEnvironment, environment ? 1 : 0);
    glActiveTexture(GL_TEXTURE0 + irradianceUnit);
    glBindTexture(GL_TEXTURE_CUBE_MAP, environment ? environment->irradiance : 0);
    glActiveTexture(GL_TEXTURE0 + prefilteredUnit);
    glBindTexture(GL_TEXTURE_CUBE_MAP, environment ? environment->prefiltered : 0);
    glActiveTexture(GL_TEXTURE0 + brdfUnit);
    glBindTexture(GL_TEXTURE_2D, environment ? lighting.brdf : 0);
    for (int unit : {irradianceUnit, prefilteredUnit, brdfUnit})
        glBindSampler(static_cast<GLuint>(unit), 0);
    setUniform(u_.environmentIntensity, frame.environmentIntensity);
    setUniform(u_.prefilterLevels, environment ? static_cast<float>(environment->prefilterLevels - 1) : 0.0f);
}

namespace {

// The texture of a slot's map, made when it is first asked for; 0 where the slot shows a colour or a number.
GLuint slotTexture(const FrameMaterial& drawn, Slot slot, TextureCache& textures) {
    const auto i = static_cast<std::size_t>(slot);
    const Value& contents = drawn.material->property(slot)->contents();
    if (contents.color() || contents.number() || !drawn.images[i]) return 0;
    return textures.texture(drawn.images[i], isColorSlot(slot) ? TextureCache::Use::color : TextureCache::Use::data);
}

} // namespace

unsigned MeshProgram::mapSlots(const FrameMaterial& material, TextureCache& textures) {
    unsigned maps = 0;
    for (const Slot slot : Material::allSlots()) {
        if (slotTexture(material, slot, textures) != 0) maps |= 1u << static_cast<unsigned>(slot);
    }
    return maps;
}

DisplacementBinding MeshProgram::bindMaterial(const FrameMaterial& drawn, TextureCache& textures,
                                              SamplerCache& samplers) const {
    const Material& material = *drawn.material;
    DisplacementBinding displacement;
    bool hasDisplacementMap = false;
    bool reflectiveImage = false;
    for (const Slot slot : Material::allSlots()) {
        const auto i = static_cast<std::size_t>(slot);
        const scene::MaterialProperty& property = *material.property(slot);
        std::array<float, 4> color = emptySlotColor(slot);
        const GLuint texture = slotTexture(drawn, slot, textures);
        const Value& contents = property.contents();
        if (const auto* c = contents.color()) {
            color = isColorSlot(slot) ? linearColor(*c) : dataColor(*c);
        } else if (auto n = contents.number()) {
            color = {static_cast<float>(*n), static_cast<float>(*n), static_cast<float>(*n), 1};
        }
        // A normal-like slot only bends normals with an image: a plain colour there means "flat".
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, texture);
        const GLuint sampler = texture ? samplers.sampler(property) : 0;
        glBindSampler(static_cast<GLuint>(i), sampler);
        if (slot == Slot::reflective && texture) {
            reflectiveImage = true;
            color = {1, 1, 1, 1};
        }
        setUniform(slots_.color[i], color[0], color[1], color[2], color[3]);
        const auto intensity = static_cast<float>(property.intensity());
        setUniform(slots_.intensity[i], intensity);
        const auto uv = uvMatrix(property.contentsTransform());
        setMatrix3(slots_.uv[i], uv.data());
        const auto component = componentWeights(property.textureComponents());
        setUniform(slots_.component[i], component[0], component[1], component[2], component[3]);
        if (slot == Slot::normal) setUniform(u_.hasNormalMap, texture ? 1 : 0);
        if (slot == Slot::clearCoatNormal) setUniform(u_.hasCoatNormalMap, texture ? 1 : 0);
        if (slot == Slot::displacement && texture) {
            hasDisplacementMap = true;
            setUniform(u_.displacementScale, intensity);
            setMatrix3(u_.displacementUV, uv.data());
            setUniform(u_.displacementComponent, component[0], component[1], component[2], component[3]);
            displacement = {drawn.images[i], texture, sampler, intensity, uv, component};
        }
    }
    setUniform(u_.displace, hasDisplacementMap ? 1 : 0);
    setUniform(u_.reflectiveImage, reflectiveImage ? 1 : 0);
    setUniform(u_.lightingModel, static_cast<int>(shaderLightingModel(material.lightingModelName())));
    setUniform(u_.transparencyMode, static_cast<int>(material.transparencyMode()));
    setUniform(u_.transparency, static_cast<float>(material.transparency()));
    setUniform(u_.shininess, static_cast<float>(material.shininess()));
    setUniform(u_.fresnelExponent, static_cast<float>(material.fresnelExponent()));
    setUniform(u_.locksAmbient, material.locksAmbientWithDiffuse() ? 1 : 0);
    return displacement;
}

void MeshProgram::drawUndisplaced() const {
    setUniform(u_.displace, 0);
}

void MeshProgram::bindItem(const DrawItem& item, bool unlit) const {
    if (unlit) setUniform(u_.lightingModel, static_cast<int>(ShaderLightingModel::constant));
    setMatrix4(u_.model, glMatrix(item.world).data());
    setMatrix3(u_.normalMatrix, normalMatrix(item.world).data());
    setUniform(u_.opacity, static_cast<float>(item.opacity));
}

void MeshProgram::bindTessellation(const scene::GeometryTessellator& tessellator, int maxTessLevel,
                                   float pixelScale) const {
    const auto scale = static_cast<float>(tessellator.tessellationFactorScale);
    setUniform(u_.tessMode, static_cast<int>(shaderTessellationMode(tessellator)));
    setUniform(u_.edgeFactor, static_cast<float>(tessellator.edgeTessellationFactor) * scale);
    setUniform(u_.insideFactor, static_cast<float>(tessellator.insideTessellationFactor) * scale);
    setUniform(u_.maxEdgeLength, static_cast<float>(std::max(tessellator.maximumEdgeLength, 1e-9)));
    setUniform(u_.maxTessLevel, static_cast<float>(maxTessLevel));
    setUniform(u_.pow2, tessellator.partitionMode == scene::TessellationPartitionMode::pow2 ? 1 : 0);
    setUniform(u_.pixelScale, pixelScale);
    setUniform(u_.minSegmentPixels, tessellationMinSegmentPixels);
}

} // namespace platform::render::detail
