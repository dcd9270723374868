// The surface description of a geometry: sixteen property slots (each a MaterialProperty with contents and
// sampling settings; the slots are listed in MaterialSlot.h) and the whole-material settings (lighting model,
// transparency, culling, blending, depth and colour writes). Both are readable and writable by key path, as stored
// material records address them, through the field tables at the end of this header.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Scene/Field.h"
#include "Platform/Scene/MaterialSlot.h"
#include "Platform/Scene/Transform.h"
#include "Platform/Scene/Value.h"

namespace platform::scene {

// The numbers below are the ones stored documents use for these settings; never renumber them.
enum class WrapMode { clamp = 1, repeat = 2, clampToBorder = 3, mirror = 4 };
enum class FilterMode { none = 0, nearest = 1, linear = 2 };
enum class TransparencyMode { aOne = 0, rgbZero = 1, singleLayer = 2, dualLayer = 3 };
enum class CullMode { back = 0, front = 1 };
enum class BlendMode { alpha = 0, add = 1, subtract = 2, multiply = 3, screen = 4, replace = 5, max = 6 };
enum class FillMode { fill = 0, lines = 1 };

// Colour write and texture component masks: bits of an int.
namespace ColorMask {
inline constexpr int none = 0;
inline constexpr int alpha = 1;
inline constexpr int blue = 2;
inline constexpr int green = 4;
inline constexpr int red = 8;
inline constexpr int all = 15;
} // namespace ColorMask

enum class LightingModel { phong, blinn, lambert, constant, physicallyBased, shadowOnly };
// "phong", "blinn", "lambert", "constant", "physicallyBased", "shadowOnly": the names key-path access uses.
std::string_view lightingModelName(LightingModel model);
std::optional<LightingModel> lightingModelFromName(std::string_view name);

class MaterialProperty;
using MaterialPropertyPtr = std::shared_ptr<MaterialProperty>;

// One slot of a material: contents (a colour, number, bitmap, path text, URL, bytes or none) and how they are sampled.
// A fresh property samples as a map should where nothing else is asked for: clamped at the edges, filtered linearly
// when magnified and minified, and through the map's mipmaps with a linear mip filter (trilinear filtering), so a
// large map seen small shows its average instead of sparkling; intensity 1, the identity transform, every component,
// mapping channel 0 and anisotropy 1 (none). The renderer's samplers take these fields as they stand.
class MaterialProperty {
public:
    explicit MaterialProperty(Value contents = {}) : contents_(std::move(contents)) {}

    const Value& contents() const { return contents_; }
    // New contents clear the image name.
    void setContents(Value contents);
    // The name the image of the contents carries (a document names its maps "<material>@<map key>"); none for
    // contents never named. A bitmap has no name of its own, so the property that holds it keeps it.
    const std::optional<std::string>& imageName() const { return imageName_; }
    void setImageName(std::optional<std::string> name);
    double intensity() const { return intensity_; }
    void setIntensity(double intensity);
    const Transform& contentsTransform() const { return contentsTransform_; }
    void setContentsTransform(const Transform& transform);
    WrapMode wrapS() const { return wrapS_; }
    void setWrapS(WrapMode mode);
    WrapMode wrapT() const { return wrapT_; }
    void setWrapT(WrapMode mode);
    FilterMode minificationFilter() const { return minificationFilter_; }
    void setMinificationFilter(FilterMode mode);
    FilterMode magnificationFilter() const { return magnificationFilter_; }
    void setMagnificationFilter(FilterMode mode);
    FilterMode mipFilter() const { return mipFilter_; }
    void setMipFilter(FilterMode mode);
    int mappingChannel() const { return mappingChannel_; }
    void setMappingChannel(int channel);
    int textureComponents() const { return textureComponents_; }
    void setTextureComponents(int mask);
    double maxAnisotropy() const { return maxAnisotropy_; }
    void setMaxAnisotropy(double value);

    // The fields, in the order stored records name them ("contents", "intensity", "minificationFilter", ...
    // "maxAnisotropy"); defined below the class.
    static const std::array<Field<MaterialProperty>, 11> fields;

    // Key access by field name. Enumerations and masks read as integers and are set from any number; a value of the
    // wrong kind for a field is ignored, as is an enumeration number outside its cases. Any other key is kept as a
    // custom value and reads back.
    Value value(std::string_view key) const;
    void setValue(const Value& value, std::string_view key);

    // Copies every field, the image name and every custom value of another property into this one (identity stays).
    void assign(const MaterialProperty& other);

    // The custom values by key, in key order.
    const std::map<std::string, Value, std::less<>>& customValues() const { return custom_; }

private:
    Value contents_;
    std::optional<std::string> imageName_;
    double intensity_ = 1.0;
    Transform contentsTransform_;
    WrapMode wrapS_ = WrapMode::clamp;
    WrapMode wrapT_ = WrapMode::clamp;
    FilterMode minificationFilter_ = FilterMode::linear;
    FilterMode magnificationFilter_ = FilterMode::linear;
    FilterMode mipFilter_ = FilterMode::linear;
    int mappingChannel_ = 0;
    int textureComponents_ = ColorMask::all;
    double maxAnisotropy_ = 1.0;
    std::map<std::string, Value, std::less<>> custom_;
};

class Material;
using MaterialPtr = std::shared_ptr<Material>;

class Material {
public:
    // The property slots in the order material copies visit them (the rows of materialSlots).
    using Slot = MaterialSlot;
    static constexpr std::size_t slotCount = materialSlots.size();
    static const std::array<Slot, slotCount>& allSlots();
    // "diffuse", "roughness", ... "clearCoatRoughness": the slot's key-path name.
    static std::string_view slotName(Slot slot) { return slotInfo(slot).name; }
    static std::optional<Slot> slotFromName(std::string_view name) { return slotNamed(name); }

    // A fresh material: each slot holds its default contents (materialSlots): diffuse, normal, ambientOcclusion,
    // transparent and clearCoatNormal white; selfIllumination, displacement, emission, clearCoat and
    // clearCoatRoughness black (grey colours); roughness 0.1 and metalness 0 as numbers; the other slots empty.
    Material();
    static MaterialPtr make();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // A new material with the name, every slot, setting and custom value of this one.
    MaterialPtr copy() const;

    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name);

    const MaterialPropertyPtr& property(Slot slot) const { return slots_[static_cast<std::size_t>(slot)]; }
    const MaterialPropertyPtr& diffuse() const { return property(Slot::diffuse); }
    const MaterialPropertyPtr& roughness() const { return property(Slot::roughness); }
    const MaterialPropertyPtr& metalness() const { return property(Slot::metalness); }
    const MaterialPropertyPtr& normal() const { return property(Slot::normal); }
    const MaterialPropertyPtr& ambientOcclusion() const { return property(Slot::ambientOcclusion); }
    const MaterialPropertyPtr& displacement() const { return property(Slot::displacement); }
    const MaterialPropertyPtr& emission() const { return property(Slot::emission); }
    const MaterialPropertyPtr& ambient() const { return property(Slot::ambient); }
    const MaterialPropertyPtr& specular() const { return property(Slot::specular); }
    const MaterialPropertyPtr& transparent() const { return property(Slot::transparent); }
    const MaterialPropertyPtr& reflective() const { return property(Slot::reflective); }
    const MaterialPropertyPtr& multiply() const { return property(Slot::multiply); }
    const MaterialPropertyPtr& selfIllumination() const { return property(Slot::selfIllumination); }
    const MaterialPropertyPtr& clearCoat() const { return property(Slot::clearCoat); }
    const MaterialPropertyPtr& clearCoatNormal() const { return property(Slot::clearCoatNormal); }
    const MaterialPropertyPtr& clearCoatRoughness() const { return property(Slot::clearCoatRoughness); }

    LightingModel lightingModelName() const { return lightingModel_; }
    void setLightingModelName(LightingModel model);
    TransparencyMode transparencyMode() const { return transparencyMode_; }
    void setTransparencyMode(TransparencyMode mode);
    double transparency() const { return transparency_; }
    void setTransparency(double value);
    double shininess() const { return shininess_; }
    void setShininess(double value);
    double fresnelExponent() const { return fresnelExponent_; }
    void setFresnelExponent(double value);
    bool isDoubleSided() const { return isDoubleSided_; }
    void setDoubleSided(bool flag);
    bool isLitPerPixel() const { return isLitPerPixel_; }
    void setLitPerPixel(bool flag);
    FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode mode);
    CullMode cullMode() const { return cullMode_; }
    void setCullMode(CullMode mode);
    BlendMode blendMode() const { return blendMode_; }
    void setBlendMode(BlendMode mode);
    bool locksAmbientWithDiffuse() const { return locksAmbientWithDiffuse_; }
    void setLocksAmbientWithDiffuse(bool flag);
    bool writesToDepthBuffer() const { return writesToDepthBuffer_; }
    void setWritesToDepthBuffer(bool flag);
    bool readsFromDepthBuffer() const { return readsFromDepthBuffer_; }
    void setReadsFromDepthBuffer(bool flag);
    int colorBufferWriteMask() const { return colorBufferWriteMask_; }
    void setColorBufferWriteMask(int mask);

    // The whole-material settings and the name; defined below the class.
    static const std::array<Field<Material>, 15> fields;

    // Key-path access. The first component is a slot name or a field name ("name", "lightingModelName",
    // "transparencyMode", "transparency", "shininess", "fresnelExponent", "isDoubleSided" or "doubleSided",
    // "isLitPerPixel" or "litPerPixel", "fillMode", "cullMode", "blendMode", "locksAmbientWithDiffuse",
    // "writesToDepthBuffer", "readsFromDepthBuffer", "colorBufferWriteMask").
    // - A slot name alone means the slot's contents; "slot.field" is the property's field (MaterialProperty::value).
    // - A setting takes values of its kind (numbers for numbers, flags, enumerations and masks; a lighting model
    //   name text); a value of another kind is ignored.
    // - Any other one-component key is kept as a custom value of the material and reads back.
    // - A longer path whose first component is no slot has no effect and reads none.
    Value value(std::string_view keyPath) const;
    void setValue(const Value& value, std::string_view keyPath);

    // The material's own custom values by key, in key order.
    const std::map<std::string, Value, std::less<>>& customValues() const { return custom_; }

private:
    std::optional<std::string> name_;
    std::array<MaterialPropertyPtr, slotCount> slots_;
    LightingModel lightingModel_ = LightingModel::blinn;
    TransparencyMode transparencyMode_ = TransparencyMode::aOne;
    double transparency_ = 1.0;
    double shininess_ = 1.0;
    double fresnelExponent_ = 0.0;
    bool isDoubleSided_ = false;
    bool isLitPerPixel_ = true;
    FillMode fillMode_ = FillMode::fill;
    CullMode cullMode_ = CullMode::back;
    BlendMode blendMode_ = BlendMode::alpha;
    bool locksAmbientWithDiffuse_ = true;
    bool writesToDepthBuffer_ = true;
    bool readsFromDepthBuffer_ = true;
    int colorBufferWriteMask_ = ColorMask::all;
    std::map<std::string, Value, std::less<>> custom_;
};

inline constexpr std::array<Field<MaterialProperty>, 11> MaterialProperty::fields = {{
    detail::memberField<&MaterialProperty::contents_>("contents", FieldKind::contents),
    detail::memberField<&MaterialProperty::intensity_>("intensity", FieldKind::number),
    detail::memberField<&MaterialProperty::minificationFilter_>("minificationFilter", FieldKind::integer,
                                                                int(FilterMode::none), int(FilterMode::linear)),
    detail::memberField<&MaterialProperty::magnificationFilter_>("magnificationFilter", FieldKind::integer,
                                                                 int(FilterMode::none), int(FilterMode::linear)),
    detail::memberField<&MaterialProperty::mipFilter_>("mipFilter", FieldKind::integer, int(FilterMode::none),
                                                       int(FilterMode::linear)),
    detail::memberField<&MaterialProperty::contentsTransform_>("contentsTransform", FieldKind::transform),
    detail::memberField<&MaterialProperty::wrapS_>("wrapS", FieldKind::integer, int(WrapMode::clamp),
                                                   int(WrapMode::mirror)),
    detail::memberField<&MaterialProperty::wrapT_>("wrapT", FieldKind::integer, int(WrapMode::clamp),
                                                   int(WrapMode::mirror)),
    detail::memberField<&MaterialProperty::mappingChannel_>("mappingChannel", FieldKind::integer, 0, 1 << 20),
    detail::memberField<&MaterialProperty::textureComponents_>("textureComponents", FieldKind::integer, ColorMask::none,
                                                               ColorMask::all),
    detail::memberField<&MaterialProperty::maxAnisotropy_>("maxAnisotropy", FieldKind::number),
}};

inline constexpr std::array<Field<Material>, 15> Material::fields = {{
    detail::memberField<&Material::name_>("name", FieldKind::text),
    // The model is read and set by its name ("physicallyBased"); a text naming no model is ignored.
    Field<Material>{"lightingModelName",
                    FieldKind::lightingModel,
                    0,
                    0,
                    {},
                    [](const Material& m) { return Value(std::string(scene::lightingModelName(m.lightingModel_))); },
                    [](Material& m, const Value& name) {
                        if (const auto model = lightingModelFromName(*name.text())) m.lightingModel_ = *model;
                    },
                    [](const Material& from, Material& to) { to.lightingModel_ = from.lightingModel_; }},
    detail::memberField<&Material::transparencyMode_>("transparencyMode", FieldKind::integer,
                                                      int(TransparencyMode::aOne), int(TransparencyMode::dualLayer)),
    detail::memberField<&Material::transparency_>("transparency", FieldKind::number),
    detail::memberField<&Material::shininess_>("shininess", FieldKind::number),
    detail::memberField<&Material::fresnelExponent_>("fresnelExponent", FieldKind::number),
    detail::memberField<&Material::isDoubleSided_>("isDoubleSided", FieldKind::flag, 0, 0, "doubleSided"),
    detail::memberField<&Material::isLitPerPixel_>("isLitPerPixel", FieldKind::flag, 0, 0, "litPerPixel"),
    detail::memberField<&Material::fillMode_>("fillMode", FieldKind::integer, int(FillMode::fill),
                                              int(FillMode::lines)),
    detail::memberField<&Material::cullMode_>("cullMode", FieldKind::integer, int(CullMode::back),
                                              int(CullMode::front)),
    detail::memberField<&Material::blendMode_>("blendMode", FieldKind::integer, int(BlendMode::alpha),
                                               int(BlendMode::max)),
    detail::memberField<&Material::locksAmbientWithDiffuse_>("locksAmbientWithDiffuse", FieldKind::flag),
    detail::memberField<&Material::writesToDepthBuffer_>("writesToDepthBuffer", FieldKind::flag),
    detail::memberField<&Material::readsFromDepthBuffer_>("readsFromDepthBuffer", FieldKind::flag),
    detail::memberField<&Material::colorBufferWriteMask_>("colorBufferWriteMask", FieldKind::integer, ColorMask::none,
                                                          ColorMask::all),
}};

} // namespace platform::scene
