// Shared pieces of the export tests: a recording export delegate, scene and asset writers that record what they
// are asked and report what a test scripts, a temporary folder per test with the export settings cleared, and
// small scenes and items.
#pragma once

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Scene/Files/SceneAssetWriter.h"
#include "Platform/Scene/Files/SceneExportDelegate.h"
#include "Platform/Scene/Files/SceneWriter.h"
#include "Platform/Scene/Files/SceneWriters.h"
#include "SurfkitCore/Export/ExportDelegate.h"
#include "SurfkitCore/Export/ExportInfo.h"
#include "SurfkitCore/PBRFilter/tests/FakeDocument.h"

namespace surfkit::testing {

namespace fs = std::filesystem;
namespace scn = platform::scene;
using platform::foundation::UserDefaults;

// Every call as one line: "begin URL", "processing URL", "progress URL VALUE", "finish URL",
// "fail URL DOMAIN CODE".
class RecordingDelegate : public ExportDelegate {
public:
    std::vector<std::string> calls;
    std::vector<ExportErrorRecord> errors;

    void beginExport(const fs::path& url) override { calls.push_back("begin " + url.string()); }
    void processingURL(const fs::path& url) override { calls.push_back("processing " + url.string()); }
    void progress(const fs::path& url, float value) override {
        std::ostringstream line;
        line << "progress " << url.string() << " " << value;
        calls.push_back(line.str());
    }
    void exportDidFinished(const fs::path& url) override { calls.push_back("finish " + url.string()); }
    void exportDidFailed(const fs::path& url, const ExportErrorRecord& error) override {
        calls.push_back("fail " + url.string() + " " + error.domain + " " + std::to_string(error.code));
        errors.push_back(error);
    }

    std::vector<std::string> callsStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& call : calls)
            if (call.rfind(prefix, 0) == 0) found.push_back(call);
        return found;
    }
};

// One scripted report of a writer: a progress value, or an error at that progress.
struct Report {
    float progress = 0;
    std::optional<platform::foundation::Error> error;
};

// Records each write (the scene's root children at that moment, the delegate) and sends the scripted reports. With
// handImages it first hands every bitmap of the scene's materials to the delegate, as a real writer does, keeping
// the files it is given.
class RecordingSceneWriter : public scn::SceneWriter {
public:
    std::vector<Report> reports{{1.0f, std::nullopt}};
    bool result = true;
    bool handImages = false;

    int writes = 0;
    std::size_t rootChildrenSeen = 0;
    scn::SceneExportDelegate* delegateSeen = nullptr;
    std::vector<std::optional<fs::path>> imageFiles;
    // Called during the write, before the reports.
    std::function<void(const scn::Scene&)> duringWrite;

    bool write(const scn::Scene& scene, const fs::path& url, scn::SceneExportDelegate* delegate,
               const scn::SceneWriteProgressHandler& progressHandler) override {
        ++writes;
        rootChildrenSeen = scene.rootNode()->childNodes().size();
        delegateSeen = delegate;
        if (duringWrite) duringWrite(scene);
        if (handImages && delegate) {
            scene.rootNode()->enumerateHierarchy([&](const scn::NodePtr& node) {
                if (auto geometry = node->geometry())
                    for (const auto& material : geometry->materials())
                        for (auto slot : scn::Material::allSlots())
                            if (auto bitmap = material->property(slot)->contents().bitmap())
                                imageFiles.push_back(delegate->writeImage(bitmap, material->property(slot), url));
                return true;
            });
        }
        bool stop = false;
        for (const Report& report : reports)
            if (progressHandler) progressHandler(report.progress, report.error ? &*report.error : nullptr, stop);
        return result;
    }
};

class RecordingAssetWriter : public scn::SceneAssetWriter {
public:
    std::vector<std::string> nodesWritten;
    std::optional<platform::foundation::Error> failure;

    void write(const scn::Node& node, const fs::path&) override {
        if (failure) throw *failure;
        nodesWritten.push_back(node.name().value_or("<none>"));
    }
};

// A test with a folder of its own, the export settings cleared, and the settings of the test program in the test
// home of the filter tests.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testHomeReady);
        folder_ = fs::temp_directory_path() / ("lumatex-export-" + platform::foundation::UUID().uuidString());
        fs::create_directories(folder_);
        clearSettings();
    }
    void TearDown() override {
        fs::remove_all(folder_);
        clearSettings();
    }
    static void clearSettings() {
        for (const char* key : {"ExportDelimter", "ExportImageSize", "JPGQuality"})
            if (UserDefaults::standard().object(key)) UserDefaults::standard().removeObject(key);
    }
    static void setDelimiter(const std::string& delimiter) {
        UserDefaults::standard().setString("ExportDelimter", delimiter);
    }

    ExportInfo info(const fs::path& url, std::shared_ptr<FakeDocument> document = makeDocument()) const {
        return ExportInfo({}, url, document, document, nullptr, fileTypes::fileTypeForURL(url));
    }

    fs::path folder_;
};

// An item of a material's map whose property holds the contents.
inline ExportItem mapItem(const scn::NodePtr& node, std::optional<std::string> materialName, const std::string& mapName,
                          const std::string& key, scn::Value contents) {
    ExportItem item;
    item.node = node;
    item.property = std::make_shared<scn::MaterialProperty>(contents);
    item.contents = std::move(contents);
    item.materialName = std::move(materialName);
    item.mapName = mapName;
    item.key = key;
    return item;
}

inline void writeText(const fs::path& path, std::string_view text) {
    platform::foundation::writeFileAtomically(path, text);
}

// While it lives, no file of this process may grow beyond the given size: writes past it fail as on a full disk
// (the signal such a write raises is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void lift() {
        if (lifted_) return;
        lifted_ = true;
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit before_{};
    void (*previous_)(int) = SIG_DFL;
    bool lifted_ = false;
};

// The first bytes of a file name its format.
inline bool isPNGFile(const fs::path& path) {
    auto bytes = platform::foundation::readFileBytes(path);
    return bytes.size() > 4 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
}
inline bool isJPEGFile(const fs::path& path) {
    auto bytes = platform::foundation::readFileBytes(path);
    return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

} // namespace surfkit::testing
