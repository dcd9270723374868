// The COLLADA writer: the fixture scene read back by Assimp (through the scene importer) and checked as XML with
// pugixml (the 1.4.1 frame, every reference resolving, every image a file URI of an existing file), names that would
// break the document, and what a failed write leaves behind.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <set>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Scene/Files/DAEWriter.h"
#include "Platform/Scene/Files/SceneSource.h"
#include "Platform/Scene/Files/SceneWriters.h"
#include "Platform/Scene/URL.h"
#include "Platform/Scene/tests/SceneWriteFixture.h"

namespace platform::scene {
namespace {

namespace fs = std::filesystem;
using fixtures::FileImageDelegate;
using fixtures::ReportLog;
using fixtures::TempFolder;
using fixtures::WriterScene;

// Parses the document and checks what every COLLADA reader relies on: ids unique and NCNames, every "#id"
// reference, sampler source and surface init_from naming an element of the document. Returns the file of each image.
std::map<std::string, fs::path> checkedDocument(const fs::path& file, pugi::xml_document& doc) {
    const auto parsed = doc.load_file(file.c_str());
    EXPECT_TRUE(parsed) << parsed.description();
    std::set<std::string> ids;
    std::vector<std::string> references;
    for (const auto& found : doc.select_nodes("//*[@id]")) {
        const std::string id = found.node().attribute("id").value();
        EXPECT_TRUE(ids.insert(id).second) << "duplicate id " << id;
        EXPECT_FALSE(id.empty() || (id[0] >= '0' && id[0] <= '9') || id.find_first_of(" <>&\"#") != std::string::npos)
            << id;
    }
    for (const char* query : {"//@url", "//@source", "//@target"})
        for (const auto& found : doc.select_nodes(query)) {
            const std::string value = found.attribute().value();
            EXPECT_EQ(value.rfind('#', 0), 0u) << value;
            references.push_back(value.substr(1));
        }
    for (const auto& found : doc.select_nodes("//surface/init_from"))
        references.push_back(found.node().text().get());
    for (const auto& reference : references)
        EXPECT_TRUE(ids.count(reference)) << "dangling reference " << reference;
    // Samplers are the profile's newparams.
    for (const auto& found : doc.select_nodes("//texture")) {
        const std::string sampler = found.node().attribute("texture").value();
        EXPECT_TRUE(doc.select_node(("//newparam[@sid='" + sampler + "']/sampler2D").c_str())) << sampler;
    }
    std::map<std::string, fs::path> images;
    for (const auto& found : doc.select_nodes("//library_images/image")) {
        const std::string uri = found.node().child_value("init_from");
        EXPECT_EQ(uri.rfind("file:///", 0), 0u) << uri;
        images[found.node().attribute("id").value()] = URL(uri).path();
    }
    return images;
}

TEST(DAEWriter, TheSceneReadsBackAsCOLLADA141) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    FileImageDelegate delegate(folder.path / "textures");
    const fs::path url = folder.path / "Chair.dae";
    ASSERT_NO_FATAL_FAILURE(fixtures::writeFixture(fixture, folder.path / "x.Dae", url, delegate));

    pugi::xml_document doc;
    const auto images = checkedDocument(url, doc);
    EXPECT_EQ(foundation::readFileText(url).rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA ", 0), 0u);
    const auto root = doc.child("COLLADA");
    EXPECT_STREQ(root.attribute("version").value(), "1.4.1");
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.collada.org/2005/11/COLLADASchema");
    EXPECT_STREQ(root.child("asset").child("unit").attribute("meter").value(), "1");
    EXPECT_STREQ(root.child("asset").child_value("up_axis"), "Y_UP");
    // Both maps that have files are images: the relative diffuse reference made absolute, the delegate's file.
    std::set<fs::path> files;
    for (const auto& [id, file] : images) {
        EXPECT_TRUE(fs::exists(file)) << file;
        files.insert(file);
    }
    EXPECT_EQ(files, (std::set<fs::path>{folder.path / WriterScene::woodFile, folder.path / "textures/image1.png"}));
    EXPECT_EQ(doc.select_nodes("//geometry[@name='Chair']/mesh/triangles").size(), 2u);
    EXPECT_STREQ(doc.select_node("//camera[@name='Front']//perspective/yfov").node().child_value(), "45.0");
    EXPECT_STREQ(doc.select_node("//camera[@name='Top']//orthographic/ymag").node().child_value(), "3.0");
    EXPECT_TRUE(doc.select_node("//effect[@name='Wood']//diffuse/texture"));
    EXPECT_TRUE(doc.select_node("//effect[@name='Wood']//bump/texture"));
    EXPECT_STREQ(doc.select_node("//effect[@name='Metal']//diffuse/color").node().child_value(), "0.5 0.25 1.0 1.0");

    const ScenePtr read = SceneSource::read(url);
    const NodePtr chair = read->nodeWithName("Chair");
    const NodePtr seat = read->nodeWithName("Seat");
    ASSERT_TRUE(chair && seat);
    EXPECT_EQ(seat->parent(), chair);
    EXPECT_EQ(seat->worldTransform().transformPoint({0, 0, 0}), (Vector3{2, 3, 0}));
    ASSERT_TRUE(chair->geometry());
    EXPECT_EQ(chair->geometry()->elements().size(), 2u);
    const auto materials = chair->geometry()->materials();
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0]->name(), "Wood");
    EXPECT_EQ(materials[1]->name(), "Metal");
    ASSERT_TRUE(read->nodeWithName("Front") && read->nodeWithName("Top"));
    // Assimp reads no orthographic COLLADA cameras and guesses a field of view without an aspect ratio: the
    // optics are checked in the XML above.
    EXPECT_TRUE(read->nodeWithName("Front")->camera());
}

TEST(DAEWriter, NamesAndPathsThatWouldBreakTheDocument) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    fixture.chair->setName(std::string("1 <Chair> & \"Co\""));
    fixture.seat->setName(std::string("1 <Chair> & \"Co\""));
    fixture.metal->setName(std::string("Wood"));
    const fs::path odd = folder.path / "maps & <more>" / "h\xc3\xb6he #1%.png";
    fixtures::writeFile(odd, fixtures::tinyPNG());
    fixture.metal->diffuse()->setContents(Value(odd.string()));
    const fs::path url = folder.path / "Chair.dae";
    ReportLog log;
    ASSERT_TRUE(DAEWriter().write(*fixture.scene, url, nullptr, log.handler())) << log.errors();
    pugi::xml_document doc;
    const auto images = checkedDocument(url, doc);
    std::set<fs::path> files;
    for (const auto& [id, file] : images)
        files.insert(file);
    EXPECT_TRUE(files.count(odd));
    EXPECT_EQ(doc.select_nodes("//node[@name='_1__Chair_____Co_']").size(), 2u);
    EXPECT_EQ(doc.select_nodes("//material[@name='Wood']").size(), 2u);
    EXPECT_TRUE(SceneSource::read(url)->rootNode());
}

TEST(DAEWriter, AFailedWriteLeavesThePreviousFile) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    ReportLog log;
    EXPECT_FALSE(DAEWriter().write(*fixture.scene, folder.path / "missing" / "Chair.dae", nullptr, log.handler()));
    EXPECT_FALSE(log.errors().empty());
    EXPECT_FALSE(fs::exists(folder.path / "missing"));
}

} // namespace
} // namespace platform::scene
