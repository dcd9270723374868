// An export thread copies the scene under the transaction lock and asks the material cache for backups of the
// copies, while the main thread edits the live materials and makes and drops backups of them. Run under
// ThreadSanitizer this shows the cache and the scene lock are used without races, and the two locks in either
// order never deadlock.
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"

#include "Platform/Scene/Node.h"
#include "Platform/Scene/Scene.h"
#include "Platform/Scene/Transaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace surfkit;
using namespace platform::scene;

TEST(MaterialCacheConcurrency, ExportsCopyWhileTheMainThreadEditsAndBacksUp) {
    MaterialCache cache;
    const ScenePtr scene = Scene::make();
    std::vector<MaterialPtr> live;
    for (int i = 0; i < 6; ++i) {
        live.push_back(Material::make());
        live.back()->setName("m" + std::to_string(i));
        GeometryPtr g = Geometry::make({}, {});
        g->setMaterials({live.back()});
        scene->rootNode()->addChildNode(Node::make(g, "n" + std::to_string(i)));
    }

    std::atomic<bool> done{false};
    std::atomic<int> exports{0};
    std::thread exporter([&] {
        while (!done.load() || exports.load() < 10) {
            NodePtr copy;
            {
                TransactionLock lock;
                copy = scene->rootNode()->deepCopy();
                // Asking the cache while holding the scene lock, the order an export takes them in.
                for (const MaterialPtr& m : live)
                    cache.materialConfiguration(m);
            }
            int n = 0;
            copy->enumerateHierarchy([&](const NodePtr& node) {
                if (const GeometryPtr g = node->geometry()) {
                    cache.configuration(g->firstMaterial(), "EXPORT@" + std::to_string(n++), nullptr);
                }
                return true;
            });
            cache.removeMaterials("EXPORT");
            ++exports;
        }
    });

    for (int round = 0; round < 1500; ++round) {
        const MaterialPtr& m = live[static_cast<std::size_t>(round) % live.size()];
        m->setValue(static_cast<double>(round), "roughness.contents");
        m->setValue(round % 2 == 0, "isDoubleSided");
        const MaterialBackupPtr backup = cache.configuration(m, "DOC@0@" + std::to_string(round % 3), nullptr);
        backup->addConfiguration({"roughness.contents"});
        if (round % 100 == 99) cache.remove(m);
    }
    done = true;
    exporter.join();
    EXPECT_GE(exports.load(), 10);
    for (const auto& b : cache.contents())
        EXPECT_EQ(b->key().rfind("DOC@", 0), 0u);
}
