#include "SurfkitCore/Export/ExportUserInfoKey.h"

#include <array>

namespace surfkit {

namespace {
const std::array<std::string, 7>& rawValues() {
    static const std::array<std::string, 7> texts{"textureSize",  "nodeName",    "material",    "variant",
                                                  "projectScene", "imageFormat", "imageQuality"};
    return texts;
}
} // namespace

const std::string& rawValue(ExportUserInfoKey key) {
    return rawValues().at(static_cast<std::size_t>(key));
}

template <> std::optional<ExportUserInfoKey> fromRawValue<ExportUserInfoKey>(std::string_view text) {
    for (std::size_t i = 0; i < rawValues().size(); ++i)
        if (rawValues()[i] == text) return static_cast<ExportUserInfoKey>(i);
    return std::nullopt;
}

const platform::scene::Value* option(const std::optional<ExportUserInfo>& userInfo, ExportUserInfoKey key) {
    if (!userInfo) return nullptr;
    const auto found = userInfo->find(rawValue(key));
    return found == userInfo->end() ? nullptr : &found->second;
}

const std::string* textOption(const std::optional<ExportUserInfo>& userInfo, ExportUserInfoKey key) {
    const platform::scene::Value* value = option(userInfo, key);
    return value ? value->text() : nullptr;
}

platform::scene::NodePtr chosenExportNode(const platform::scene::Scene& scene,
                                          const std::optional<ExportUserInfo>& userInfo) {
    platform::scene::NodePtr root = scene.rootNode();
    if (const std::string* name = textOption(userInfo, ExportUserInfoKey::nodeName))
        if (auto named = root->childNode(*name, true)) return named;
    return root;
}

} // namespace surfkit
