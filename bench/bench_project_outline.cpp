// The project outline's rows for a scene of 10,000 named nodes (100 groups of 100): building them through the tree
// controller, and a search over them.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace {

// Each group counts as a node itself: 100 groups with 99 children each make 100 * (1 + 99) =
// 10,000 named nodes.
surfkit::PBRProjectScenePtr largeScene() {
    auto preview = surfkit::PBRScene::make();
    auto root = surfkit::currentRootNode(*preview);
    for (int group = 0; group < 100; ++group) {
        auto parent = platform::scene::Node::make("Group " + std::to_string(group));
        // Numbers step by 100 a group, so names stay unique but every hundredth is left out: group
        // 0 ends at Node 98 and group 1 starts at Node 100.
        for (int child = 0; child < 99; ++child)
            parent->addChildNode(platform::scene::Node::make("Node " + std::to_string(group * 100 + child)));
        root->addChildNode(parent);
    }
    auto scene =
        std::make_shared<surfkit::PBRProjectScene>(std::filesystem::path("/tmp/large.gltf"), preview, "large", nullptr);
    scene->setLoaded(true);
    return scene;
}

void BM_BuildRows(benchmark::State& state) {
    auto scene = largeScene();
    for (auto _ : state) {
        // A fresh controller each pass, so its construction and destruction are timed too; the
        // scene is built once, outside the loop.
        lumatex::ProjectViewController outline;
        outline.addGroups();
        outline.insertProjectScenes({scene});
        benchmark::DoNotOptimize(outline.treeControllerObject()->nodeAt({1, 0, 99}));
    }
}
BENCHMARK(BM_BuildRows)->Unit(benchmark::kMillisecond);

void BM_SearchRows(benchmark::State& state) {
    auto scene = largeScene();
    lumatex::ProjectViewController outline;
    outline.addGroups();
    outline.insertProjectScenes({scene});
    for (auto _ : state) {
        // Case aside, 110 names begin with this text: Node 42, Node 420 to 429, and Node 4200 to
        // 4298.
        outline.search(QStringLiteral("node 42"));
        benchmark::DoNotOptimize(outline.searchOperation()->searchResult().size());
    }
}
BENCHMARK(BM_SearchRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
