// One small export per format, pinned byte for byte: a box drawn with the document's "Stone", whose maps its default
// recipes render from an 8 by 8 photo, exported through the export operation and the standard writers, and every file
// the export writes compared with the reference copy under tests/reference-exports/<format>/. The destination
// folder is named in some files (absolute texture paths): it is a fixed-length folder below /tmp, written as
// "@EXPORT@" in the references; the times a writer stamps are written as "@TIME@" (zeroed in a package).
//
// A change of bytes is decided, not found later: after a deliberate change of a writer, run the export tests with
// LUMATEX_UPDATE_REFERENCE_EXPORTS=1 to write the references afresh, and review their diff before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "Platform/Foundation/AtomicFile.h"
#include "SurfkitCore/Export/SCNExporter.h"
#include "SurfkitCore/Export/SceneExportOperation.h"
#include "SurfkitCore/Export/tests/ExportTestSupport.h"

namespace surfkit {
namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
using testing::ExportTest;
using testing::RecordingDelegate;

constexpr std::string_view folderToken = "@EXPORT@";
constexpr const char* timeToken = "@TIME@";

const fs::path referenceRoot = fs::path(LUMATEX_SOURCE_DIR) / "tests" / "reference-exports";

std::uint32_t little(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// A zip archive with the modification time and date of every member zeroed, in its local headers and in the central
// directory. Walks the records in order and stops at the first it does not know.
void clearZipTimes(std::string& zip) {
    std::size_t at = 0;
    while (at + 30 <= zip.size() && little(zip, at, 4) == 0x04034b50) {
        std::fill_n(zip.begin() + static_cast<std::ptrdiff_t>(at + 10), 4, '\0');
        at += 30 + little(zip, at + 18, 4) + little(zip, at + 26, 2) + little(zip, at + 28, 2);
    }
    while (at + 46 <= zip.size() && little(zip, at, 4) == 0x02014b50) {
        std::fill_n(zip.begin() + static_cast<std::ptrdiff_t>(at + 12), 4, '\0');
        at += 46 + little(zip, at + 28, 2) + little(zip, at + 30, 2) + little(zip, at + 32, 2);
    }
}

// The text between each opening and closing tag written as the token.
void clearElements(std::string& text, const std::string& tag) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const auto end = text.find(close, at);
        if (end == std::string::npos) return;
        text.replace(at + open.size(), end - at - open.size(), timeToken);
    }
}

// The file's bytes with every occurrence of the folder's path written as the token, and the times a writer stamps
// (a COLLADA document's creation and modification, a package's member times) cleared.
std::string normalized(const fs::path& file, const std::string& folder) {
    const auto bytes = platform::foundation::readFileBytes(file);
    std::string text(bytes.begin(), bytes.end());
    for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder, at + folderToken.size()))
        text.replace(at, folder.size(), folderToken);
    if (file.extension() == ".usdz") clearZipTimes(text);
    if (file.extension() == ".dae") {
        clearElements(text, "created");
        clearElements(text, "modified");
    }
    return text;
}

// Every regular file below the folder by its path relative to the folder, with its normalized bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder, const std::string& exportFolder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = normalized(entry.path(), exportFolder);
    return files;
}

class ReferenceExportTest : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        // A folder whose path has the same length on every run, so that a length written before it stays the same.
        char name[] = "/tmp/lumatex-reference-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        exportFolder_ = name;
    }
    void TearDown() override {
        fs::remove_all(exportFolder_);
        ExportTest::TearDown();
    }

    fs::path exportFolder_;
};

TEST_F(ReferenceExportTest, EveryFormatWritesItsReferenceBytes) {
    const bool update = std::getenv("LUMATEX_UPDATE_REFERENCE_EXPORTS") != nullptr;
    const struct {
        const char* folder;
        const char* file;
        std::optional<PBRDocumentFileType> type;
    } formats[] = {
        {"obj", "Box.obj", std::nullopt},
        {"dae", "Box.dae", std::nullopt},
        {"scn", "Box.scn", std::nullopt},
        {"usda", "Box.usda", std::nullopt},
        {"usdc", "Box.usdc", std::nullopt},
        {"usdz", "Box.usdz", std::nullopt},
        {"gltf-embedded", "Box.gltf", PBRDocumentFileType::glTFEmbedded},
        {"gltf-separate", "Box.gltf", PBRDocumentFileType::glTFPlusBin},
        {"glb", "Box.glb", PBRDocumentFileType::glTFBinary},
        {"c3dmat", "Box.c3dmat", std::nullopt},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.folder);
        const fs::path folder = exportFolder_ / format.folder;
        fs::create_directories(folder);
        const fs::path url = folder / format.file;

        auto scene = scn::Scene::make();
        auto box = testing::boxNode({testing::namedMaterial("Stone")}, std::string("Box"));
        scene->rootNode()->addChildNode(box);
        ExportInfo exportInfo = info(url, testing::stoneDocument(testing::photo(8, 8)));
        if (format.type) exportInfo.fileType = *format.type;
        const auto userInfo = std::string(format.folder) == "c3dmat"
                                  ? std::optional<ExportUserInfo>(ExportUserInfo{{"material", scn::Value("Stone")}})
                                  : std::nullopt;
        auto delegate = std::make_shared<RecordingDelegate>();
        auto exporter = SCNExporter::exporterFor(scene, box, exportInfo, userInfo);
        std::make_shared<SceneExportOperation>(delegate, exporter)->start();
        ASSERT_TRUE(delegate->callsStartingWith("fail").empty()) << ::testing::PrintToString(delegate->calls);

        const auto written = filesBelow(folder, exportFolder_.string());
        ASSERT_FALSE(written.empty());
        const fs::path reference = referenceRoot / format.folder;
        if (update) {
            fs::remove_all(reference);
            for (const auto& [name, bytes] : written) {
                fs::create_directories((reference / name).parent_path());
                platform::foundation::writeFileAtomically(reference / name, bytes);
            }
            continue;
        }
        const auto expected = filesBelow(reference, exportFolder_.string());
        std::vector<std::string> writtenNames, expectedNames;
        for (const auto& file : written)
            writtenNames.push_back(file.first);
        for (const auto& file : expected)
            expectedNames.push_back(file.first);
        ASSERT_EQ(writtenNames, expectedNames);
        for (const auto& [name, bytes] : written)
            EXPECT_TRUE(bytes == expected.at(name)) << name << " differs from its reference";
    }
}

} // namespace
} // namespace surfkit
