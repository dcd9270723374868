#include "Platform/Scene/Files/USD/USDZWriter.h"

#include <map>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/SceneWriteModel.h"
#include "Platform/Scene/Files/SceneWriteSession.h"
#include "Platform/Scene/Files/USD/USDCrate.h"
#include "Platform/Scene/Files/USD/USDLayer.h"
#include "Platform/Scene/Files/UniqueNames.h"
#include "Platform/Scene/Files/ZipWriter.h"

namespace platform::scene {

namespace {

constexpr const char* texturesFolder = "textures/";

// The texture files of a package: each file read once and given one member name.
class PackageTextures {
public:
    std::string memberFor(const std::filesystem::path& file) {
        const auto known = members_.find(file);
        if (known != members_.end()) return known->second;
        std::vector<std::uint8_t> bytes;
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            throw SceneFileError(SceneFileError::Code::unreadable, file, "The texture file does not exist.");
        try {
            bytes = foundation::readFileBytes(file);
        } catch (const foundation::FileError& e) {
            throw SceneFileError(SceneFileError::Code::unreadable, file, e.failureReason());
        }
        const std::string member = texturesFolder + stems_.unique(file.stem().string()) + lowercaseExtension(file);
        members_.emplace(file, member);
        files_.emplace_back(member, std::move(bytes));
        return member;
    }
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files() const { return files_; }

private:
    // Package readers look textures up by extension in lower case.
    static std::string lowercaseExtension(const std::filesystem::path& file) {
        std::string extension = file.extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return extension.size() > 1 ? "." + detail::identifierName(extension.substr(1), "") : "";
    }

    // Member names are portable: letters, digits and "_", then the extension.
    detail::UniqueNames stems_{[](std::string_view stem) { return detail::identifierName(stem, "texture"); }};
    std::map<std::filesystem::path, std::string> members_;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files_;
};

} // namespace

bool USDZWriter::write(const Scene& scene, const std::filesystem::path& url, SceneExportDelegate* delegate,
                       const SceneWriteProgressHandler& progressHandler) {
    detail::SceneWriteSession session(progressHandler);
    return session.run(url, [&](detail::SceneWriteSession& s) {
        const auto model = detail::SceneWriteModel::collect(*scene.rootNode(), url, delegate);
        s.step(0.25f);
        PackageTextures textures;
        const auto layer =
            detail::usd::buildLayer(model, [&](const detail::SlotContents& slot) -> std::optional<std::string> {
                return textures.memberFor(slot.file);
            });
        const auto crate = detail::usd::crateBytes(layer, url);
        s.step(0.5f);
        foundation::AtomicFile file(url);
        detail::ZipWriter zip(file.sink());
        zip.add(detail::identifierName(url.stem().string(), "Scene") + ".usdc", crate);
        for (const auto& [member, bytes] : textures.files())
            zip.add(member, bytes);
        zip.finish();
        s.step(0.9f);
        file.commit();
    });
}

} // namespace platform::scene
