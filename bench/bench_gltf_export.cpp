// The glTF exporter on a box whose material holds every exported map at 4096 x 4096: build, encode and write of
// each file form (the maps are already in the material, so no map is rendered and no texture file of the image
// step is written).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "Platform/Foundation/UUID.h"
#include "Platform/Scene/Scene.h"
#include "SurfkitCore/Export/GLTFExporter.h"
#include "bench/BenchSupport.h"

namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
using surfkit::PBRDocumentFileType;

constexpr int mapSize = 4096;

scn::ScenePtr boxScene() {
    auto scene = scn::Scene::make();
    std::vector<float> positions, normals, coordinates;
    std::vector<std::uint32_t> indices;
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2;
        const float side = face % 2 ? 1.0f : -1.0f;
        const auto base = static_cast<std::uint32_t>(positions.size() / 3);
        for (int corner = 0; corner < 4; ++corner) {
            float p[3];
            p[axis] = side;
            p[(axis + 1) % 3] = corner & 1 ? 1.0f : -1.0f;
            p[(axis + 2) % 3] = corner & 2 ? 1.0f : -1.0f;
            positions.insert(positions.end(), p, p + 3);
            float n[3] = {0, 0, 0};
            n[axis] = side;
            normals.insert(normals.end(), n, n + 3);
            coordinates.push_back(corner & 1 ? 1.0f : 0.0f);
            coordinates.push_back(corner & 2 ? 1.0f : 0.0f);
        }
        for (std::uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u})
            indices.push_back(base + i);
    }
    auto geometry =
        scn::Geometry::make({scn::GeometrySource::fromFloats(positions, 3, scn::GeometrySourceSemantic::vertex),
                             scn::GeometrySource::fromFloats(normals, 3, scn::GeometrySourceSemantic::normal),
                             scn::GeometrySource::fromFloats(coordinates, 2, scn::GeometrySourceSemantic::texcoord)},
                            {scn::GeometryElement::triangles(indices)});
    auto material = scn::Material::make();
    material->setName("Box");
    const auto map = bench::syntheticPhoto(mapSize, mapSize);
    for (const auto& property : {material->diffuse(), material->normal(), material->roughness(), material->metalness(),
                                 material->ambientOcclusion(), material->emission(), material->clearCoat(),
                                 material->clearCoatRoughness(), material->clearCoatNormal()})
        property->setContents(map);
    geometry->setMaterials({material});
    scene->rootNode()->addChildNode(scn::Node::make(geometry, "Box"));
    return scene;
}

void exportBox(benchmark::State& state, PBRDocumentFileType type, const char* extension) {
    const fs::path folder =
        fs::temp_directory_path() / ("lumatex-bench-gltf-" + platform::foundation::UUID().uuidString());
    fs::create_directories(folder);
    const auto scene = boxScene();
    surfkit::ExportInfo info({}, folder / (std::string("Box.") + extension), nullptr, nullptr, nullptr, type);
    const bench::Meter meter;
    for (auto _ : state) {
        surfkit::GLTFExporter exporter(scene, scene->rootNode(), info, std::nullopt);
        if (!exporter.write(nullptr, {})) state.SkipWithError("the export failed");
    }
    meter.report(state, mapSize, mapSize);
    fs::remove_all(folder);
}

BENCHMARK_CAPTURE(exportBox, glb, PBRDocumentFileType::glTFBinary, "glb")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(exportBox, embedded, PBRDocumentFileType::glTFEmbedded, "gltf")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(exportBox, separate, PBRDocumentFileType::glTFPlusBin, "gltf")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
