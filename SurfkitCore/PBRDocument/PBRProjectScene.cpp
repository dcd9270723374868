// A project scene: equality, the scene file's watch and info, and following a material's new name.
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

#include "Platform/Scene/URL.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/SceneFileWatch.h"

namespace surfkit {

namespace fs = std::filesystem;

namespace {

constexpr char kImageNameSeparator = '@';

// The size of a file the way file managers write it: decimal units, whole kilobytes, megabytes to one decimal and
// larger sizes to two, "Zero KB" for an empty file.
std::string fileSizeText(std::uintmax_t bytes) {
    if (bytes == 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 999.5 && unit + 1 < std::size(units))
        value /= 1000, ++unit;
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, written.ptr);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text + " " + units[unit];
}

// The size the file system gives a regular file; none for anything else, or when the file cannot be looked at.
// A folder has no size; a missing file cannot be looked at.
std::optional<std::optional<std::uintmax_t>> fileSize(const fs::path& url) {
    std::error_code error;
    const fs::file_status status = fs::status(url, error);
    if (error || !fs::exists(status)) return std::nullopt;
    if (!fs::is_regular_file(status)) return std::optional<std::uintmax_t>();
    const std::uintmax_t size = fs::file_size(url, error);
    if (error) return std::nullopt;
    return std::optional<std::uintmax_t>(size);
}

std::string pathExtension(const fs::path& url) {
    const std::string extension = url.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

// The parts between the separators, empty ones left out.
std::vector<std::string> nameParts(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : name) {
        if (c != kImageNameSeparator) {
            part += c;
        } else if (!part.empty()) {
            parts.push_back(std::move(part));
            part.clear();
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

} // namespace

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    const fs::path left = fs::absolute(a, error).lexically_normal();
    const fs::path right = fs::absolute(b, error).lexically_normal();
    return left == right;
}

std::string sizeString(const fs::path& url) {
    const auto size = fileSize(url);
    if (!size || !*size) return {};
    return fileSizeText(**size);
}

PBRProjectScene::PBRProjectScene(std::optional<fs::path> url, PBRScenePtr scene, std::string label,
                                 std::shared_ptr<MaterialTree> materialTree)
    : url_(std::move(url)), scene_(std::move(scene)), label_(std::move(label)), materialTree_(std::move(materialTree)) {
}

PBRProjectScene::~PBRProjectScene() {
    if (watch_) watch_->release();
}

void PBRProjectScene::setInstallWatcher(bool installWatcher) {
    installWatcher_ = installWatcher;
    if (!installWatcher || !isLoaded_ || !url_ || watch_) return;
    watch_ = std::make_shared<SceneFileWatch>(*url_);
    // The document releases the watches of its scenes when it goes, in case a scene outlives it.
    if (!scene_) return;
    if (const auto document = std::dynamic_pointer_cast<PBRDocument>(scene_->delegate()))
        document->adoptSceneFileWatch(watch_);
}

bool PBRProjectScene::isWatching() const {
    return watch_ && watch_->isWatching();
}

const std::optional<std::string>& PBRProjectScene::info() const {
    if (info_) return *info_;
    std::optional<std::string> info;
    if (url_) {
        if (const auto size = fileSize(*url_)) {
            const std::string sizeText = *size ? fileSizeText(**size) : std::string();
            const std::string kind = "." + pathExtension(*url_);
            info = sizeText.empty() ? kind : sizeText + " (" + kind + ")";
        }
    }
    info_ = std::move(info);
    return *info_;
}

void PBRProjectScene::setInfo(std::optional<std::string> info) {
    info_ = std::move(info);
}

void PBRProjectScene::renameMaterial(const platform::scene::MaterialPtr& material, const std::string& from,
                                     const std::string& to) {
    if (label_ != from || !materialTree_ || !material) return;
    const MaterialNodesItemPtr item = materialTree_->childFor(from);
    if (!item || item->material() != material) return;
    label_ = to;
    for (const MaterialKeys key : materialKeys::materialPropertyKeys()) {
        if (liveMaterial::materialContentType(*material, key) != MaterialPropertyType::image) continue;
        const auto property = liveMaterial::materialProperty(*material, rawValue(key));
        if (!property || !property->contents().bitmap() || !property->imageName()) continue;
        const std::vector<std::string> parts = nameParts(*property->imageName());
        if (parts.empty()) continue;
        property->setImageName(to + kImageNameSeparator + parts.back());
    }
    auto items = materialTree_->childNodes();
    items[to] = item;
    items.erase(from);
    materialTree_->setChildNodes(std::move(items));
}

std::string PBRProjectScene::description() const {
    std::string text = isLoaded_ ? "loaded" : "unloaded";
    if (!url_) return text + " build-in scene: " + label_;
    return text + " user scene: " + label_ + " Optional(" + platform::scene::URL::fileURL(*url_).absoluteString() + ")";
}

bool operator==(const PBRProjectScene& a, const PBRProjectScene& b) {
    if (a.url_ && b.url_) return sameFile(*a.url_, *b.url_);
    if (a.scene_ != b.scene_) return false;
    return a.label_ == b.label_;
}

} // namespace surfkit
