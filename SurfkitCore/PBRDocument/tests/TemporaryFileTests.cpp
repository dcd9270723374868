// Temporary files of a document: packages for copies and exports, and images written as JPEG.
#include <gtest/gtest.h>

#include "Platform/Foundation/FileError.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"

using namespace surfkit;
using namespace surfkit::testing;

TEST(TemporaryFiles, EachPackageGetsAFolderOfItsOwn) {
    auto first = package({{"Configuration.json", bytesOf("{}")}});
    auto second = package({{"Configuration.json", bytesOf("{\"name\": \"B\"}")}});
    const fs::path one = PBRDocument::writeTempFileWrapper(first, "ExportMaterial");
    const fs::path two = PBRDocument::writeTempFileWrapper(second, "ExportMaterial");
    EXPECT_EQ(one.filename(), "ExportMaterial.pbrp");
    EXPECT_EQ(two.filename(), "ExportMaterial.pbrp");
    EXPECT_NE(one.parent_path(), two.parent_path());
    EXPECT_EQ(first->preferredFilename(), one.string());
    EXPECT_EQ(readBytes(one / "Configuration.json"), bytesOf("{}")) << "the second export left the first alone";
    EXPECT_EQ(readBytes(two / "Configuration.json"), bytesOf("{\"name\": \"B\"}"));
    fs::remove_all(one.parent_path());
    fs::remove_all(two.parent_path());
}

TEST(TemporaryFiles, AnImageIsWrittenAsJPEGOrTheFailureIsReported) {
    const fs::path written = PBRDocument::writeTempImage(photo(8, 6));
    EXPECT_EQ(written.extension(), ".jpg");
    EXPECT_TRUE(isJPEG(readBytes(written)));
    fs::remove_all(written.parent_path());

    // No bitmap has no JPEG form.
    EXPECT_THROW(PBRDocument::writeTempImage(nullptr), platform::foundation::FileError);
}
