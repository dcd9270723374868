// The scene the scene-writer tests write: a "Chair" node with a two-element geometry drawn with two materials, a
// "Seat" child with a geometry of its own, a perspective and an orthographic camera, and maps of every kind (a
// relative path text as the exporters set it, an in-memory bitmap, colours and numbers). The delegate writes each
// bitmap it is handed as a PNG into the textures folder and counts its calls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Scene/Files/SceneExportDelegate.h"
#include "Platform/Scene/Files/SceneWriter.h"
#include "Platform/Scene/Files/SceneWriters.h"
#include "Platform/Scene/Scene.h"
#include "Platform/Scene/tests/SceneFileFixtures.h"

namespace fixtures {

namespace scn = platform::scene;

class FileImageDelegate : public scn::SceneExportDelegate {
public:
    explicit FileImageDelegate(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::optional<std::filesystem::path> writeImage(const platform::imaging::BitmapPtr& image,
                                                    const scn::MaterialPropertyPtr&,
                                                    const std::filesystem::path& sceneDocumentURL) override {
        ++calls;
        scenes.push_back(sceneDocumentURL);
        std::filesystem::create_directories(folder_);
        const auto file = folder_ / ("image" + std::to_string(calls) + ".png");
        platform::foundation::writeFileAtomically(file, platform::imaging::encodePNG(*image));
        return file;
    }

    int calls = 0;
    std::vector<std::filesystem::path> scenes;

private:
    std::filesystem::path folder_;
};

// A quad in the xy plane of side 1 at z, two triangles, normals +z, uvs with v down.
inline void appendQuad(std::vector<float>& p, std::vector<float>& n, std::vector<float>& uv,
                       std::vector<std::uint32_t>& indices, float z) {
    const auto base = static_cast<std::uint32_t>(p.size() / 3);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        p.insert(p.end(), {c[0], c[1], z});
        n.insert(n.end(), {0, 0, 1});
        uv.insert(uv.end(), {c[0], 1 - c[1]});
    }
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

struct WriterScene {
    scn::ScenePtr scene = scn::Scene::make();
    scn::NodePtr chair, seat, front, top;
    scn::MaterialPtr wood, metal;
    platform::imaging::BitmapPtr bitmap;
    // The relative reference the wood's diffuse map holds, and the file it names below the scene's folder.
    static constexpr const char* woodReference = " ./Chair_textures/Wood_diffuse.png";
    static constexpr const char* woodFile = "Chair_textures/Wood_diffuse.png";

    explicit WriterScene(const std::filesystem::path& folder) {
        writeFile(folder / woodFile, tinyPNG(90));
        auto filled = platform::imaging::Bitmap::allocate(2, 2, 3, platform::imaging::ComponentType::UInt8,
                                                          platform::imaging::ColorModel::sRGB);
        std::memset(filled->mutableData(), 200, filled->byteCount());
        bitmap = filled;

        wood = scn::Material::make();
        wood->setName(std::string("Wood"));
        wood->diffuse()->setContents(scn::Value(woodReference));
        wood->normal()->setContents(scn::Value(bitmap));
        wood->roughness()->setContents(scn::Value(0.25));
        metal = scn::Material::make();
        metal->setName(std::string("Metal"));
        metal->diffuse()->setContents(scn::Value(scn::Color::sRGB(0.5, 0.25, 1.0)));
        metal->metalness()->setContents(scn::Value(1.0));
        metal->emission()->setContents(scn::Value(scn::Color::sRGB(0.0, 0.0, 0.0)));

        std::vector<float> p, n, uv;
        std::vector<std::uint32_t> first, second;
        appendQuad(p, n, uv, first, 0);
        appendQuad(p, n, uv, second, 1);
        auto geometry = scn::Geometry::make(
            {scn::GeometrySource::fromFloats(p, 3, scn::GeometrySourceSemantic::vertex),
             scn::GeometrySource::fromFloats(n, 3, scn::GeometrySourceSemantic::normal),
             scn::GeometrySource::fromFloats(uv, 2, scn::GeometrySourceSemantic::texcoord)},
            {scn::GeometryElement::triangles(first, true), scn::GeometryElement::triangles(second)});
        geometry->setMaterials({wood, metal});
        chair = scn::Node::make(geometry, std::string("Chair"));
        chair->setPosition({2, 0, 0});

        std::vector<float> sp, sn, suv;
        std::vector<std::uint32_t> seatIndices;
        appendQuad(sp, sn, suv, seatIndices, 0);
        auto seatGeometry =
            scn::Geometry::make({scn::GeometrySource::fromFloats(sp, 3, scn::GeometrySourceSemantic::vertex),
                                 scn::GeometrySource::fromFloats(sn, 3, scn::GeometrySourceSemantic::normal),
                                 scn::GeometrySource::fromFloats(suv, 2, scn::GeometrySourceSemantic::texcoord)},
                                {scn::GeometryElement::triangles(seatIndices)});
        seatGeometry->setMaterials({metal});
        seat = scn::Node::make(seatGeometry, std::string("Seat"));
        seat->setPosition({0, 3, 0});
        chair->addChildNode(seat);

        auto perspective = std::make_shared<scn::Camera>();
        perspective->fieldOfView = 45;
        perspective->zNear = 0.1;
        perspective->zFar = 50;
        front = scn::Node::make(std::string("Front"));
        front->setCamera(perspective);
        front->setPosition({0, 1, 5});
        auto orthographic = std::make_shared<scn::Camera>();
        orthographic->usesOrthographicProjection = true;
        orthographic->orthographicScale = 3;
        top = scn::Node::make(std::string("Top"));
        top->setCamera(orthographic);
        top->setTransform(scn::Transform::rotation(-1.5707963267948966, 1, 0, 0) *
                          scn::Transform::translation(0, 10, 0));

        scene->rootNode()->addChildNode(chair);
        scene->rootNode()->addChildNode(front);
        scene->rootNode()->addChildNode(top);
    }
};

struct ReportLog;

// Writes the fixture to url through the standard writer found for lookup (a spelling of url's extension), with the
// delegate: the write must succeed with one report of 1.0 and hand the delegate its one bitmap.
inline void writeFixture(const WriterScene& fixture, const std::filesystem::path& lookup,
                         const std::filesystem::path& url, FileImageDelegate& delegate);

// Every report of one write: progress and whether it carried an error.
struct ReportLog {
    std::vector<std::pair<float, std::string>> reports;
    bool stopAt = false;
    float stopProgress = 2;
    scn::SceneWriteProgressHandler handler() {
        return [this](float progress, const platform::foundation::Error* error, bool& stop) {
            reports.emplace_back(progress, error ? error->errorDescription() + " " + error->failureReason() : "");
            if (progress >= stopProgress) stop = true;
        };
    }
    // Exactly one 1.0, the last report, and no errors.
    bool succeeded() const {
        int ones = 0;
        for (const auto& [progress, error] : reports) {
            if (!error.empty()) return false;
            if (progress == 1.0f) ++ones;
        }
        return ones == 1 && !reports.empty() && reports.back().first == 1.0f;
    }
    std::string errors() const {
        std::string all;
        for (const auto& [progress, error] : reports)
            if (!error.empty()) all += error + "\n";
        return all;
    }
};

inline void writeFixture(const WriterScene& fixture, const std::filesystem::path& lookup,
                         const std::filesystem::path& url, FileImageDelegate& delegate) {
    ReportLog log;
    const auto writer = scn::SceneWriters::standard()->writerFor(lookup);
    ASSERT_TRUE(writer) << lookup;
    ASSERT_TRUE(writer->write(*fixture.scene, url, &delegate, log.handler())) << log.errors();
    EXPECT_TRUE(log.succeeded()) << log.errors();
    EXPECT_EQ(delegate.calls, 1) << "one in-memory image";
    EXPECT_EQ(delegate.scenes, std::vector<std::filesystem::path>{url});
}

} // namespace fixtures
