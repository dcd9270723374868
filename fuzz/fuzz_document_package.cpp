// Package folders come from users' disks, mail and archives: whatever members and "Configuration.json" one holds,
// opening it through the document's read entry must succeed or fail with one of our errors, never crash, and never
// touch anything outside the folder. A package that opens must build and write a package that opens again, and the
// members must survive being read again when they change on disk.
//
// Input: the text of "Configuration.json" (none when it is empty), then any number of members, each introduced by a
// line "@@ <name>" and followed by its contents. A name may name a subfolder ("Masks/a.png"); names that are not
// plain member names are skipped, so the harness itself never writes outside its folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/FileWatcher.h"
#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Foundation/MainQueue.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMemberMarker = "\n@@ ";
constexpr std::size_t kMaxMembers = 24;
constexpr int kMaxDepth = 3;

struct Member {
    fs::path relative;
    std::string_view contents;
};

// A relative path of plain member names, or empty for a name the harness does not write.
fs::path memberPath(std::string_view name) {
    fs::path relative;
    int depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        const std::string_view part = name.substr(start, slash - start);
        if (!platform::foundation::FileWrapper::isValidMemberName(part) || ++depth > kMaxDepth) return {};
        relative /= std::string(part);
        start = slash + 1;
    }
    return relative;
}

std::pair<std::string_view, std::vector<Member>> parse(std::string_view input) {
    std::vector<Member> members;
    std::size_t marker = input.find(kMemberMarker);
    const std::string_view json = input.substr(0, marker);
    while (marker != std::string_view::npos && members.size() < kMaxMembers) {
        const std::size_t nameStart = marker + kMemberMarker.size();
        std::size_t nameEnd = input.find('\n', nameStart);
        if (nameEnd == std::string_view::npos) nameEnd = input.size();
        marker = input.find(kMemberMarker, nameEnd);
        const std::size_t contentsStart = std::min(nameEnd + 1, input.size());
        const std::size_t contentsEnd = marker == std::string_view::npos ? input.size() : marker;
        const fs::path relative = memberPath(input.substr(nameStart, nameEnd - nameStart));
        if (!relative.empty())
            members.push_back(
                {relative, input.substr(contentsStart, contentsEnd - std::min(contentsStart, contentsEnd))});
    }
    return {json, members};
}

void writeFile(const fs::path& path, std::string_view contents) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return;
    std::ofstream(path, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// The process's own folder for the packages it makes, removed when the run ends.
struct WorkFolder {
    fs::path path = fs::temp_directory_path() / ("lumatex-fuzz-package-" + std::to_string(::getpid()));
    WorkFolder() { fs::create_directories(path); }
    ~WorkFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

const fs::path& workFolder() {
    static const WorkFolder folder;
    return folder.path;
}

std::shared_ptr<surfkit::PBRDocument> open(const fs::path& url) {
    auto document = std::make_shared<surfkit::PBRDocument>();
    document->readContents(url, surfkit::PBRDocument::PBRPackageDocumentType);
    return document;
}

// What an opened document is asked right away: its scenes and thumbnails, its package rebuilt and written, and its
// members read again as if each had been modified on disk.
void exercise(const std::shared_ptr<surfkit::PBRDocument>& document, const fs::path& url, const fs::path& copy) {
    document->initializeProjectScenes(surfkit::PBRScene::make());
    (void)document->currentThumbnail();
    if (const auto* members = document->docWrapper() ? document->docWrapper()->fileWrappers() : nullptr) {
        std::vector<std::string> names;
        for (const auto& [name, member] : *members)
            names.push_back(name);
        for (const auto& name : names)
            document->wrapperDidChanged({(url / name).string(), platform::foundation::FileWatcher::ItemModified});
    }
    try {
        document->writePBRDocument(copy, surfkit::PBRDocument::PBRPackageDocumentType);
    } catch (const platform::foundation::Error&) {
        return;
    }
    // What we wrote must open.
    try {
        (void)open(copy);
    } catch (const platform::foundation::Error&) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [json, members] = parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const fs::path url = workFolder() / "Package.pbrp";
    const fs::path copy = workFolder() / "Copy.pbrp";
    std::error_code error;
    fs::remove_all(url, error);
    fs::remove_all(copy, error);
    fs::create_directories(url);
    if (!json.empty()) writeFile(url / surfkit::PBRDocument::ConfigurationFileName, json);
    for (const Member& member : members)
        writeFile(url / member.relative, member.contents);

    try {
        const auto document = open(url);
        exercise(document, url, copy);
    } catch (const platform::foundation::Error&) {
    }
    // Work the document queued for the main thread (notifications, previews) runs before the next input.
    platform::foundation::MainQueue::drain();
    return 0;
}
