// Exports copy node trees on their own thread while the main thread keeps editing the live materials. The copy
// must never see an edit half made: the main thread changes contents and intensity of a slot together under the
// transaction lock, and every copied material must show a matching pair.
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/Scene.h"
#include "Platform/Scene/Transaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace platform::scene;

namespace {

GeometryPtr quad(const MaterialPtr& material) {
    auto positions = GeometrySource::fromFloats({0, 0, 0, 1, 0, 0, 1, 1, 0}, 3, GeometrySourceSemantic::vertex);
    GeometryPtr g = Geometry::make({positions}, {GeometryElement::triangles({0, 1, 2})});
    g->setMaterials({material});
    return g;
}

bool consistent(const MaterialPtr& m) {
    const std::string* text = m->diffuse()->contents().text();
    if (!text) return m->diffuse()->intensity() == 1.0; // not edited yet
    return std::stod(*text) == m->diffuse()->intensity();
}

} // namespace

TEST(SceneConcurrency, ExportsCopyUnderTheLockWhileTheMainThreadEdits) {
    const ScenePtr scene = Scene::make();
    std::vector<MaterialPtr> materials;
    for (int i = 0; i < 8; ++i) {
        materials.push_back(Material::make());
        scene->rootNode()->addChildNode(Node::make(quad(materials.back()), "part" + std::to_string(i)));
    }

    std::atomic<bool> done{false};
    std::atomic<int> copies{0}, torn{0};
    std::thread exporter([&] {
        while (!done.load() || copies.load() < 20) {
            NodePtr copy;
            {
                TransactionLock lock;
                copy = scene->rootNode()->deepCopy({"ignored"});
            }
            // The copy is private to this thread now: no lock needed to read it.
            copy->enumerateHierarchy([&](const NodePtr& n) {
                if (n->name() == "ignored") ++torn;
                if (const GeometryPtr g = n->geometry()) {
                    for (const MaterialPtr& m : g->materials()) {
                        if (!consistent(m)) ++torn;
                    }
                }
                return true;
            });
            ++copies;
        }
    });

    for (int round = 1; round <= 2000; ++round) {
        const MaterialPtr& m = materials[static_cast<std::size_t>(round) % materials.size()];
        {
            TransactionLock lock;
            m->setValue(std::to_string(round) + ".0", "diffuse.contents");
            m->setValue(static_cast<double>(round), "diffuse.intensity");
        }
        m->setValue(round % 3, "blendMode");
        if (round % 50 == 0) {
            const NodePtr extra = Node::make(quad(m), "ignored");
            scene->rootNode()->addChildNode(extra);
            extra->removeFromParentNode();
        }
    }
    done = true;
    exporter.join();
    EXPECT_GE(copies.load(), 20);
    EXPECT_EQ(torn.load(), 0);
}
