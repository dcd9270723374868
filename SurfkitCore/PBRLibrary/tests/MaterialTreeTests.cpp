#include "SurfkitCore/PBRLibrary/MaterialTree.h"

#include <gtest/gtest.h>

#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"

using namespace surfkit;
using platform::scene::Geometry;
using platform::scene::Material;
using platform::scene::MaterialPtr;
using platform::scene::Node;
using platform::scene::NodePtr;
using platform::scene::Transaction;
using platform::scene::Value;
using Materials = std::vector<MaterialPtr>;
using Nodes = std::vector<NodePtr>;

namespace {

MaterialPtr material(std::optional<std::string> name) {
    MaterialPtr made = Material::make();
    made->setName(std::move(name));
    return made;
}

NodePtr meshNode(const std::string& name, Materials materials, const NodePtr& parent) {
    NodePtr node = Node::make(Geometry::make({}, {}), name);
    node->geometry()->setMaterials(std::move(materials));
    if (parent) parent->addChildNode(node);
    return node;
}

// A root with two meshes that each have their own copy of "Oak" and a third with an unnamed material.
struct CopiedModel {
    NodePtr root = Node::make(std::string("root"));
    MaterialPtr oakA = material("Oak"), oakB = material("Oak"), unnamed = material(std::nullopt);
    NodePtr a = meshNode("a", {oakA}, root);
    NodePtr b = meshNode("b", {oakB}, root);
    NodePtr c = meshNode("c", {unnamed}, root);
};

// Two meshes sharing one "Steel" material object, the first under a grid node that has its own material.
struct SharedModel {
    NodePtr root = Node::make(std::string("root"));
    MaterialPtr steel = material("Steel");
    NodePtr grid = meshNode(MaterialTree::gridNodeName, {material("Grid")}, root);
    NodePtr first = meshNode("first", {steel}, grid);
    NodePtr second = meshNode("second", {steel}, root);
};

} // namespace

TEST(MaterialTree, GroupsCopiesByNameAndNamesUnnamedMaterialsInPlace) {
    CopiedModel model;
    MaterialTree tree(model.root);
    EXPECT_EQ(tree.materialNames(), (std::vector<std::string>{"<untitled_material_0>", "Oak"}));
    EXPECT_EQ(model.unnamed->name(), "<untitled_material_0>");
    EXPECT_EQ(tree.state(), MaterialTree::TreeState::dirty);

    auto oak = tree.childFor("Oak");
    ASSERT_TRUE(oak);
    EXPECT_EQ(oak->material(), model.oakA) << "the first material filed represents the group";
    EXPECT_EQ(oak->nodes(), (Nodes{model.a, model.b}));
    EXPECT_FALSE(oak->useSameMaterial());
    EXPECT_EQ(tree.childFor(model.oakB), oak);
    EXPECT_TRUE(tree.contains(model.oakB, model.a));
    EXPECT_FALSE(tree.contains(model.oakA, model.c));

    // A node's own material is left out: what comes back are the copies to change along with it.
    EXPECT_EQ(tree.materials(model.a), (Materials{model.oakB}));
    EXPECT_EQ(oak->allMaterials(model.oakB), (Materials{model.oakA, model.oakB}));
    EXPECT_EQ(tree.materials(std::vector<std::string>{"Oak", "Pine"}), (Materials{model.oakA}));
    EXPECT_TRUE(tree.materials(std::vector<std::string>{}).empty());
    EXPECT_EQ(tree.childFor(material(std::nullopt)), nullptr);
}

TEST(MaterialTree, SharedMaterialIsOneGroupAndTheGridsOwnMaterialsAreLeftOut) {
    SharedModel model;
    // A geometry that lists the material twice, and a second walk over a node, must not list the node twice.
    model.second->geometry()->setMaterials({model.steel, model.steel});
    MaterialTree tree(model.root);
    EXPECT_EQ(tree.materialNames(), std::vector<std::string>{"Steel"});
    auto steel = tree.childFor("Steel");
    EXPECT_EQ(steel->nodes(), (Nodes{model.first, model.second}));
    EXPECT_TRUE(steel->useSameMaterial());

    MaterialPtr stranger = material("Steel");
    EXPECT_EQ(steel->allMaterials(stranger), Materials{stranger}) << "a shared group answers the argument itself";
    EXPECT_EQ(tree.materials(model.second), Materials{model.steel});
    EXPECT_TRUE(tree.materials(model.grid).empty());
}

TEST(MaterialTree, EmptyOrMaterialLessNodesGiveAnInitializedTree) {
    NodePtr root = Node::make(std::string("root"));
    root->addChildNode(Node::make(std::string("empty")));
    MaterialTree tree(root);
    EXPECT_TRUE(tree.childNodes().empty());
    EXPECT_EQ(tree.state(), MaterialTree::TreeState::initialized);
    MaterialTree none(nullptr);
    EXPECT_EQ(none.state(), MaterialTree::TreeState::initialized);
}

TEST(MaterialTree, SharingIsWorkedOutAgainOnlyAfterNodesWereAdded) {
    SharedModel model;
    MaterialTree tree(model.root);
    auto steel = tree.childFor("Steel");
    NodePtr copy = meshNode("copy", {material("Steel")}, model.root);
    steel->addNode(copy);
    steel->addNode(copy);
    EXPECT_EQ(steel->nodes().size(), 3u);
    EXPECT_TRUE(steel->useSameMaterial()) << "stale until checked";
    EXPECT_FALSE(steel->nodesShareMaterial());
    steel->checkForSharedMaterials();
    EXPECT_FALSE(steel->useSameMaterial());
}

TEST(MaterialTree, ItemPathsAndIdentity) {
    auto item = std::make_shared<MaterialNodesItem>(material(std::nullopt), Nodes{});
    EXPECT_EQ(item->path(), "Material");
    EXPECT_EQ(item->pathForNode(Node::make()), "<untitled_node>@Material");
    EXPECT_EQ(item->pathForNode(Node::make(std::string("lamp"))), "lamp");
    MaterialNodesItem other(item->material(), Nodes{});
    EXPECT_FALSE(*item == other) << "items are told apart by identifier, not by content";
    EXPECT_EQ(item->identifier().size(), 36u);
    EXPECT_EQ(item->identifier(), [&] {
        std::string upper = item->identifier();
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return upper;
    }());
}

TEST(MaterialTree, SyncContentsReachesEveryLikeNamedMaterialInOneTransaction) {
    CopiedModel model;
    MaterialTree tree(model.root);
    tree.syncContents(Value(0.4), "roughness.contents", model.oakB);
    EXPECT_EQ(model.oakA->roughness()->contents(), Value(0.4));
    EXPECT_EQ(model.oakB->roughness()->contents(), Value(0.4));
    EXPECT_NE(model.unnamed->roughness()->contents(), Value(0.4));

    tree.syncContents(Value("self.png"), "illumination.contents", model.oakA);
    EXPECT_EQ(model.oakB->selfIllumination()->contents(), Value("self.png"));
    tree.syncContents(Value(), "occlusion", model.oakA);
    EXPECT_TRUE(model.oakB->ambientOcclusion()->contents().isNone()) << "none clears the contents";

    // Names no property, or a material the tree does not hold: nothing changes, and the transaction is closed.
    tree.syncContents(Value(0.9), "lighting", model.oakA);
    tree.syncContents(Value(0.9), "roughness.contents", material("Pine"));
    EXPECT_EQ(model.oakA->roughness()->contents(), Value(0.4));
    EXPECT_EQ(Transaction::depth(), 0);
}

TEST(MaterialTree, SyncValueWritesTheStoredTextIntoEveryLikeNamedMaterial) {
    CopiedModel model;
    MaterialTree tree(model.root);
    tree.syncValue("0.25", "roughness.contents", model.oakB, nullptr);
    EXPECT_EQ(model.oakA->roughness()->contents().number(), 0.25);
    EXPECT_EQ(model.oakB->roughness()->contents().number(), 0.25);
    EXPECT_NE(model.unnamed->roughness()->contents().number(), 0.25);
    tree.syncValue("1", "isDoubleSided", model.oakA, nullptr);
    EXPECT_TRUE(model.oakB->isDoubleSided());
    tree.syncValue("1", "isDoubleSided", material("Pine"), nullptr);
    EXPECT_EQ(Transaction::depth(), 0);
}

TEST(MaterialTree, UpdateTargetsFollowTheGroup) {
    {
        SCOPED_TRACE("copies: every like-named material on the group's nodes");
        CopiedModel model;
        MaterialTree tree(model.root);
        auto targets = tree.updateTargets(model.oakA, model.b);
        ASSERT_EQ(targets.size(), 2u);
        EXPECT_EQ(targets[0].material, model.oakA);
        EXPECT_EQ(targets[0].node, model.a);
        EXPECT_EQ(targets[1].material, model.oakB);
        EXPECT_EQ(targets[1].node, model.b);
    }
    {
        SCOPED_TRACE("shared: once, through the first visible node; all nodes when all are hidden");
        SharedModel model;
        MaterialTree tree(model.root);
        model.first->setHidden(true);
        auto targets = tree.updateTargets(model.steel, model.first);
        ASSERT_EQ(targets.size(), 1u);
        EXPECT_EQ(targets[0].node, model.second);
        model.second->setHidden(true);
        EXPECT_EQ(tree.updateTargets(model.steel, model.first).size(), 2u);
    }
    {
        SCOPED_TRACE("no node, or a material of no group: the given material alone");
        CopiedModel model;
        MaterialTree tree(model.root);
        MaterialPtr pine = material("Pine");
        for (const auto& [target, node] : std::vector<std::pair<MaterialPtr, NodePtr>>{
                 {model.oakA, nullptr}, {pine, model.a}, {material(std::nullopt), model.a}}) {
            auto targets = tree.updateTargets(target, node);
            ASSERT_EQ(targets.size(), 1u);
            EXPECT_EQ(targets[0].material, target);
            EXPECT_EQ(targets[0].node, node);
        }
    }
}

TEST(MaterialTree, ClearingAndDestroyingRemoveTheBackupsOfItsMaterials) {
    auto& cache = MaterialCache::shared();
    CopiedModel copies;
    SharedModel shared;
    MaterialPtr outsider = material("Oak");
    for (const auto& live : {copies.oakA, copies.oakB, shared.steel, outsider})
        cache.configuration(live, "MaterialTreeTest@0@0", nullptr);
    {
        MaterialTree copiesTree(copies.root);
        copiesTree.clearCache();
        EXPECT_FALSE(cache.materialConfiguration(copies.oakA));
        EXPECT_FALSE(cache.materialConfiguration(copies.oakB));
        EXPECT_TRUE(cache.materialConfiguration(outsider)) << "backups are matched by material object, not name";

        MaterialTree sharedTree(shared.root);
        EXPECT_TRUE(cache.materialConfiguration(shared.steel));
    }
    EXPECT_FALSE(cache.materialConfiguration(shared.steel)) << "a tree clears its backups when it goes";
    cache.remove(outsider);
}
