/*
 * Turns a glTF model's materials into physically based ones, each built on first request and then
 * handed out again from a cache. A build works through the slots in turn: it tries the slot's
 * texture and, where there is a factor to fall back on, uses that when no usable image is found.
 * Extension data arrives as untyped JSON, so small lookup helpers answer missing or mistyped
 * members with an empty value or nullopt instead of failing. Indices of materials or textures that
 * do not exist are the exception and throw. The model is held by reference and has to outlive the
 * builder.
 */
#include "Platform/Scene/Files/GLTFMaterials.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Scene/Files/SceneFileError.h"

namespace platform::scene::detail {

namespace {

constexpr const char* kTextureTransform = "KHR_texture_transform";
constexpr const char* kClearCoat = "KHR_materials_clearcoat";

// A missing key, a value that is not a number and a number that is not finite all come back as
// nullopt, so a caller states its default once with value_or.
std::optional<double> number(const tinygltf::Value& object, const char* key) {
    if (!object.IsObject() || !object.Has(key)) return std::nullopt;
    const tinygltf::Value& v = object.Get(key);
    if (!v.IsNumber()) return std::nullopt;
    const double d = v.GetNumberAsDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// Accepts a number only if it is whole and fits an int: 2.0 gives 2, while 2.5 and 3e10 give
// nullopt. The range is tested before the cast, because converting a double outside int's range is
// undefined. NaN never gets here, since number() drops it.
std::optional<int> integer(const tinygltf::Value& object, const char* key) {
    const std::optional<double> d = number(object, key);
    if (!d || *d != std::floor(*d) || *d < std::numeric_limits<int>::min() || *d > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*d);
}

// Returns a null value instead of failing, so lookups can be nested: member(member(info,
// "extensions"), name) works even when info is no object. The null value is static because a
// reference to it is returned.
const tinygltf::Value& member(const tinygltf::Value& object, const char* key) {
    static const tinygltf::Value none;
    return object.IsObject() && object.Has(key) ? object.Get(key) : none;
}

// The counterpart of member() for the extension maps tinygltf has already split off. A missing
// extension is a null value, whose IsObject() is false, which is how callers tell it apart.
const tinygltf::Value& extension(const tinygltf::ExtensionMap& extensions, const char* name) {
    static const tinygltf::Value none;
    const auto it = extensions.find(name);
    return it == extensions.end() ? none : it->second;
}

// The finite test comes first because std::clamp passes NaN through. Infinities become 0 as well,
// not 1.
double clampUnit(double v) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

// A glTF factor (linear) as the contents of a slot: colour slots hold sRGB-encoded colours, data slots their values.
Color factorColor(MaterialSlot slot, const std::vector<double>& factor, double fallback) {
    // Components the factor lacks take the fallback: 1 for the base colour (white), 0 for emission
    // (black).
    const auto at = [&](std::size_t i) {
        const double v = i < factor.size() ? factor[i] : fallback;
        return slotInfo(slot).use == SlotUse::color ? sRGBEncoded(v) : clampUnit(v);
    };
    // Alpha is fixed at 1 here, as make() carries the factor's alpha into the material's
    // transparency instead.
    return Color::sRGB(at(0), at(1), at(2), 1.0);
}

WrapMode wrap(int mode) {
    switch (mode) {
    case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE:
        return WrapMode::clamp;
    case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT:
        return WrapMode::mirror;
    // Covers REPEAT, which is also glTF's default, and any value glTF does not define.
    default:
        return WrapMode::repeat;
    }
}

// glTF's texture transform (offset, rotation, scale applied to texture coordinates: T * R * S) in the row-vector
// form of contents transforms.
Transform textureTransform(const tinygltf::Value& transform) {
    // The identity transform. An offset or scale that is not an array of two numbers is ignored
    // and leaves these values in place.
    double ox = 0, oy = 0, sx = 1, sy = 1;
    const tinygltf::Value& offset = member(transform, "offset");
    if (offset.IsArray() && offset.ArrayLen() == 2 && offset.Get(0).IsNumber() && offset.Get(1).IsNumber()) {
        ox = offset.Get(0).GetNumberAsDouble();
        oy = offset.Get(1).GetNumberAsDouble();
    }
    const tinygltf::Value& scale = member(transform, "scale");
    if (scale.IsArray() && scale.ArrayLen() == 2 && scale.Get(0).IsNumber() && scale.Get(1).IsNumber()) {
        sx = scale.Get(0).GetNumberAsDouble();
        sy = scale.Get(1).GetNumberAsDouble();
    }
    const double r = number(transform, "rotation").value_or(0.0);
    const double c = std::cos(r), s = std::sin(r);
    Transform m;
    // A row vector (u, v, 1) maps to u' = m11 u + m21 v + ox and v' = m12 u + m22 v + oy. With
    // scale (2, 1), a rotation of a quarter turn and offset (0.5, 0), the point (1, 0) goes to
    // (0.5, -2).
    m.m11 = sx * c;
    m.m12 = -sx * s;
    m.m21 = sy * s;
    m.m22 = sy * c;
    m.m41 = ox;
    m.m42 = oy;
    return m;
}

} // namespace

double sRGBEncoded(double linear) {
    const double c = clampUnit(linear);
    if (c >= 1) return 1; // exactly white, which the curve's constants miss by a rounding step
    // The sRGB curve is linear close to black and a power function above that: 0.001 gives 0.01292
    // and 0.5 gives about 0.735.
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

GLTFMaterialBuilder::GLTFMaterialBuilder(const tinygltf::Model& model, std::vector<Value> imageContents,
                                         std::filesystem::path file)
    : model_(model), imageContents_(std::move(imageContents)), file_(std::move(file)), made_(model.materials.size()) {}

MaterialPtr GLTFMaterialBuilder::material(int index) {
    // Any negative index counts as "no material", which is how a primitive without one arrives.
    if (index < 0) {
        if (!default_) default_ = make(-1);
        return default_;
    }
    if (static_cast<std::size_t>(index) >= made_.size())
        throw SceneFileError(SceneFileError::Code::malformed, file_,
                             "a primitive names material " + std::to_string(index) + ", which does not exist");
    // A null entry means not built yet. The reference lets the new material go straight into the
    // cache, so primitives naming the same index share one object and a change to it shows on each
    // of them.
    MaterialPtr& slot = made_[static_cast<std::size_t>(index)];
    if (!slot) slot = make(index);
    return slot;
}

// The tests that can return false or throw come before the first setter, so a refused texture
// leaves the property as it was and the caller can still put a factor there. A texture index that
// is absent is normal and returns false; one past the end of the model's list is malformed.
bool GLTFMaterialBuilder::applyTexture(MaterialProperty& property, int texture, int texCoord,
                                       const tinygltf::Value& transform) const {
    if (texture < 0) return false;
    if (static_cast<std::size_t>(texture) >= model_.textures.size())
        throw SceneFileError(SceneFileError::Code::malformed, file_,
                             "a material names texture " + std::to_string(texture) + ", which does not exist");
    const tinygltf::Texture& t = model_.textures[static_cast<std::size_t>(texture)];
    // The contents are looked up by image index, so imageContents_ has to hold an entry for each
    // image, unusable ones included.
    if (t.source < 0 || static_cast<std::size_t>(t.source) >= imageContents_.size()) return false;
    const Value& contents = imageContents_[static_cast<std::size_t>(t.source)];
    if (contents.isNone()) return false;
    property.setContents(contents);

    // These are the values for a texture without a sampler, and they also stand where a sampler
    // leaves a filter unset.
    WrapMode wrapS = WrapMode::repeat, wrapT = WrapMode::repeat;
    FilterMode minification = FilterMode::linear, magnification = FilterMode::linear, mip = FilterMode::linear;
    if (t.sampler >= 0 && static_cast<std::size_t>(t.sampler) < model_.samplers.size()) {
        const tinygltf::Sampler& sampler = model_.samplers[static_cast<std::size_t>(t.sampler)];
        wrapS = wrap(sampler.wrapS);
        wrapT = wrap(sampler.wrapT);
        if (sampler.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST) magnification = FilterMode::nearest;
        // glTF packs two choices into minFilter: the filter within a level and the one between
        // levels. NEAREST and LINEAR use no mip levels, hence none; LINEAR_MIPMAP_NEAREST samples
        // linearly within the nearest level. LINEAR_MIPMAP_LINEAR needs no case, as it equals the
        // starting values.
        switch (sampler.minFilter) {
        case TINYGLTF_TEXTURE_FILTER_NEAREST:
            minification = FilterMode::nearest, mip = FilterMode::none;
            break;
        case TINYGLTF_TEXTURE_FILTER_LINEAR:
            mip = FilterMode::none;
            break;
        case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST:
            minification = mip = FilterMode::nearest;
            break;
        case TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST:
            mip = FilterMode::nearest;
            break;
        case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR:
            minification = FilterMode::nearest;
            break;
        default:
            break;
        }
    }
    property.setWrapS(wrapS);
    property.setWrapT(wrapT);
    property.setMinificationFilter(minification);
    property.setMagnificationFilter(magnification);
    property.setMipFilter(mip);
    int channel = texCoord;
    if (transform.IsObject()) {
        property.setContentsTransform(textureTransform(transform));
        // The extension may name its own coordinate set, which then replaces the one of the
        // texture reference.
        if (const auto override = integer(transform, "texCoord")) channel = *override;
    }
    property.setMappingChannel(std::max(channel, 0));
    return true;
}

// Index -1 builds from a default-constructed tinygltf material, so the default material takes the
// same path as the file's own and differs only in its name. material() has checked the upper bound
// already.
MaterialPtr GLTFMaterialBuilder::make(int index) const {
    static const tinygltf::Material defaults;
    const tinygltf::Material& source = index < 0 ? defaults : model_.materials[static_cast<std::size_t>(index)];
    MaterialPtr m = Material::make();
    if (index < 0) {
        m->setName(std::string(kDefaultMaterialName));
    } else {
        m->setName(source.name.empty() ? "Material_" + std::to_string(index) : source.name);
    }
    m->setLightingModelName(LightingModel::physicallyBased);
    m->setDoubleSided(source.doubleSided);

    const tinygltf::PbrMetallicRoughness& pbr = source.pbrMetallicRoughness;
    const tinygltf::TextureInfo& base = pbr.baseColorTexture;
    if (!applyTexture(*m->diffuse(), base.index, base.texCoord, extension(base.extensions, kTextureTransform)))
        m->diffuse()->setContents(factorColor(MaterialSlot::diffuse, pbr.baseColorFactor, 1.0));
    // A factor of fewer than four components has no alpha and counts as opaque.
    const double alpha = pbr.baseColorFactor.size() > 3 ? clampUnit(pbr.baseColorFactor[3]) : 1.0;
    // Any other mode, an unknown one included, is drawn as opaque, and the factor's alpha is then
    // not used.
    if (source.alphaMode == "BLEND" || source.alphaMode == "MASK") {
        m->setBlendMode(BlendMode::alpha);
        m->setTransparency(alpha);
        if (source.alphaMode == "MASK")
            m->setValue(std::isfinite(source.alphaCutoff) ? source.alphaCutoff : 0.5, "alphaCutoff");
    } else {
        m->setBlendMode(BlendMode::replace);
    }

    const tinygltf::TextureInfo& mr = pbr.metallicRoughnessTexture;
    const tinygltf::Value& mrTransform = extension(mr.extensions, kTextureTransform);
    const double roughness = std::isfinite(pbr.roughnessFactor) ? pbr.roughnessFactor : 1.0;
    const double metallic = std::isfinite(pbr.metallicFactor) ? pbr.metallicFactor : 1.0;
    if (applyTexture(*m->roughness(), mr.index, mr.texCoord, mrTransform)) {
        // The result needs no test: the same texture has just been accepted for roughness, so it
        // is accepted here too.
        applyTexture(*m->metalness(), mr.index, mr.texCoord, mrTransform);
        m->roughness()->setTextureComponents(ColorMask::green);
        m->roughness()->setIntensity(roughness);
        m->metalness()->setTextureComponents(ColorMask::blue);
        m->metalness()->setIntensity(metallic);
    } else {
        m->roughness()->setContents(roughness);
        m->metalness()->setContents(metallic);
    }

    const tinygltf::NormalTextureInfo& normal = source.normalTexture;
    // The scale means something only together with a map, so without one the normal slot stays as
    // Material::make left it.
    if (applyTexture(*m->normal(), normal.index, normal.texCoord, extension(normal.extensions, kTextureTransform)))
        m->normal()->setIntensity(std::isfinite(normal.scale) ? normal.scale : 1.0);

    const tinygltf::OcclusionTextureInfo& occlusion = source.occlusionTexture;
    if (applyTexture(*m->ambientOcclusion(), occlusion.index, occlusion.texCoord,
                     extension(occlusion.extensions, kTextureTransform))) {
        m->ambientOcclusion()->setTextureComponents(ColorMask::red);
        m->ambientOcclusion()->setIntensity(std::isfinite(occlusion.strength) ? occlusion.strength : 1.0);
    }

    const tinygltf::TextureInfo& emissive = source.emissiveTexture;
    if (!applyTexture(*m->emission(), emissive.index, emissive.texCoord,
                      extension(emissive.extensions, kTextureTransform)))
        m->emission()->setContents(factorColor(MaterialSlot::emission, source.emissiveFactor, 0.0));

    const tinygltf::Value& coat = extension(source.extensions, kClearCoat);
    if (coat.IsObject()) {
        // Factor and roughness of the coat follow the same steps and differ only in their keys,
        // property and channel.
        struct Layer {
            const char* factorKey;
            const char* textureKey;
            const MaterialPropertyPtr& property;
            int channel;
        };
        const Layer layers[] = {
            {"clearcoatFactor", "clearcoatTexture", m->clearCoat(), ColorMask::red},
            {"clearcoatRoughnessFactor", "clearcoatRoughnessTexture", m->clearCoatRoughness(), ColorMask::green}};
        for (const Layer& layer : layers) {
            const double factor = number(coat, layer.factorKey).value_or(0.0);
            const tinygltf::Value& info = member(coat, layer.textureKey);
            // A missing or malformed texture reference yields index -1, which applyTexture answers
            // with false, so the factor becomes the contents. A missing factor is 0, meaning no
            // coat and a smooth one.
            if (applyTexture(*layer.property, integer(info, "index").value_or(-1),
                             integer(info, "texCoord").value_or(0),
                             member(member(info, "extensions"), kTextureTransform))) {
                layer.property->setTextureComponents(layer.channel);
                layer.property->setIntensity(factor);
            } else {
                layer.property->setContents(factor);
            }
        }
        const tinygltf::Value& coatNormal = member(coat, "clearcoatNormalTexture");
        if (applyTexture(*m->clearCoatNormal(), integer(coatNormal, "index").value_or(-1),
                         integer(coatNormal, "texCoord").value_or(0),
                         member(member(coatNormal, "extensions"), kTextureTransform)))
            m->clearCoatNormal()->setIntensity(number(coatNormal, "scale").value_or(1.0));
    }
    return m;
}

} // namespace platform::scene::detail
