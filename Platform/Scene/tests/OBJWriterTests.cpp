// The OBJ writer: the fixture scene read back by Assimp (through the scene importer), its names, its map
// references, and what a failed or stopped write leaves behind.
#include <gtest/gtest.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Scene/Files/OBJWriter.h"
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

bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(OBJWriter, AssimpReadsTheSceneBackWithItsMaterialsAndMaps) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    FileImageDelegate delegate(folder.path / "textures");
    const fs::path url = folder.path / "Chair.obj";
    ASSERT_NO_FATAL_FAILURE(fixtures::writeFixture(fixture, folder.path / "Chair.OBJ", url, delegate));

    const ScenePtr read = SceneSource::read(url);
    const NodePtr chair = read->nodeWithName("Chair");
    const NodePtr seat = read->nodeWithName("Seat");
    ASSERT_TRUE(chair && seat);
    ASSERT_TRUE(chair->geometry() && seat->geometry());
    EXPECT_EQ(chair->geometry()->elements().size(), 2u);
    EXPECT_EQ(chair->geometry()->sources(GeometrySourceSemantic::vertex)[0]->vectorCount(), 8);
    // World transforms are baked: the seat lies at the chair's place plus its own.
    const auto box = seat->geometry()->boundingBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min, (Vector3{2, 3, 0}));
    EXPECT_EQ(box->max, (Vector3{3, 4, 0}));

    const auto materials = chair->geometry()->materials();
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0]->name(), "Wood");
    EXPECT_EQ(materials[0]->diffuse()->contents(), Value(URL::fileURL(folder.path / WriterScene::woodFile)));
    EXPECT_EQ(materials[0]->normal()->contents(), Value(URL::fileURL(folder.path / "textures" / "image1.png")));
    EXPECT_NEAR(*materials[0]->roughness()->contents().number(), 0.25, 1e-6);
    EXPECT_EQ(materials[1]->name(), "Metal");
    const Color* kd = materials[1]->diffuse()->contents().color();
    ASSERT_TRUE(kd);
    EXPECT_NEAR(kd->components()[1], 0.25, 1e-6);
    EXPECT_NEAR(*materials[1]->metalness()->contents().number(), 1, 1e-6);
    EXPECT_EQ(seat->geometry()->firstMaterial()->name(), "Metal");
    // Texture coordinates come back as they were (v down in the scene graph).
    const auto& uv = *chair->geometry()->sources(GeometrySourceSemantic::texcoord)[0];
    EXPECT_EQ(uv.vectorCount(), 8);
}

TEST(OBJWriter, ReferencesNamesAndKeywords) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    // Names that would break the file: blanks, a comment sign, a line break, and two materials of one name.
    fixture.chair->setName(std::string("My Chair"));
    fixture.seat->setName(std::string("My#Chair"));
    fixture.metal->setName(std::string("Wood"));
    fixture.metal->ambientOcclusion()->setContents(Value(URL::fileURL(folder.path / "ao map.png")));
    fixture.wood->displacement()->setContents(Value(std::string(" ./Chair_textures/height\n.png")));
    const fs::path url = folder.path / "My Chair.obj";
    ReportLog log;
    ASSERT_TRUE(OBJWriter().write(*fixture.scene, url, nullptr, log.handler())) << log.errors();
    EXPECT_EQ(OBJWriter::materialLibraryURL(url), folder.path / "My_Chair.mtl");
    const std::string obj = foundation::readFileText(url);
    const std::string mtl = foundation::readFileText(folder.path / "My_Chair.mtl");
    for (const char* line : {"mtllib My_Chair.mtl", "o My_Chair", "o My_Chair_2", "usemtl Wood", "usemtl Wood_2"})
        EXPECT_TRUE(hasLine(obj, line)) << line;
    const std::string ao = "map_Ka " + (folder.path / "ao map.png").string();
    for (const char* line : {"newmtl Wood", "newmtl Wood_2", "map_Kd ./Chair_textures/Wood_diffuse.png",
                             "disp ./Chair_textures/height_.png", "Pr 0.25", "Pm 1.0", "Kd 0.5 0.25 1.0", ao.c_str()})
        EXPECT_TRUE(hasLine(mtl, line)) << line;
    // Without a delegate the in-memory normal map has no file, so no reference.
    EXPECT_EQ(mtl.find("norm "), std::string::npos);
    EXPECT_EQ(obj.find("f 1/1/1 2/2/2 3/3/3"), obj.find("usemtl Wood\n") + 12);
}

TEST(OBJWriter, AFailedOrStoppedWriteLeavesThePreviousFiles) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    const fs::path url = folder.path / "Chair.obj";
    fixtures::writeText(url, "previous");
    // The library's place is taken by a folder: nothing can replace it.
    fs::create_directories(folder.path / "Chair.mtl" / "inside");
    ReportLog failed;
    EXPECT_FALSE(OBJWriter().write(*fixture.scene, url, nullptr, failed.handler()));
    ASSERT_FALSE(failed.errors().empty());
    EXPECT_EQ(foundation::readFileText(url), "previous");
    fs::remove_all(folder.path / "Chair.mtl");

    ReportLog stopped;
    stopped.stopProgress = 0.5f;
    EXPECT_FALSE(OBJWriter().write(*fixture.scene, url, nullptr, stopped.handler()));
    EXPECT_TRUE(stopped.errors().empty());
    EXPECT_EQ(stopped.reports.back().first, 0.5f);
    EXPECT_EQ(foundation::readFileText(url), "previous");
    EXPECT_FALSE(fs::exists(folder.path / "Chair.mtl"));
    std::size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(folder.path))
        leftovers += entry.path().extension() == ".tmp";
    EXPECT_EQ(leftovers, 0u);
}

} // namespace
} // namespace platform::scene
