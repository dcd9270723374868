#include "Platform/Scene/Files/SceneWriters.h"

#include <algorithm>

#include "Platform/Foundation/Text.h"
#include "Platform/Scene/Files/DAEWriter.h"
#include "Platform/Scene/Files/OBJWriter.h"
#include "Platform/Scene/Files/SCNWriter.h"
#include "Platform/Scene/Files/USD/USDWriter.h"
#include "Platform/Scene/Files/USD/USDZWriter.h"

namespace platform::scene {

namespace {

std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return lower;
}

std::string extensionOf(const std::filesystem::path& url) {
    return lowercased(foundation::pathExtension(url.string()));
}

template <class Writer>
std::shared_ptr<Writer> found(const std::map<std::string, std::shared_ptr<Writer>>& writers,
                              const std::filesystem::path& url) {
    const auto writer = writers.find(extensionOf(url));
    return writer == writers.end() ? nullptr : writer->second;
}

} // namespace

std::shared_ptr<const SceneWriters> SceneWriters::standard() {
    static const std::shared_ptr<const SceneWriters> writers = [] {
        auto set = std::make_shared<SceneWriters>();
        set->setWriter("scn", std::make_shared<SCNWriter>());
        set->setWriter("obj", std::make_shared<OBJWriter>());
        set->setWriter("dae", std::make_shared<DAEWriter>());
        const auto usd = std::make_shared<USDWriter>();
        set->setWriter("usda", usd);
        set->setAssetWriter("usda", usd);
        set->setWriter("usdc", usd);
        set->setAssetWriter("usdc", usd);
        set->setWriter("usdz", std::make_shared<USDZWriter>());
        return std::shared_ptr<const SceneWriters>(std::move(set));
    }();
    return writers;
}

std::shared_ptr<SceneWriter> SceneWriters::writerFor(const std::filesystem::path& url) const {
    return found(writers_, url);
}

std::shared_ptr<SceneAssetWriter> SceneWriters::assetWriterFor(const std::filesystem::path& url) const {
    return found(assetWriters_, url);
}

void SceneWriters::setWriter(std::string_view extension, std::shared_ptr<SceneWriter> writer) {
    writers_[lowercased(extension)] = std::move(writer);
}

void SceneWriters::setAssetWriter(std::string_view extension, std::shared_ptr<SceneAssetWriter> writer) {
    assetWriters_[lowercased(extension)] = std::move(writer);
}

} // namespace platform::scene
