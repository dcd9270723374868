/*
 * Checks the helpers that copy node trees between scenes, fade nodes, swap materials and convert
 * angles and transforms. The copy tests build small named trees, run a copy with a start node or a
 * start name, and compare the names that arrive below the destination's root. Ignore rules prune
 * whole subtrees, and pointer comparisons tell shared geometry from copied geometry. The remaining
 * tests check end states directly after the call.
 */
#include "SurfkitCore/PBRConfiguration/SceneHelpers.h"

#include "Platform/Scene/Transaction.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace surfkit;
using namespace platform::scene;

namespace {

// Nested calls build a whole tree in one expression; children are attached in the order given,
// which the name comparisons rely on.
NodePtr named(const char* name, std::vector<NodePtr> children = {}) {
    NodePtr n = Node::make(std::string(name));
    for (const auto& c : children)
        n->addChildNode(c);
    return n;
}

// An unnamed node appears as "-", so it still counts in the comparison instead of vanishing from
// the list.
std::vector<std::string> rootChildren(const ScenePtr& scene) {
    std::vector<std::string> out;
    for (const auto& n : scene->rootNode()->childNodes())
        out.push_back(n->name().value_or("-"));
    return out;
}

// root ( LumatexRoot ( Model ( Body ( Wheel ), Lamp ) ) )
ScenePtr previewScene() {
    ScenePtr scene = Scene::make();
    scene->rootNode()->addChildNode(
        named("LumatexRoot", {named("Model", {named("Body", {named("Wheel")}), named("Lamp")})}));
    return scene;
}

} // namespace

// The parent decides what is copied. "Model" sits directly below "LumatexRoot", so its children
// "Body" and "Lamp" land at the new root, whereas "Body" sits one level deeper and arrives as
// itself.
TEST(SceneCopy, StartNodeUnderThePreviewRootCopiesItsChildren) {
    const ScenePtr source = previewScene();
    const NodePtr model = source->nodeWithName("Model");
    EXPECT_EQ(rootChildren(sceneCopy(model)), (std::vector<std::string>{"Body", "Lamp"}));
    // Deeper in the tree the start node itself is copied.
    EXPECT_EQ(rootChildren(sceneCopy(source->nodeWithName("Body"))), (std::vector<std::string>{"Body"}));
    // A start node without children is copied itself even under the preview root.
    const ScenePtr lone = Scene::make();
    lone->rootNode()->addChildNode(named("LumatexRoot", {named("Only")}));
    EXPECT_EQ(rootChildren(sceneCopy(lone->nodeWithName("Only"))), (std::vector<std::string>{"Only"}));
    // A start node without parent: its children.
    EXPECT_EQ(rootChildren(sceneCopy(named("Loose", {named("x"), named("y")}))), (std::vector<std::string>{"x", "y"}));
}

TEST(SceneCopy, ChoosingTheStartNodeByName) {
    const ScenePtr source = previewScene();
    // No name: the "LumatexRoot" node; its parent is the unnamed scene root, so it is copied itself.
    EXPECT_EQ(rootChildren(sceneCopy(*source, std::nullopt)), (std::vector<std::string>{"LumatexRoot"}));
    EXPECT_EQ(rootChildren(sceneCopy(*source, std::string("Model"))), (std::vector<std::string>{"Body", "Lamp"}));
    EXPECT_EQ(rootChildren(sceneCopy(*source, std::string("Wheel"))), (std::vector<std::string>{"Wheel"}));
    // An unknown name falls back to the same start as no name at all, so the copy is not empty.
    EXPECT_EQ(rootChildren(sceneCopy(*source, std::string("missing"))), (std::vector<std::string>{"LumatexRoot"}));
    // Without a "LumatexRoot" node the scene's root is the start.
    const ScenePtr plain = Scene::make();
    plain->rootNode()->addChildNode(named("a"));
    plain->rootNode()->addChildNode(named("b"));
    // The scene root has no parent, so its children are copied and no extra level appears.
    EXPECT_EQ(rootChildren(sceneCopy(*plain, std::nullopt)), (std::vector<std::string>{"a", "b"}));
}

TEST(SceneCopy, IgnoredNodesSharedGeometryAndRootName) {
    const ScenePtr source = previewScene();
    auto geometry = Geometry::make({}, {});
    source->nodeWithName("Body")->setGeometry(geometry);
    const ScenePtr destination = Scene::make();
    NodeConfig rules;
    // One ignored node is a direct child of the start node and the other lies deeper, which shows
    // that the rules apply at each level of this tree.
    rules.addIgnoreNode("Lamp");
    rules.addIgnoreNode("Wheel");
    sceneCopy(*source, destination, std::string("Model"), rules);
    EXPECT_EQ(rootChildren(destination), (std::vector<std::string>{"Body"}));
    const NodePtr body = destination->rootNode()->childNodes().front();
    EXPECT_TRUE(body->childNodes().empty());
    // The scene copy shares geometry: the pointers are equal, so a change made through one scene
    // would show in the other.
    EXPECT_EQ(body->geometry(), geometry);
    // A destination root without a name is given "root"; the second half shows that an existing
    // name is kept.
    EXPECT_EQ(destination->rootNode()->name(), std::optional<std::string>("root"));

    const ScenePtr namedRoot = Scene::make();
    namedRoot->rootNode()->setName("Mine");
    NodeConfig ignoreBody;
    ignoreBody.addIgnoreNode("Body");
    sceneCopy(namedRoot, source->nodeWithName("Body"), ignoreBody);
    EXPECT_TRUE(namedRoot->rootNode()->childNodes().empty()) << "an ignored start node adds nothing";
    EXPECT_EQ(namedRoot->rootNode()->name(), std::optional<std::string>("Mine"));
}

TEST(NodeCopyWithRules, IgnoredNodesOfTheRulesAreLeftOut) {
    const NodePtr lamp = named("Lamp", {named("Bulb")});
    lamp->setGeometry(Geometry::make({}, {}));
    const NodePtr root = named("Room", {lamp, named("Table", {named("Lamp")})});
    NodeConfig rules;
    rules.addIgnoreNode("Lamp");
    rules.addHiddenNode("Table"); // only ignoreNodes counts for copies
    // The top "Lamp" goes together with its "Bulb", and the "Lamp" below "Table" goes as well.
    // "Table" itself stays, childless, although it is listed as hidden.
    const NodePtr deep = deepCopy(*root, rules);
    ASSERT_TRUE(deep);
    ASSERT_EQ(deep->childNodes().size(), 1u);
    EXPECT_TRUE(deep->childNodes().front()->childNodes().empty());
    // Without rules nothing is left out, and geometries are deep copies or shared.
    const NodePtr whole = deepCopy(*root, std::nullopt);
    EXPECT_NE(whole->childNodes().front()->geometry(), lamp->geometry());
    // The recursive copy keeps the same geometry pointer, unlike the deep copy above, so choosing
    // between them decides whether geometry can be edited independently.
    EXPECT_EQ(recursiveCopy(*root, std::nullopt)->childNodes().front()->geometry(), lamp->geometry());
    // When the start node itself is ignored there is no copy, so callers must be ready for a null
    // result.
    EXPECT_FALSE(recursiveCopy(*lamp, rules));
}

TEST(SceneHelpers, AngleInDegrees) {
    const float pi = 3.14159265f;
    EXPECT_NEAR(angleInDegrees(pi / 2), 90.0f, 1e-4);
    // A negative result gets 360 added: -90 becomes 270.
    EXPECT_NEAR(angleInDegrees(-pi / 2), 270.0f, 1e-4);
    EXPECT_NEAR(angleInDegrees(0), 0.0f, 0);
    // Here -540 plus 360 is -180, so results are not guaranteed to lie between 0 and 360 for
    // inputs beyond a full turn.
    EXPECT_LT(angleInDegrees(-3 * pi), 0.0f) << "360 is added once only";
}

TEST(SceneHelpers, FadingShowsAndHides) {
    const NodePtr node = Node::make(std::string("n"));
    node->setHidden(true);
    int calls = 0;
    // Showing must clear the hidden flag as well as raise the opacity, or the node would stay
    // invisible. The callback has run once by the time the call returns.
    blendWithAnimation(node, 0.3, true, [&] { ++calls; });
    EXPECT_FALSE(node->isHidden());
    EXPECT_EQ(node->opacity(), 1.0);
    EXPECT_EQ(calls, 1);

    blendWithAnimation(node, 0.3, false, [&] { ++calls; });
    EXPECT_TRUE(node->isHidden());
    EXPECT_EQ(node->opacity(), 0.0);
    EXPECT_EQ(calls, 2);

    blendWithAnimation(node, 0.3, false, [&] { ++calls; });
    EXPECT_EQ(calls, 2) << "hiding a hidden node does nothing";
    // A depth of zero means that the calls, including the one that did nothing, left no
    // transaction open.
    EXPECT_EQ(Transaction::depth(), 0);
}

// Materials are matched by name and not by identity: passing wood1 also replaces wood2, because
// both are called "Wood". Other slots keep their material and their order.
TEST(SceneHelpers, ReplaceSwapsEveryLikeNamedMaterial) {
    auto make = [](std::optional<std::string> name) {
        MaterialPtr m = Material::make();
        m->setName(std::move(name));
        return m;
    };
    const MaterialPtr wood1 = make("Wood"), metal = make("Metal"), wood2 = make("Wood"), unnamed = make(std::nullopt);
    Geometry geometry;
    geometry.setMaterials({wood1, metal, wood2, unnamed});
    const MaterialPtr replacement = make("Wood");
    replace(geometry, wood1, replacement);
    EXPECT_EQ(geometry.materials(), (std::vector<MaterialPtr>{replacement, metal, replacement, unnamed}));
    replace(geometry, metal, make(std::nullopt));
    EXPECT_EQ(geometry.materials()[1], metal) << "a nameless replacement changes nothing";
}

TEST(SceneHelpers, TransformTextIsReachableFromTheCore) {
    // The identity must produce the exact constant text, since the comparison is between strings
    // and not between matrices.
    EXPECT_EQ(transformString(Transform::identity()), TransformIdentityString);
    EXPECT_TRUE(transformMatrix("2 3 1 1 0"));
}
