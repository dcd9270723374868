/*
 * Implements a material as a set of slots, each holding a MaterialProperty, plus settings of its
 * own. Setters open a ChangeGuard before they touch a member, and changes of contents and
 * intensity are announced to ImplicitAnimation while the old value is still in place. Both classes
 * can also be read and written by key: the names in their fields table come first, and other keys
 * go to custom_. A material's key path may start with a slot name, which passes the rest on to
 * that slot's property.
 */
#include "Platform/Scene/Material.h"

#include "Platform/Scene/ImplicitAnimation.h"
#include "Platform/Scene/Transaction.h"

#include <mutex>

namespace platform::scene {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The position is the enumerator's number, and both conversions below cast between the two, so a
// new lighting model needs its name at the matching place.
constexpr std::array<std::string_view, 6> kLightingNames = {"phong",    "blinn",           "lambert",
                                                            "constant", "physicallyBased", "shadowOnly"};

} // namespace

// The index is not checked: model must be one of the enumerators named in the table.
std::string_view lightingModelName(LightingModel model) {
    return kLightingNames[static_cast<std::size_t>(model)];
}

// Compares whole names with case, so "Phong" gives nullopt.
std::optional<LightingModel> lightingModelFromName(std::string_view name) {
    for (std::size_t i = 0; i < kLightingNames.size(); ++i) {
        if (kLightingNames[i] == name) return static_cast<LightingModel>(i);
    }
    return std::nullopt;
}

// MaterialProperty

void MaterialProperty::setContents(Value contents) {
    // The order matters: the animation is given the old and the new contents, so it must be told
    // before contents_ is overwritten and contents is moved from. The image name described the
    // former contents and is dropped, so a caller who wants one sets it after the contents.
    ChangeGuard guard;
    ImplicitAnimation::contentsWillChange(*this, contents_, contents);
    contents_ = std::move(contents);
    imageName_.reset();
}
void MaterialProperty::setImageName(std::optional<std::string> name) {
    ChangeGuard guard;
    imageName_ = std::move(name);
}
void MaterialProperty::setIntensity(double intensity) {
    ChangeGuard guard;
    // Must precede the assignment, as it passes on the intensity that is about to be replaced.
    ImplicitAnimation::intensityWillChange(*this, intensity_, intensity);
    intensity_ = intensity;
}
void MaterialProperty::setContentsTransform(const Transform& transform) {
    ChangeGuard guard;
    contentsTransform_ = transform;
}
void MaterialProperty::setWrapS(WrapMode mode) {
    ChangeGuard guard;
    wrapS_ = mode;
}
void MaterialProperty::setWrapT(WrapMode mode) {
    ChangeGuard guard;
    wrapT_ = mode;
}
void MaterialProperty::setMinificationFilter(FilterMode mode) {
    ChangeGuard guard;
    minificationFilter_ = mode;
}
void MaterialProperty::setMagnificationFilter(FilterMode mode) {
    ChangeGuard guard;
    magnificationFilter_ = mode;
}
void MaterialProperty::setMipFilter(FilterMode mode) {
    ChangeGuard guard;
    mipFilter_ = mode;
}
void MaterialProperty::setMappingChannel(int channel) {
    ChangeGuard guard;
    mappingChannel_ = channel;
}
void MaterialProperty::setTextureComponents(int mask) {
    ChangeGuard guard;
    textureComponents_ = mask;
}
void MaterialProperty::setMaxAnisotropy(double value) {
    ChangeGuard guard;
    maxAnisotropy_ = value;
}

// An unknown key gives an empty Value, the same answer as a custom key that was never set. A
// field's name hides a custom entry of that name.
Value MaterialProperty::value(std::string_view key) const {
    if (const Field<MaterialProperty>* field = fieldNamed<MaterialProperty>(fields, key)) return field->get(*this);
    const auto it = custom_.find(key);
    return it == custom_.end() ? Value() : it->second;
}

// An empty value removes a custom key, but for a field it is handed to the field's own set, which
// decides what it means.
void MaterialProperty::setValue(const Value& value, std::string_view key) {
    ChangeGuard guard;
    if (const Field<MaterialProperty>* field = fieldNamed<MaterialProperty>(fields, key)) {
        field->set(*this, value);
    } else if (value.isNone()) {
        custom_.erase(std::string(key));
    } else {
        custom_.insert_or_assign(std::string(key), value);
    }
}

// Makes this property equal to the other while staying the same object, so those who hold a
// pointer to it see the new state.
void MaterialProperty::assign(const MaterialProperty& other) {
    if (this == &other) return;
    ChangeGuard guard;
    for (const Field<MaterialProperty>& field : fields)
        field.copy(other, *this);
    // Copied apart from the table, and after it: setContents clears the image name, so this order
    // holds even if a field's copy goes through that setter.
    imageName_ = other.imageName_;
    custom_ = other.custom_;
}

// Material

const std::array<Material::Slot, Material::slotCount>& Material::allSlots() {
    // Built once at compile time in the order of materialSlots, so the returned reference stays
    // valid for the whole run.
    static constexpr std::array<Slot, slotCount> slots = [] {
        std::array<Slot, slotCount> all{};
        for (std::size_t i = 0; i < slotCount; ++i)
            all[i] = materialSlots[i].slot;
        return all;
    }();
    return slots;
}

// Slots marked none leave the switch and get an empty Value.
Value defaultContents(MaterialSlot slot) {
    const MaterialSlotInfo& info = slotInfo(slot);
    switch (info.defaultContents) {
    case SlotDefault::white:
        return Color::white();
    case SlotDefault::black:
        return Color::black();
    case SlotDefault::number:
        return info.defaultNumber;
    case SlotDefault::none:
        break;
    }
    return {};
}

// The making object lives until the constructor ends and so covers the setContents calls below,
// which would otherwise count as changes to an existing property. Each slot must have its property
// before the second loop reaches for it.
Material::Material() {
    const Transaction::MakingNewObject making;
    for (auto& slot : slots_)
        slot = std::make_shared<MaterialProperty>();
    // Set rather than constructed with them, so that the new properties start with no animation of their own.
    for (const MaterialSlotInfo& info : materialSlots) {
        if (info.defaultContents != SlotDefault::none) property(info.slot)->setContents(defaultContents(info.slot));
    }
}

MaterialPtr Material::make() {
    return std::make_shared<Material>();
}

// Holds the transaction's mutex throughout, so that the slots, fields and custom values come from
// one state of the source. The mutex is recursive, which lets calls made from here on the same
// thread take it again.
MaterialPtr Material::copy() const {
    Guard guard(Transaction::mutex());
    // Needed besides the one in the constructor, which ends when make() returns, before the
    // assignments below.
    const Transaction::MakingNewObject making;
    MaterialPtr m = make();
    for (std::size_t i = 0; i < slotCount; ++i)
        m->slots_[i]->assign(*slots_[i]);
    for (const Field<Material>& field : fields)
        field.copy(*this, *m);
    m->custom_ = custom_;
    return m;
}

void Material::setName(std::optional<std::string> name) {
    ChangeGuard guard;
    name_ = std::move(name);
}
// Takes the enumerator despite its name; text has to go through lightingModelFromName first.
void Material::setLightingModelName(LightingModel model) {
    ChangeGuard guard;
    lightingModel_ = model;
}
void Material::setTransparencyMode(TransparencyMode mode) {
    ChangeGuard guard;
    transparencyMode_ = mode;
}
// Stored as given, without limiting it to a range; the other numeric setters here do the same.
void Material::setTransparency(double value) {
    ChangeGuard guard;
    transparency_ = value;
}
void Material::setShininess(double value) {
    ChangeGuard guard;
    shininess_ = value;
}
void Material::setFresnelExponent(double value) {
    ChangeGuard guard;
    fresnelExponent_ = value;
}
void Material::setDoubleSided(bool flag) {
    ChangeGuard guard;
    isDoubleSided_ = flag;
}
void Material::setLitPerPixel(bool flag) {
    ChangeGuard guard;
    isLitPerPixel_ = flag;
}
void Material::setFillMode(FillMode mode) {
    ChangeGuard guard;
    fillMode_ = mode;
}
void Material::setCullMode(CullMode mode) {
    ChangeGuard guard;
    cullMode_ = mode;
}
void Material::setBlendMode(BlendMode mode) {
    ChangeGuard guard;
    blendMode_ = mode;
}
// Records the flag only; the contents of the slots are not touched.
void Material::setLocksAmbientWithDiffuse(bool flag) {
    ChangeGuard guard;
    locksAmbientWithDiffuse_ = flag;
}
void Material::setWritesToDepthBuffer(bool flag) {
    ChangeGuard guard;
    writesToDepthBuffer_ = flag;
}
void Material::setReadsFromDepthBuffer(bool flag) {
    ChangeGuard guard;
    readsFromDepthBuffer_ = flag;
}
void Material::setColorBufferWriteMask(int mask) {
    ChangeGuard guard;
    colorBufferWriteMask_ = mask;
}

// Takes one or two steps. If "a" names a slot, "a" gives the slot's contents, "a.b" the value b of
// its property, and "a.b.c" an empty Value. Slot names are tried first, so they win over a field
// or custom key of the same name.
Value Material::value(std::string_view keyPath) const {
    const std::size_t dot = keyPath.find('.');
    // Without a dot the position is npos, and substr then returns the whole path.
    const std::string_view first = keyPath.substr(0, dot);
    if (const std::optional<Slot> slot = slotNamed(first)) {
        if (dot == std::string_view::npos) return property(*slot)->contents();
        const std::string_view rest = keyPath.substr(dot + 1);
        if (rest.find('.') != std::string_view::npos) return {};
        return property(*slot)->value(rest);
    }
    // Only slots have a second step, so a dotted path that starts with something else finds
    // nothing.
    if (dot != std::string_view::npos) return {};
    if (const Field<Material>* field = fieldNamed<Material>(fields, first)) return field->get(*this);
    const auto it = custom_.find(first);
    return it == custom_.end() ? Value() : it->second;
}

// Resolves the path just as value() does, so what is written under a path is read back from the
// same place. Paths that value() answers with nothing because of their dots are ignored without an
// error. The setters called below open guards of their own inside this one.
void Material::setValue(const Value& value, std::string_view keyPath) {
    ChangeGuard guard;
    const std::size_t dot = keyPath.find('.');
    const std::string_view first = keyPath.substr(0, dot);
    if (const std::optional<Slot> slot = slotNamed(first)) {
        if (dot == std::string_view::npos) {
            // Goes through the setter, so that a change made by key is animated and drops the
            // image name like a direct one.
            property(*slot)->setContents(value);
            return;
        }
        const std::string_view rest = keyPath.substr(dot + 1);
        if (rest.find('.') == std::string_view::npos) property(*slot)->setValue(value, rest);
        return;
    }
    if (dot != std::string_view::npos) return;
    if (const Field<Material>* field = fieldNamed<Material>(fields, first)) {
        field->set(*this, value);
    } else if (first.empty()) {
        // An empty path is ignored, which keeps an entry without a name out of custom_.
        return;
    } else if (value.isNone()) {
        custom_.erase(std::string(first));
    } else {
        custom_.insert_or_assign(std::string(first), value);
    }
}

} // namespace platform::scene
