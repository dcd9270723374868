// A request as the service reads it: the format and the document type, and the options from the wire dictionary to
// what the service acts on and what reaches the exporter, with every option left out or ignored logged.
#include <gtest/gtest.h>

#include <algorithm>

#include "Lumatex/LumatexExport/ExportRequest.h"
#include "Platform/Foundation/Logger.h"
#include "SurfkitCore/Export/ExportServiceInterfaces.h"

namespace {

namespace fs = std::filesystem;
using lumatex::ExportRequest;
using lumatex::RequestOptions;
using surfkit::ExporterError;
using surfkit::PBRDocumentFileType;
using Wire = platform::ipc::Value;

TEST(ExportRequest, TheFormatAndTheSourceExtensionAreMatchedExactly) {
    struct Case {
        const char* source;
        const char* format;
        std::optional<PBRDocumentFileType> fileType; // none: refused
        const char* documentType;
    } cases[] = {
        {"/s/Doc.pbr", "obj", PBRDocumentFileType::obj, surfkit::PBRDocument::PBRDocumentType},
        {"/s/Doc.pbrp", "GLTFBinary", PBRDocumentFileType::glTFBinary, surfkit::PBRDocument::PBRPackageDocumentType},
        {"/s/Doc.PBRP", "unknown", PBRDocumentFileType::unknown, surfkit::PBRDocument::PBRDocumentType},
        {"/s/Doc.pbrp", "OBJ", std::nullopt, nullptr},
        {"/s/Doc.pbr", "", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.format);
        auto read = lumatex::readExportRequest(c.source, "/out/Chair.obj", c.format, std::nullopt);
        if (!c.fileType) {
            const auto* refusal = std::get_if<ExporterError>(&read);
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->errorCode(), ExporterError::Code::unsupportedFileFormat);
            EXPECT_EQ(refusal->text(), c.format);
            continue;
        }
        const auto* request = std::get_if<ExportRequest>(&read);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->fileType, *c.fileType);
        EXPECT_EQ(request->documentType, c.documentType);
        EXPECT_EQ(request->sourceURL, fs::path(c.source));
        EXPECT_EQ(request->destinationURL, fs::path("/out/Chair.obj"));
    }
}

TEST(ExportRequest, OptionsOfTheirKindsCountAndTheRestIsLoggedOrPassedOn) {
    struct Case {
        const char* name;
        Wire wire;
        // What the service reads: nodeName, projectScene, material, textureSize, imageQuality.
        RequestOptions read;
        // The keys the exporter gets, and the options logged as dropped or ignored.
        std::vector<std::string> passedOn;
        std::vector<std::string> logged;
    } cases[] = {
        {"none", Wire(), {}, {}, {}},
        {"every option in its kind",
         Wire::Dictionary{{"nodeName", "Chair"},
                          {"projectScene", "/s/chair.obj"},
                          {"material", "Wood"},
                          {"textureSize", 512},
                          {"imageQuality", 62.5}},
         {"Chair", "/s/chair.obj", "Wood", 512, 62.5},
         {"imageQuality", "material", "nodeName", "projectScene", "textureSize"},
         {}},
        {"an integer quality is a number",
         Wire::Dictionary{{"imageQuality", 80}},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 80.0},
         {"imageQuality"},
         {}},
        {"wrong kinds",
         Wire::Dictionary{{"nodeName", 3},
                          {"projectScene", 1.5},
                          {"material", true},
                          {"textureSize", "256"},
                          {"imageQuality", "high"}},
         {},
         {"imageQuality", "material", "nodeName", "projectScene", "textureSize"},
         {"imageQuality", "material", "nodeName", "projectScene", "textureSize"}},
        {"a size that is not whole", Wire::Dictionary{{"textureSize", 512.0}}, {}, {"textureSize"}, {"textureSize"}},
        {"lists, dictionaries and URLs",
         Wire::Dictionary{{"material", Wire::List{Wire("Wood")}},
                          {"nodeName", Wire::Dictionary{{"name", "Chair"}}},
                          {"projectScene", platform::ipc::FileURL{"/s/chair.obj"}},
                          {"textureSize", 64}},
         {std::nullopt, std::nullopt, std::nullopt, 64, std::nullopt},
         {"textureSize"},
         {"material", "nodeName", "projectScene"}},
        {"keys the service does not read",
         Wire::Dictionary{{"imageFormat", "jpg"}, {"variant", "Dark"}, {"Colour", "red"}},
         {},
         {"Colour", "imageFormat", "variant"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> logged;
        const auto previous = platform::foundation::Logger::setSink(
            [&](platform::foundation::LogLevel, const std::string&, const std::string& line) {
                const auto open = line.find('"');
                logged.push_back(line.substr(open + 1, line.find('"', open + 1) - open - 1));
            });
        const auto userInfo = surfkit::ExportServiceInterfaces::options(c.wire);
        const RequestOptions read = lumatex::readRequestOptions(userInfo);
        platform::foundation::Logger::setSink(previous);

        EXPECT_EQ(read.nodeName, c.read.nodeName);
        EXPECT_EQ(read.projectScene, c.read.projectScene);
        EXPECT_EQ(read.material, c.read.material);
        EXPECT_EQ(read.textureSize, c.read.textureSize);
        EXPECT_EQ(read.imageQuality, c.read.imageQuality);
        std::vector<std::string> passedOn;
        if (userInfo)
            for (const auto& entry : *userInfo)
                passedOn.push_back(entry.first);
        EXPECT_EQ(passedOn, c.passedOn);
        EXPECT_EQ(userInfo.has_value(), c.wire.dictionary() != nullptr);
        std::sort(logged.begin(), logged.end());
        EXPECT_EQ(logged, c.logged);
    }
}

} // namespace
