#include <gtest/gtest.h>

#include "Platform/Foundation/Localized.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRDocumentError.h"

using namespace surfkit;
using platform::foundation::StringTable;

TEST(PBRDocumentError, TextsOfEveryCase) {
    StringTable::clear();
    using Code = PBRDocumentError::Code;
    struct Case {
        Code code;
        const char* description;
        const char* reason;
    } cases[] = {
        {Code::libraryImportError, "Material import error.",
         "A problem happend while processing the material from library."},
        {Code::copyMaterialError, "Copy material error.", "A problem happend while copying the current material ."},
        {Code::sceneStoringError, "Scene storing error.", "A problem happend while processing the current scene ."},
        {Code::materialStoringError, "Material storing error.",
         "A problem happend while processing the current material ."},
        {Code::variantStoringError, "Variant storing error.",
         "A problem happend while processing the current variant ."},
    };
    for (const auto& c : cases) {
        PBRDocumentError error(c.code);
        SCOPED_TRACE(c.description);
        EXPECT_EQ(error.errorDescription(), c.description);
        EXPECT_EQ(error.failureReason(), c.reason);
        EXPECT_EQ(error.domain(), "PBRDocumentError");
        EXPECT_EQ(error.code(), static_cast<int>(c.code));
        EXPECT_EQ(error, PBRDocumentError(c.code));
    }
    EXPECT_FALSE(PBRDocumentError(Code::copyMaterialError) == PBRDocumentError(Code::sceneStoringError));

    StringTable::load({{"Variant storing error.", "Variante nicht gespeichert."}});
    EXPECT_EQ(PBRDocumentError(Code::variantStoringError).errorDescription(), "Variante nicht gespeichert.");
    StringTable::clear();
}

TEST(ExporterError, TextsOfEveryCase) {
    StringTable::clear();
    ExportItem item;
    item.key = "Wood.diffuse";
    auto unnamed = platform::scene::Node::make();
    auto named = platform::scene::Node::make();
    named->setName(std::string("Chair"));
    struct Case {
        ExporterError error;
        const char* description;
        const char* reason;
    } cases[] = {
        {ExporterError::fileError("/tmp/a/b.png"), "File operation error b.png.",
         "A problem happend while processing file:  b.png."},
        {ExporterError::fileError("/tmp/a/b.gltf", "the file has no scene"), "File operation error b.gltf.",
         "A problem happend while processing file:  b.gltf. The file has no scene."},
        {ExporterError::itemError(item), "Item operation error Wood.diffuse.",
         "A problem happend while processing export item operation error Wood.diffuse."},
        {ExporterError::directoryWarning(std::string("/exports/renders")), "Cannot save file to directory renders",
         "Wrong directory."},
        {ExporterError::directoryWarning(std::nullopt), "Cannot save file to directory.", "No directory specified."},
        {ExporterError::unsupportedFileFormat("tga"), "Unsupported file format tga.",
         "Only JPEG and PNG files are supported."},
        {ExporterError::exportNode(named), "Cannot export node: Chair", "A problem happend while exporting a node."},
        {ExporterError::exportNode(unnamed), "Cannot export node: <untitled>",
         "A problem happend while exporting a node."},
        {ExporterError::internalError("Cannot config project scene"), "Internal error.).",
         "A problem happend while processing internal structures: Cannot config project scene."},
        {ExporterError::tempDirectory(), "Cannot create tempory directory.", "Cannot create tempory directors."},
        {ExporterError::templateDirectory(), "Cannot locate template directory.", "Cannot locate template directory."},
        {ExporterError::creationFailure(), "Cannot create image.", "A problem happend while processing the image."},
        {ExporterError::unsupportedEvent(), "Unsupported event.", "The specified event type is unknown."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(c.error.failureReason(), c.reason);
        EXPECT_EQ(c.error.domain(), "ExporterError");
    }
    EXPECT_EQ(cases[0].error.errorCode(), ExporterError::Code::fileError);
    EXPECT_EQ(cases[0].error.text(), "/tmp/a/b.png");
    EXPECT_EQ(cases[1].error.text(), "/tmp/a/b.gltf");
    EXPECT_EQ(cases[2].error.item()->key, "Wood.diffuse");
    EXPECT_EQ(cases[6].error.node(), named);
    EXPECT_EQ(cases[8].error.text(), "Cannot config project scene");
}

TEST(HostHooks, TheCoreShowsNothingAndAnswersAtOnce) {
    auto document = std::make_shared<PBRDocument>();
    auto error = std::make_exception_ptr(PBRDocumentError(PBRDocumentError::Code::variantStoringError));
    document->handleMessage(PBRDocument::RemoveVariantMessage, error, nullptr);

    int calls = 0;
    document->handleMessage(PBRDocument::RemoveVariantMessage, error,
                            [&](const std::string& message, std::exception_ptr passed) {
                                ++calls;
                                EXPECT_EQ(message, "Remove Variant");
                                EXPECT_EQ(passed, error);
                            });
    EXPECT_EQ(calls, 1);

    document->handleImageLoadError(error, "/photos/a.jpg",
                                   [&](std::optional<std::filesystem::path> url,
                                       std::optional<std::vector<std::uint8_t>> data, std::exception_ptr passed) {
                                       ++calls;
                                       EXPECT_FALSE(url);
                                       EXPECT_FALSE(data);
                                       EXPECT_EQ(passed, error);
                                   });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(errorDescription(error), "Variant storing error.");
}
