// Helpers for the material bridge tests: a provider whose byte lookups are scripted per path, the whole readable
// state of a live material (every slot field and setting) for before/after comparisons, and the stored text a
// live value stands for.
#pragma once

#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include "Platform/Foundation/NumberText.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRConfiguration/tests/FakeImageProvider.h"

namespace surfkit::testing {

// imageData answers from `data` (bytes for a path), throws for paths in `unreadable`, else none; imageURL resolves
// against `folder`.
class ScriptedImageProvider : public FakeImageProvider {
public:
    std::map<std::string, std::vector<std::uint8_t>> data;
    std::vector<std::string> unreadable;
    std::filesystem::path folder = "/nonexistent-docs";

    std::filesystem::path imageURL(const std::string& path) const override { return folder / path; }
    std::optional<std::vector<std::uint8_t>> imageData(const std::string& path) override {
        for (const auto& p : unreadable) {
            if (p == path) throw std::runtime_error("cannot read");
        }
        const auto it = data.find(path);
        if (it == data.end()) return std::nullopt;
        return it->second;
    }
};

inline std::vector<std::uint8_t> pngBytes(std::uint8_t grey = 128) {
    return platform::imaging::encodePNG(*onePixel(grey));
}

// Every field of every slot and every setting, by key path.
inline std::map<std::string, platform::scene::Value> liveState(const platform::scene::Material& material) {
    static const char* const fields[] = {"contents",       "intensity",          "contentsTransform",   "wrapS",
                                         "wrapT",          "minificationFilter", "magnificationFilter", "mipFilter",
                                         "mappingChannel", "textureComponents",  "maxAnisotropy"};
    static const char* const settings[] = {"lightingModelName",
                                           "transparencyMode",
                                           "transparency",
                                           "shininess",
                                           "fresnelExponent",
                                           "isDoubleSided",
                                           "isLitPerPixel",
                                           "fillMode",
                                           "cullMode",
                                           "blendMode",
                                           "locksAmbientWithDiffuse",
                                           "writesToDepthBuffer",
                                           "readsFromDepthBuffer",
                                           "colorBufferWriteMask"};
    std::map<std::string, platform::scene::Value> state;
    for (const auto slot : platform::scene::Material::allSlots()) {
        const std::string name(platform::scene::Material::slotName(slot));
        for (const char* field : fields)
            state[name + "." + field] = material.value(name + "." + field);
    }
    for (const char* setting : settings)
        state[setting] = material.value(setting);
    return state;
}

// The stored text a live value read at a key path stands for; "<none>" for none and "<image>" for a bitmap.
inline std::string storedText(const platform::scene::Value& value, const std::string& keyPath) {
    using platform::scene::Value;
    if (value.isNone()) return "<none>";
    const std::string last = keyPath.substr(keyPath.rfind('.') + 1);
    if (last == "lighting") {
        const auto model = platform::scene::lightingModelFromName(*value.text());
        platform::scene::Material probe;
        probe.setLightingModelName(*model);
        const auto mode = liveMaterial::materialLightingMode(probe);
        return mode ? rawValue(*mode) : "<other>";
    }
    if (last == "maxAnisotropy") return *value.number() == std::numeric_limits<float>::max() ? "1" : "0";
    if (const bool* b = value.get<bool>()) return *b ? "1" : "0";
    if (const auto* n = value.get<std::int64_t>()) return std::to_string(*n);
    if (const auto* d = value.get<double>()) return platform::foundation::textFromFloat(static_cast<float>(*d));
    if (const auto* c = value.color()) return "#" + c->toHexString();
    if (const auto* t = value.text()) return *t;
    if (const auto* m = value.transform()) return platform::scene::transformString(*m);
    if (value.bitmap()) return "<image>";
    return "<other>";
}

} // namespace surfkit::testing
