#include "Platform/Scene/Material.h"

#include "Platform/Scene/ImplicitAnimation.h"
#include "Platform/Scene/Transaction.h"

#include <mutex>

namespace platform::scene {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr std::array<std::string_view, Material::slotCount> kSlotNames = {
    "diffuse",  "roughness",   "metalness",   "normal",     "ambientOcclusion", "displacement",
    "emission", "ambient",     "specular",    "transparent", "reflective",      "multiply",
    "selfIllumination", "clearCoat", "clearCoatNormal", "clearCoatRoughness"};

constexpr std::array<std::string_view, 6> kLightingNames = {"phong",    "blinn",           "lambert",
                                                            "constant", "physicallyBased", "shadowOnly"};

// An enumeration number within [low, high], else none.
std::optional<int> enumNumber(const Value& value, int low, int high) {
    const std::optional<std::int64_t> n = value.integer();
    if (!n || *n < low || *n > high) return std::nullopt;
    return static_cast<int>(*n);
}

std::optional<bool> flag(const Value& value) {
    const std::optional<double> n = value.number();
    if (!n) return std::nullopt;
    return *n != 0;
}

} // namespace

std::string_view lightingModelName(LightingModel model) { return kLightingNames[static_cast<std::size_t>(model)]; }

std::optional<LightingModel> lightingModelFromName(std::string_view name) {
    for (std::size_t i = 0; i < kLightingNames.size(); ++i) {
        if (kLightingNames[i] == name) return static_cast<LightingModel>(i);
    }
    return std::nullopt;
}

// MaterialProperty

void MaterialProperty::setContents(Value contents) {
    Guard guard(Transaction::mutex());
    ImplicitAnimation::contentsWillChange(*this, contents_, contents);
    contents_ = std::move(contents);
}
void MaterialProperty::setIntensity(double intensity) {
    Guard guard(Transaction::mutex());
    ImplicitAnimation::intensityWillChange(*this, intensity_, intensity);
    intensity_ = intensity;
}
void MaterialProperty::setContentsTransform(const Transform& transform) {
    Guard guard(Transaction::mutex());
    contentsTransform_ = transform;
}
void MaterialProperty::setWrapS(WrapMode mode) {
    Guard guard(Transaction::mutex());
    wrapS_ = mode;
}
void MaterialProperty::setWrapT(WrapMode mode) {
    Guard guard(Transaction::mutex());
    wrapT_ = mode;
}
void MaterialProperty::setMinificationFilter(FilterMode mode) {
    Guard guard(Transaction::mutex());
    minificationFilter_ = mode;
}
void MaterialProperty::setMagnificationFilter(FilterMode mode) {
    Guard guard(Transaction::mutex());
    magnificationFilter_ = mode;
}
void MaterialProperty::setMipFilter(FilterMode mode) {
    Guard guard(Transaction::mutex());
    mipFilter_ = mode;
}
void MaterialProperty::setMappingChannel(int channel) {
    Guard guard(Transaction::mutex());
    mappingChannel_ = channel;
}
void MaterialProperty::setTextureComponents(int mask) {
    Guard guard(Transaction::mutex());
    textureComponents_ = mask;
}
void MaterialProperty::setMaxAnisotropy(double value) {
    Guard guard(Transaction::mutex());
    maxAnisotropy_ = value;
}

Value MaterialProperty::value(std::string_view key) const {
    if (key == "contents") return contents_;
    if (key == "intensity") return intensity_;
    if (key == "contentsTransform") return contentsTransform_;
    if (key == "wrapS") return static_cast<int>(wrapS_);
    if (key == "wrapT") return static_cast<int>(wrapT_);
    if (key == "minificationFilter") return static_cast<int>(minificationFilter_);
    if (key == "magnificationFilter") return static_cast<int>(magnificationFilter_);
    if (key == "mipFilter") return static_cast<int>(mipFilter_);
    if (key == "mappingChannel") return mappingChannel_;
    if (key == "textureComponents") return textureComponents_;
    if (key == "maxAnisotropy") return maxAnisotropy_;
    const auto it = custom_.find(key);
    return it == custom_.end() ? Value() : it->second;
}

void MaterialProperty::setValue(const Value& value, std::string_view key) {
    Guard guard(Transaction::mutex());
    if (key == "contents") {
        contents_ = value;
    } else if (key == "intensity") {
        if (const auto n = value.number()) intensity_ = *n;
    } else if (key == "contentsTransform") {
        if (const Transform* t = value.transform()) contentsTransform_ = *t;
    } else if (key == "wrapS") {
        if (const auto n = enumNumber(value, 1, 4)) wrapS_ = static_cast<WrapMode>(*n);
    } else if (key == "wrapT") {
        if (const auto n = enumNumber(value, 1, 4)) wrapT_ = static_cast<WrapMode>(*n);
    } else if (key == "minificationFilter") {
        if (const auto n = enumNumber(value, 0, 2)) minificationFilter_ = static_cast<FilterMode>(*n);
    } else if (key == "magnificationFilter") {
        if (const auto n = enumNumber(value, 0, 2)) magnificationFilter_ = static_cast<FilterMode>(*n);
    } else if (key == "mipFilter") {
        if (const auto n = enumNumber(value, 0, 2)) mipFilter_ = static_cast<FilterMode>(*n);
    } else if (key == "mappingChannel") {
        if (const auto n = enumNumber(value, 0, 1 << 20)) mappingChannel_ = *n;
    } else if (key == "textureComponents") {
        if (const auto n = enumNumber(value, 0, ColorMask::all)) textureComponents_ = *n;
    } else if (key == "maxAnisotropy") {
        if (const auto n = value.number()) maxAnisotropy_ = *n;
    } else if (value.isNone()) {
        custom_.erase(std::string(key));
    } else {
        custom_.insert_or_assign(std::string(key), value);
    }
}

void MaterialProperty::assign(const MaterialProperty& other) {
    if (this == &other) return;
    Guard guard(Transaction::mutex());
    contents_ = other.contents_;
    intensity_ = other.intensity_;
    contentsTransform_ = other.contentsTransform_;
    wrapS_ = other.wrapS_;
    wrapT_ = other.wrapT_;
    minificationFilter_ = other.minificationFilter_;
    magnificationFilter_ = other.magnificationFilter_;
    mipFilter_ = other.mipFilter_;
    mappingChannel_ = other.mappingChannel_;
    textureComponents_ = other.textureComponents_;
    maxAnisotropy_ = other.maxAnisotropy_;
    custom_ = other.custom_;
}

// Material

const std::array<Material::Slot, Material::slotCount>& Material::allSlots() {
    static const std::array<Slot, slotCount> slots = [] {
        std::array<Slot, slotCount> all{};
        for (std::size_t i = 0; i < slotCount; ++i) all[i] = static_cast<Slot>(i);
        return all;
    }();
    return slots;
}

std::string_view Material::slotName(Slot slot) { return kSlotNames[static_cast<std::size_t>(slot)]; }

std::optional<Material::Slot> Material::slotFromName(std::string_view name) {
    for (std::size_t i = 0; i < slotCount; ++i) {
        if (kSlotNames[i] == name) return static_cast<Slot>(i);
    }
    return std::nullopt;
}

Material::Material() {
    for (auto& slot : slots_) slot = std::make_shared<MaterialProperty>();
    const Color white = Color::white(), black = Color::black();
    diffuse()->setContents(white);
    normal()->setContents(white);
    ambientOcclusion()->setContents(white);
    transparent()->setContents(white);
    clearCoatNormal()->setContents(white);
    selfIllumination()->setContents(black);
    displacement()->setContents(black);
    emission()->setContents(black);
    clearCoat()->setContents(black);
    clearCoatRoughness()->setContents(black);
    roughness()->setContents(static_cast<double>(0.1f));
    metalness()->setContents(0.0);
}

MaterialPtr Material::make() { return std::make_shared<Material>(); }

MaterialPtr Material::copy() const {
    Guard guard(Transaction::mutex());
    MaterialPtr m = make();
    m->name_ = name_;
    for (std::size_t i = 0; i < slotCount; ++i) m->slots_[i]->assign(*slots_[i]);
    m->lightingModel_ = lightingModel_;
    m->transparencyMode_ = transparencyMode_;
    m->transparency_ = transparency_;
    m->shininess_ = shininess_;
    m->fresnelExponent_ = fresnelExponent_;
    m->isDoubleSided_ = isDoubleSided_;
    m->isLitPerPixel_ = isLitPerPixel_;
    m->fillMode_ = fillMode_;
    m->cullMode_ = cullMode_;
    m->blendMode_ = blendMode_;
    m->locksAmbientWithDiffuse_ = locksAmbientWithDiffuse_;
    m->writesToDepthBuffer_ = writesToDepthBuffer_;
    m->readsFromDepthBuffer_ = readsFromDepthBuffer_;
    m->colorBufferWriteMask_ = colorBufferWriteMask_;
    m->custom_ = custom_;
    return m;
}

void Material::setName(std::optional<std::string> name) {
    Guard guard(Transaction::mutex());
    name_ = std::move(name);
}
void Material::setLightingModelName(LightingModel model) {
    Guard guard(Transaction::mutex());
    lightingModel_ = model;
}
void Material::setTransparencyMode(TransparencyMode mode) {
    Guard guard(Transaction::mutex());
    transparencyMode_ = mode;
}
void Material::setTransparency(double value) {
    Guard guard(Transaction::mutex());
    transparency_ = value;
}
void Material::setShininess(double value) {
    Guard guard(Transaction::mutex());
    shininess_ = value;
}
void Material::setFresnelExponent(double value) {
    Guard guard(Transaction::mutex());
    fresnelExponent_ = value;
}
void Material::setDoubleSided(bool flag) {
    Guard guard(Transaction::mutex());
    isDoubleSided_ = flag;
}
void Material::setLitPerPixel(bool flag) {
    Guard guard(Transaction::mutex());
    isLitPerPixel_ = flag;
}
void Material::setFillMode(FillMode mode) {
    Guard guard(Transaction::mutex());
    fillMode_ = mode;
}
void Material::setCullMode(CullMode mode) {
    Guard guard(Transaction::mutex());
    cullMode_ = mode;
}
void Material::setBlendMode(BlendMode mode) {
    Guard guard(Transaction::mutex());
    blendMode_ = mode;
}
void Material::setLocksAmbientWithDiffuse(bool flag) {
    Guard guard(Transaction::mutex());
    locksAmbientWithDiffuse_ = flag;
}
void Material::setWritesToDepthBuffer(bool flag) {
    Guard guard(Transaction::mutex());
    writesToDepthBuffer_ = flag;
}
void Material::setReadsFromDepthBuffer(bool flag) {
    Guard guard(Transaction::mutex());
    readsFromDepthBuffer_ = flag;
}
void Material::setColorBufferWriteMask(int mask) {
    Guard guard(Transaction::mutex());
    colorBufferWriteMask_ = mask;
}

Value Material::value(std::string_view keyPath) const {
    const std::size_t dot = keyPath.find('.');
    const std::string_view first = keyPath.substr(0, dot);
    if (const std::optional<Slot> slot = slotFromName(first)) {
        if (dot == std::string_view::npos) return property(*slot)->contents();
        const std::string_view rest = keyPath.substr(dot + 1);
        if (rest.find('.') != std::string_view::npos) return {};
        return property(*slot)->value(rest);
    }
    if (dot != std::string_view::npos) return {};
    if (first == "name") return name_ ? Value(*name_) : Value();
    if (first == "lightingModelName") return std::string(scene::lightingModelName(lightingModel_));
    if (first == "transparencyMode") return static_cast<int>(transparencyMode_);
    if (first == "transparency") return transparency_;
    if (first == "shininess") return shininess_;
    if (first == "fresnelExponent") return fresnelExponent_;
    if (first == "isDoubleSided" || first == "doubleSided") return isDoubleSided_;
    if (first == "isLitPerPixel" || first == "litPerPixel") return isLitPerPixel_;
    if (first == "fillMode") return static_cast<int>(fillMode_);
    if (first == "cullMode") return static_cast<int>(cullMode_);
    if (first == "blendMode") return static_cast<int>(blendMode_);
    if (first == "locksAmbientWithDiffuse") return locksAmbientWithDiffuse_;
    if (first == "writesToDepthBuffer") return writesToDepthBuffer_;
    if (first == "readsFromDepthBuffer") return readsFromDepthBuffer_;
    if (first == "colorBufferWriteMask") return colorBufferWriteMask_;
    const auto it = custom_.find(first);
    return it == custom_.end() ? Value() : it->second;
}

void Material::setValue(const Value& value, std::string_view keyPath) {
    Guard guard(Transaction::mutex());
    const std::size_t dot = keyPath.find('.');
    const std::string_view first = keyPath.substr(0, dot);
    if (const std::optional<Slot> slot = slotFromName(first)) {
        if (dot == std::string_view::npos) {
            property(*slot)->setContents(value);
            return;
        }
        const std::string_view rest = keyPath.substr(dot + 1);
        if (rest.find('.') == std::string_view::npos) property(*slot)->setValue(value, rest);
        return;
    }
    if (dot != std::string_view::npos) return;
    if (first == "name") {
        if (value.isNone()) name_.reset();
        else if (const std::string* text = value.text()) name_ = *text;
    } else if (first == "lightingModelName") {
        if (const std::string* text = value.text()) {
            if (const auto model = lightingModelFromName(*text)) lightingModel_ = *model;
        }
    } else if (first == "transparencyMode") {
        if (const auto n = enumNumber(value, 0, 3)) transparencyMode_ = static_cast<TransparencyMode>(*n);
    } else if (first == "transparency") {
        if (const auto n = value.number()) transparency_ = *n;
    } else if (first == "shininess") {
        if (const auto n = value.number()) shininess_ = *n;
    } else if (first == "fresnelExponent") {
        if (const auto n = value.number()) fresnelExponent_ = *n;
    } else if (first == "isDoubleSided" || first == "doubleSided") {
        if (const auto b = flag(value)) isDoubleSided_ = *b;
    } else if (first == "isLitPerPixel" || first == "litPerPixel") {
        if (const auto b = flag(value)) isLitPerPixel_ = *b;
    } else if (first == "fillMode") {
        if (const auto n = enumNumber(value, 0, 1)) fillMode_ = static_cast<FillMode>(*n);
    } else if (first == "cullMode") {
        if (const auto n = enumNumber(value, 0, 1)) cullMode_ = static_cast<CullMode>(*n);
    } else if (first == "blendMode") {
        if (const auto n = enumNumber(value, 0, 6)) blendMode_ = static_cast<BlendMode>(*n);
    } else if (first == "locksAmbientWithDiffuse") {
        if (const auto b = flag(value)) locksAmbientWithDiffuse_ = *b;
    } else if (first == "writesToDepthBuffer") {
        if (const auto b = flag(value)) writesToDepthBuffer_ = *b;
    } else if (first == "readsFromDepthBuffer") {
        if (const auto b = flag(value)) readsFromDepthBuffer_ = *b;
    } else if (first == "colorBufferWriteMask") {
        if (const auto n = enumNumber(value, 0, ColorMask::all)) colorBufferWriteMask_ = *n;
    } else if (first.empty()) {
        return;
    } else if (value.isNone()) {
        custom_.erase(std::string(first));
    } else {
        custom_.insert_or_assign(std::string(first), value);
    }
}

} // namespace platform::scene
