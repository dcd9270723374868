#include "Platform/Scene/Files/USD/USDWriter.h"

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/SceneWriteSession.h"
#include "Platform/Scene/Files/USD/USDAText.h"
#include "Platform/Scene/Files/USD/USDCrate.h"
#include "Platform/Scene/Files/USD/USDLayer.h"

namespace platform::scene {

namespace {

bool isCrate(const std::filesystem::path& url) {
    std::string extension = foundation::pathExtension(url.string());
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "usdc";
}

void writeAtomically(const std::filesystem::path& url, const std::vector<std::uint8_t>& bytes) {
    try {
        foundation::writeFileAtomically(url, bytes);
    } catch (const foundation::FileError& e) {
        throw SceneFileError(SceneFileError::Code::unwritable, url, e.failureReason());
    }
}

// The asset path of a texture file: relative to the layer's folder ("./Chair_textures/Wood.png") for a file inside
// it, so that the layer moves with its textures; absolute for any other file.
std::string assetPath(const std::filesystem::path& file, const std::filesystem::path& layerFolder) {
    const std::filesystem::path relative = file.lexically_relative(layerFolder);
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return file.string();
    return "./" + relative.generic_string();
}

} // namespace

std::vector<std::uint8_t> USDWriter::encode(const Node& node, const std::filesystem::path& url,
                                            SceneExportDelegate* delegate) {
    const auto model = detail::SceneWriteModel::collect(node, url, delegate);
    const std::filesystem::path folder = std::filesystem::absolute(url).parent_path().lexically_normal();
    const auto layer =
        detail::usd::buildLayer(model, [&](const detail::SlotContents& slot) -> std::optional<std::string> {
            return assetPath(slot.file, folder);
        });
    if (isCrate(url)) return detail::usd::crateBytes(layer, url);
    const std::string text = detail::usd::usdaText(layer);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

bool USDWriter::write(const Scene& scene, const std::filesystem::path& url, SceneExportDelegate* delegate,
                      const SceneWriteProgressHandler& progressHandler) {
    detail::SceneWriteSession session(progressHandler);
    return session.run(url, [&](detail::SceneWriteSession& s) {
        const auto bytes = encode(*scene.rootNode(), url, delegate);
        s.step(0.9f);
        writeAtomically(url, bytes);
    });
}

void USDWriter::write(const Node& node, const std::filesystem::path& url) {
    writeAtomically(url, encode(node, url, nullptr));
}

} // namespace platform::scene
