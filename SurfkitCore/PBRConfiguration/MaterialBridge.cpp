#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"

#include "Platform/Foundation/NumberText.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>

namespace surfkit {

using platform::scene::Color;
using platform::scene::CullMode;
using platform::scene::LightingModel;
using platform::scene::Material;
using platform::scene::MaterialPropertyPtr;
using platform::scene::Transform;
using platform::scene::Value;

namespace {

constexpr std::string_view kContents = "contents";

std::string_view firstComponent(std::string_view keyPath) {
    return keyPath.substr(0, keyPath.find('.'));
}

std::string_view lastComponent(std::string_view keyPath) {
    const std::size_t dot = keyPath.rfind('.');
    return dot == std::string_view::npos ? keyPath : keyPath.substr(dot + 1);
}

bool hasOneComponent(std::string_view keyPath) {
    return keyPath.find('.') == std::string_view::npos;
}

// The slot a stored key's first component names, or none.
std::optional<Material::Slot> recordSlot(std::string_view first) {
    const std::optional<MaterialKeys> key = fromRawValue<MaterialKeys>(first);
    return key ? materialKeys::slot(*key) : std::nullopt;
}

// The key path as the scene material's key access spells it. Records address the ambient-occlusion and
// self-illumination slots as "occlusion" and "illumination"; without this their intensity, transform and
// sampling fields would reach no slot, be dropped on write and read as nothing.
std::string livePath(const std::string& keyPath) {
    if (hasOneComponent(keyPath)) return keyPath;
    const std::string_view first = firstComponent(keyPath);
    if (const auto slot = recordSlot(first))
        return std::string(Material::slotName(*slot)) + keyPath.substr(first.size());
    return keyPath;
}

// Whether a last component names one of the material's flag settings (by its own name, not an alias).
bool isFlagSetting(std::string_view last) {
    const auto* field = platform::scene::fieldNamed<Material>(Material::fields, last);
    return field && field->kind == platform::scene::FieldKind::flag && field->name == last;
}

bool isIntegerSetting(std::string_view last) {
    return last == "cullMode" || last == "blendMode" || last == "colorBufferWriteMask";
}

// A stored number as the live number it becomes: single precision as strtof reads it (a huge number is
// infinity, not text), widened.
std::optional<Value> storedNumber(const std::string& text) {
    if (const auto number = platform::foundation::parseFloat(text, platform::foundation::RangeError::saturates))
        return Value(static_cast<double>(*number));
    return std::nullopt;
}

// A stored image path as live contents: the decoded image when the provider has its bytes, none when those bytes
// are no image, and otherwise a path (the resolved file when it exists, else the stored text) so that nothing the
// user chose is lost.
Value resolveImage(PBRImageProvider& provider, const std::string& path) {
    const std::filesystem::path url = provider.imageURL(path);
    std::optional<std::vector<std::uint8_t>> data;
    try {
        data = provider.imageData(path);
    } catch (const std::exception&) {
        std::error_code error;
        if (!url.empty() && std::filesystem::exists(url, error)) return url.string();
        return path;
    }
    if (!data) return path;
    try {
        return platform::imaging::decodeImage(*data);
    } catch (const std::exception&) {
        return Value();
    }
}

bool isBlack(const Color& color) {
    const Color rgb = color.usingColorSpace(Color::ColorSpace::extendedSRGB);
    const auto& c = rgb.components();
    return c[0] == 0 && c[1] == 0 && c[2] == 0;
}

} // namespace

namespace liveMaterial {

std::string remappedPath(const std::string& keyPath) {
    return keyPath == "illumination.contents" ? std::string("selfIllumination.contents") : keyPath;
}

MaterialPropertyPtr materialProperty(const Material& material, std::string_view forKey) {
    // The slots of materialKeys::slotKeys. "specular" is among them because the Blinn and Phong models offer a
    // specular colour; without a slot it would be stored and never shown.
    const auto slot = recordSlot(firstComponent(forKey));
    return slot ? material.property(*slot) : nullptr;
}

void sync(Material& material, const std::string& value, const std::string& keyPath, PBRImageProvider* imageProvider) {
    const std::string_view last = lastComponent(keyPath);
    if (last == "type") return;
    if (last == "contentsTransform") {
        // A text that is no matrix is dropped: the transform slot takes nothing else.
        if (const auto matrix = platform::scene::transformMatrix(value)) material.setValue(*matrix, livePath(keyPath));
        return;
    }
    if (last == "maxAnisotropy") {
        const double anisotropy = value == "1" ? static_cast<double>(std::numeric_limits<float>::max()) : 0.0;
        material.setValue(anisotropy, livePath(keyPath));
        return;
    }
    if (!value.empty() && value.front() == '#') {
        if (const MaterialPropertyPtr slot = materialProperty(material, keyPath)) {
            slot->setContents(Color::fromHex(value));
        }
        return;
    }
    if (isFlagSetting(last)) {
        material.setValue(value == "1", last);
        return;
    }
    if (last == "cullMode") {
        material.setCullMode(value == "1" ? CullMode::front : CullMode::back);
        return;
    }
    if (last == "blendMode" || last == "colorBufferWriteMask") {
        // Text that is no integer, and numbers outside the setting's range, leave it as it was.
        if (const auto number = platform::foundation::parseInteger(value)) material.setValue(*number, last);
        return;
    }
    if (last == "lighting") {
        material.setLightingModelName(lightingModel(value));
        return;
    }
    if (last == "metallic") return;
    if (last == "intensity") {
        if (const auto number = storedNumber(value)) material.setValue(*number, livePath(keyPath));
        return;
    }

    Value live;
    if (const auto number = storedNumber(value))
        live = *number;
    else if (imageProvider)
        live = resolveImage(*imageProvider, value);
    else
        live = value;

    const bool addressesContents = hasOneComponent(keyPath) || last == kContents;
    if (const MaterialPropertyPtr slot = addressesContents ? materialProperty(material, keyPath) : nullptr) {
        slot->setContents(std::move(live));
    } else {
        material.setValue(live, livePath(remappedPath(keyPath)));
    }
}

Value read(const Material& material, const std::string& keyPath) {
    const std::string_view last = lastComponent(keyPath);
    if (last == "type" || last == "metallic") return {};
    if (last == "contentsTransform") {
        Value value = material.value(livePath(keyPath));
        return value.transform() ? value : Value();
    }
    if (isFlagSetting(last)) return material.value(last);
    if (last == "cullMode") return static_cast<int>(material.cullMode());
    if (last == "blendMode") return static_cast<int>(material.blendMode());
    if (last == "colorBufferWriteMask") return material.colorBufferWriteMask();
    if (last == "lighting") return std::string(platform::scene::lightingModelName(material.lightingModelName()));
    if (last == "intensity") return material.value(livePath(keyPath));

    const bool addressesContents = hasOneComponent(keyPath) || last == kContents;
    if (const MaterialPropertyPtr slot = addressesContents ? materialProperty(material, keyPath) : nullptr) {
        return slot->contents();
    }
    return material.value(livePath(remappedPath(keyPath)));
}

std::vector<std::string> keyPaths(const ConfigurationView& materialConfiguration) {
    std::vector<std::string> paths;
    const auto add = [&](std::string path) {
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
    };
    if (const auto& filterConfig = materialConfiguration.filterConfig) {
        for (const auto& [name, setting] : filterConfig->filterSetting) {
            const auto map = fromRawValue<FilterName>(name);
            if (!map || *map == FilterName::undefined) continue;
            const auto key = filterNames::materialKeyPath(*map);
            if (!key) continue;
            const bool used = setting.useFilter || setting.useAlternateFilter ||
                              (*map == FilterName::diffuse && filterConfig->imageFile.has_value());
            if (used) add(materialKeys::materialPropertyKey(*key) + "." + std::string(kContents));
        }
    }
    for (const auto& [keyPath, text] : materialConfiguration.material)
        add(keyPath);
    return paths;
}

LiveValues read(const Material& material, const ConfigurationView& materialConfiguration) {
    LiveValues values;
    for (const std::string& keyPath : keyPaths(materialConfiguration)) {
        if (Value value = read(material, keyPath); !value.isNone()) values.insert_or_assign(keyPath, std::move(value));
    }
    return values;
}

void apply(Material& material, const Value& value, const std::string& keyPath, PBRImageProvider* imageProvider) {
    const std::string_view last = lastComponent(keyPath);
    if (last == "type" || last == "metallic") return;
    if (last == "contentsTransform") {
        if (value.transform()) material.setValue(value, livePath(keyPath));
        return;
    }
    if (isFlagSetting(last)) {
        if (value.is<bool>()) material.setValue(value, last);
        return;
    }
    if (isIntegerSetting(last)) {
        if (value.is<std::int64_t>()) material.setValue(value, last);
        return;
    }
    if (last == "lighting") {
        if (const std::string* name = value.text()) {
            if (const auto model = platform::scene::lightingModelFromName(*name)) material.setLightingModelName(*model);
        }
        return;
    }
    if (last == "intensity") {
        material.setValue(value, livePath(keyPath));
        return;
    }

    const bool addressesContents = hasOneComponent(keyPath) || last == kContents;
    if (const MaterialPropertyPtr slot = addressesContents ? materialProperty(material, keyPath) : nullptr) {
        Value contents = imageProvider ? imageProvider->propertyContents(value) : value;
        // As material copies do: contents the provider finds no image for (a path of the scene file's own, say)
        // stay, rather than leave the slot empty.
        slot->setContents(contents.isNone() ? value : std::move(contents));
    } else {
        material.setValue(value, livePath(remappedPath(keyPath)));
    }
}

Value materialContents(const Material& material, const std::string& forString) {
    if (forString == "lighting") return std::string(platform::scene::lightingModelName(material.lightingModelName()));
    if (const auto slot = recordSlot(forString)) {
        const Value& contents = material.property(*slot)->contents();
        if (*slot == Material::Slot::metalness) {
            if (const Color* color = contents.color(); color && isBlack(*color)) return 0.0;
        }
        return contents;
    }
    // Any other key reads the material's value by key.
    return material.value(forString);
}

Value materialContents(const Material& material, MaterialKeys forKey) {
    return materialContents(material, rawValue(forKey));
}

std::pair<std::optional<MaterialPropertyType>, Value> defaultMaterialContents(const std::string& forString) {
    const auto slot = recordSlot(forString);
    if (!slot) return {std::nullopt, Value()};
    Value contents = platform::scene::defaultContents(*slot);
    if (contents.color()) return {MaterialPropertyType::color, std::move(contents)};
    if (contents.number()) return {MaterialPropertyType::floatValue, std::move(contents)};
    return {std::nullopt, Value()};
}

std::pair<std::optional<MaterialPropertyType>, Value> defaultMaterialContents(MaterialKeys forKey) {
    return defaultMaterialContents(rawValue(forKey));
}

MaterialPropertyType materialContentType(const Material& material, const std::string& forString) {
    const Value contents = materialContents(material, forString);
    if (contents.color())
        return forString == "metalness" ? MaterialPropertyType::floatValue : MaterialPropertyType::color;
    if (contents.number()) return MaterialPropertyType::floatValue;
    if (!contents.isNone()) return MaterialPropertyType::image;
    return defaultMaterialContents(forString).first.value_or(MaterialPropertyType::image);
}

MaterialPropertyType materialContentType(const Material& material, MaterialKeys forKey) {
    return materialContentType(material, rawValue(forKey));
}

bool isDefaultMaterialContents(const Material& material, MaterialKeys forKey) {
    const std::string& key = rawValue(forKey);
    const auto [kind, contents] = defaultMaterialContents(key);
    if (!kind || contents.isNone()) return false;
    const Value live = materialContents(material, key);
    if (*kind == MaterialPropertyType::floatValue) {
        const auto number = live.number();
        return number && static_cast<float>(*number) == static_cast<float>(*contents.number());
    }
    if (*kind == MaterialPropertyType::color) return live.color() && *live.color() == *contents.color();
    return false;
}

std::optional<MaterialLightingMode> materialLightingMode(const Material& material) {
    switch (material.lightingModelName()) {
    case LightingModel::constant:
        return MaterialLightingMode::constant;
    case LightingModel::lambert:
        return MaterialLightingMode::lambert;
    case LightingModel::blinn:
        return MaterialLightingMode::blinn;
    case LightingModel::phong:
        return MaterialLightingMode::phong;
    case LightingModel::physicallyBased:
        return MaterialLightingMode::pbr;
    case LightingModel::shadowOnly:
        break;
    }
    return std::nullopt;
}

LightingModel lightingModel(std::string_view forValue) {
    const auto mode = fromRawValue<MaterialLightingMode>(forValue);
    if (!mode) return LightingModel::phong;
    switch (*mode) {
    case MaterialLightingMode::constant:
        return LightingModel::constant;
    case MaterialLightingMode::lambert:
        return LightingModel::lambert;
    case MaterialLightingMode::blinn:
        return LightingModel::blinn;
    case MaterialLightingMode::phong:
        return LightingModel::phong;
    case MaterialLightingMode::pbr:
        return LightingModel::physicallyBased;
    }
    return LightingModel::phong;
}

std::optional<std::string> defaultValue(const std::string& forKeyPath) {
    if (lastComponent(forKeyPath) == "intensity") return std::string("1");
    return std::nullopt;
}

} // namespace liveMaterial

namespace liveProperty {

bool hasImageContentsFor(const Value& contents) {
    return !contents.isNone() && !contents.color() && !contents.number();
}

platform::imaging::BitmapPtr imageContentsFor(const Value& contents) {
    if (platform::imaging::BitmapPtr bitmap = contents.bitmap()) return bitmap;
    if (const auto* bytes = contents.bytes()) {
        try {
            return platform::imaging::decodeImage(*bytes);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    // Paths and URLs are not loaded here; colours, numbers and other values are no image.
    return nullptr;
}

bool hasImageContents(const MaterialProperty& property) {
    return hasImageContentsFor(property.contents());
}

platform::imaging::BitmapPtr imageContents(const MaterialProperty& property) {
    return imageContentsFor(property.contents());
}

std::optional<std::string> stringContents(const MaterialProperty& property) {
    if (const std::string* text = property.contents().text()) return *text;
    return std::nullopt;
}

std::optional<platform::scene::URL> urlContents(const MaterialProperty& property) {
    if (const platform::scene::URL* url = property.contents().url()) return *url;
    if (const auto text = stringContents(property)) return platform::scene::URL::fileURL(*text);
    return std::nullopt;
}

std::optional<Color> colorContents(const MaterialProperty& property) {
    if (const Color* color = property.contents().color()) return *color;
    return std::nullopt;
}

std::optional<float> floatContents(const MaterialProperty& property) {
    if (const auto number = property.contents().number()) return static_cast<float>(*number);
    return std::nullopt;
}

} // namespace liveProperty

} // namespace surfkit
