// The ".scn" scene writer: the fixture archived and read back by our loader, its bitmaps handed to the export
// delegate and referenced by the files it wrote, or embedded without a delegate.
#include <gtest/gtest.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneSource.h"
#include "Platform/Scene/Files/SceneWriters.h"
#include "Platform/Scene/tests/SceneWriteFixture.h"

namespace platform::scene {
namespace {

namespace fs = std::filesystem;
using fixtures::FileImageDelegate;
using fixtures::ReportLog;
using fixtures::TempFolder;
using fixtures::WriterScene;

TEST(SCNWriter, BitmapsBecomeTheDelegatesFilesAndTheRestReadsBackEqual) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    // The same material on a second geometry: its bitmap still goes to the delegate once.
    fixture.seat->geometry()->setMaterials({fixture.wood});
    FileImageDelegate delegate(folder.path / "textures");
    const fs::path url = folder.path / "Chair.scn";
    ASSERT_NO_FATAL_FAILURE(fixtures::writeFixture(fixture, url, url, delegate));

    const ScenePtr read = SceneSource::read(url);
    const auto wood = read->nodeWithName("Chair")->geometry()->materials().at(0);
    EXPECT_EQ(wood->normal()->contents(), Value(URL::fileURL(folder.path / "textures/image1.png")));
    EXPECT_TRUE(fs::exists(folder.path / "textures/image1.png"));
    EXPECT_EQ(wood->diffuse()->contents(), Value(WriterScene::woodReference));
    // Apart from that reference the archive is the scene's: with the reference put in place, it encodes the same.
    fixture.wood->normal()->setContents(Value(URL::fileURL(folder.path / "textures/image1.png")));
    EXPECT_EQ(SceneArchive::encode(*read), SceneArchive::encode(*fixture.scene));

    ReportLog plain;
    ASSERT_TRUE(SceneWriters::standard()->writerFor(url)->write(*fixture.scene, folder.path / "Plain.scn", nullptr,
                                                                plain.handler()));
    EXPECT_TRUE(plain.succeeded());
}

TEST(SCNWriter, WithoutADelegateBitmapsStayInTheArchive) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    const fs::path url = folder.path / "Chair.scn";
    ReportLog log;
    ASSERT_TRUE(SceneWriters::standard()->writerFor(url)->write(*fixture.scene, url, nullptr, log.handler()));
    const auto normal = SceneSource::read(url)->nodeWithName("Chair")->geometry()->materials().at(0)->normal();
    ASSERT_TRUE(normal->contents().bitmap());
    EXPECT_EQ(normal->contents().bitmap()->width(), 2);
}

} // namespace
} // namespace platform::scene
