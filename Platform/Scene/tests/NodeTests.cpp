/*
 * Exercises the node tree: searching, re-parenting, copying and bounds. Small trees are built by
 * the helpers below and flattened back into a list of names, so that structure and visiting order
 * can be compared in one line. The copy tests turn on what is shared and what is duplicated, which
 * they establish by comparing pointers and by changing one side and looking at the other. The last
 * test runs over the node's field table, so a field added there is checked for copying as well.
 */
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace platform::scene;

namespace {

// A square from (0, 0, 0) to (1, 1, 0) with one named material. Every call builds new objects, so
// two quads share nothing.
GeometryPtr unitQuad(const std::string& materialName) {
    auto positions =
        GeometrySource::fromFloats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 3, GeometrySourceSemantic::vertex);
    // Two triangles that share the diagonal between corners 0 and 2.
    auto element = GeometryElement::triangles({0, 1, 2, 0, 2, 3});
    GeometryPtr g = Geometry::make({positions}, {element});
    MaterialPtr m = Material::make();
    m->setName(materialName);
    g->setMaterials({m});
    return g;
}

// Children are built before their parent and attached in order. Adding a node that already has a
// parent would move it, so pass fresh nodes.
NodePtr named(const char* name, std::vector<NodePtr> children = {}) {
    NodePtr n = Node::make(std::string(name));
    for (const auto& c : children)
        n->addChildNode(c);
    return n;
}

// Lists the starting node as well as its descendants. Unnamed nodes appear as "-", and returning
// true keeps the walk going.
std::vector<std::string> names(const NodePtr& root) {
    std::vector<std::string> out;
    root->enumerateHierarchy([&](const NodePtr& n) {
        out.push_back(n->name().value_or("-"));
        return true;
    });
    return out;
}

// R ( A ( B, C ), D ( B ( F ) ) )
NodePtr sampleTree() {
    return named("R", {named("A", {named("B"), named("C")}), named("D", {named("B", {named("F")})})});
}

} // namespace

TEST(NodeSearch, DepthFirstPreOrderInChildOrder) {
    const NodePtr root = sampleTree();
    EXPECT_EQ(names(root), (std::vector<std::string>{"R", "A", "B", "C", "D", "B", "F"}));
    // The first B found is A's child, not D's, even though D's B is shallower than nothing else.
    const NodePtr b = root->childNode("B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->parent()->name(), std::optional<std::string>("A"));
    EXPECT_EQ(root->childNode("F")->parent()->name(), std::optional<std::string>("B"));
    EXPECT_FALSE(root->childNode("R")) << "the node itself is not one of its descendants";
    // With false the search looks at direct children only, and those are A and D.
    EXPECT_FALSE(root->childNode("B", false));
    const auto found = root->childNodes([](const Node& n) { return n.name() == "B"; });
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1]->parent()->name(), std::optional<std::string>("D"));

    // The walk stops when the visitor says so.
    int visited = 0;
    // The comma expression counts the visit before testing the name. R, A, B and C are visited, C
    // returns false, and the walk reports the early stop by returning false itself.
    EXPECT_FALSE(root->enumerateHierarchy([&](const NodePtr& n) { return ++visited, n->name() != "C"; }));
    EXPECT_EQ(visited, 4);
}

TEST(NodeTree, AddingMovesANodeAndRefusesCycles) {
    const NodePtr a = named("a"), b = named("b"), c = named("c");
    a->addChildNode(c);
    // A node has one parent, so adding c to b also takes it out of a's children.
    b->addChildNode(c);
    EXPECT_TRUE(a->childNodes().empty());
    EXPECT_EQ(c->parent(), b);
    // Accepting this would make b and c each other's ancestor and send every walk round forever.
    // The call is ignored without an error, and so is adding b to itself below.
    c->addChildNode(b); // b is c's ancestor
    EXPECT_TRUE(c->childNodes().empty());
    b->addChildNode(b);
    EXPECT_EQ(b->childNodes().size(), 1u);
    // Index 0 places a before the existing child c.
    b->insertChildNode(a, 0);
    EXPECT_EQ(b->childNodes().front(), a);
    a->removeFromParentNode();
    EXPECT_FALSE(a->parent());
    EXPECT_EQ(b->childNodes(), std::vector<NodePtr>{c});
}

TEST(NodeCopy, RecursiveCopySharesGeometryDeepCopyOwnsIt) {
    const NodePtr root = named("root", {Node::make(unitQuad("Wood"), "panel")});
    root->setTransform(Transform::translation(1, 2, 3));
    root->setHidden(true);
    root->setOpacity(0.5);
    auto camera = std::make_shared<Camera>();
    root->setCamera(camera);
    const NodePtr panel = root->childNodes().front();

    const NodePtr shallow = root->recursiveCopy();
    const NodePtr shallowPanel = shallow->childNodes().front();
    EXPECT_NE(shallow, root);
    EXPECT_NE(shallowPanel, panel);
    EXPECT_EQ(shallowPanel->geometry(), panel->geometry());
    // The copied child must point at the copied parent, not back into the original tree.
    EXPECT_EQ(shallowPanel->parent(), shallow);
    EXPECT_EQ(shallow->transform(), root->transform());
    EXPECT_TRUE(shallow->isHidden());
    EXPECT_EQ(shallow->opacity(), 0.5);
    EXPECT_EQ(shallow->camera(), camera);

    const NodePtr deep = root->deepCopy();
    const GeometryPtr own = deep->childNodes().front()->geometry();
    const GeometryPtr original = panel->geometry();
    ASSERT_TRUE(own);
    EXPECT_NE(own, original);
    ASSERT_EQ(own->sources().size(), 1u);
    // The source objects are new while the vertex bytes behind them are not copied again.
    EXPECT_NE(own->sources()[0], original->sources()[0]);
    EXPECT_EQ(own->sources()[0]->data(), original->sources()[0]->data()) << "the bytes themselves are shared";
    EXPECT_NE(own->elements()[0], original->elements()[0]);
    EXPECT_EQ(own->elements()[0]->bytesPerIndex(), 4);

    // Changing a material of the deep copy leaves the original alone; the shallow copy shares it.
    own->firstMaterial()->setValue("#00FF00", "diffuse.contents");
    // Still the default white, so the deep copy has a material of its own even though the name
    // came along.
    EXPECT_EQ(original->firstMaterial()->diffuse()->contents(), Value(Color::white()));
    EXPECT_EQ(own->firstMaterial()->name(), std::optional<std::string>("Wood"));
    // The opposite case: the shallow copy holds the same geometry, so this write reaches the
    // original's material.
    shallowPanel->geometry()->firstMaterial()->setValue(0.3, "roughness.contents");
    EXPECT_EQ(original->firstMaterial()->roughness()->contents(), Value(0.3));
}

TEST(NodeCopy, GeometryDeepCopyDropsNameSubdivisionAndTessellator) {
    const GeometryPtr g = unitQuad("Wood");
    g->setName("quad");
    g->setSubdivisionLevel(2);
    g->setTessellator(GeometryTessellator{});
    // The two copies differ in what they keep. deepCopy() resets name, subdivision level and
    // tessellator, while copy() keeps the name and tessellator and shares the material.
    const GeometryPtr deep = g->deepCopy();
    EXPECT_FALSE(deep->name());
    EXPECT_EQ(deep->subdivisionLevel(), 0);
    EXPECT_FALSE(deep->tessellator());
    const GeometryPtr shared = g->copy();
    EXPECT_EQ(shared->name(), std::optional<std::string>("quad"));
    EXPECT_TRUE(shared->tessellator());
    EXPECT_EQ(shared->firstMaterial(), g->firstMaterial());
}

TEST(NodeCopy, IgnoredNamesPruneWholeSubtrees) {
    // Ignoring "Lamp" removes both lamps at their different depths, and Bulb disappears with its
    // parent although it is not listed. The unnamed node matches no entry and stays.
    const NodePtr root =
        named("root", {named("Lamp", {named("Bulb")}), named("Table", {named("Lamp")}), Node::make(std::nullopt)});
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "deepCopy" : "recursiveCopy");
        const std::set<std::string> ignore{"Lamp"};
        const NodePtr copy = deep ? root->deepCopy(ignore) : root->recursiveCopy(ignore);
        EXPECT_EQ(names(copy), (std::vector<std::string>{"root", "Table", "-"}));
        EXPECT_EQ(names(deep ? root->deepCopy() : root->recursiveCopy()), names(root));
        // When the starting node itself is ignored there is nothing to return, so the result is
        // null.
        EXPECT_FALSE(deep ? root->deepCopy({"root"}) : root->recursiveCopy({"root"}));
    }
    // Names compare exactly.
    EXPECT_EQ(names(root->deepCopy({"lamp"})), names(root));
}

TEST(NodeBounds, BoxesFollowChildTransforms) {
    const NodePtr root = Node::make();
    // Without geometry anywhere below there is no box at all, rather than an empty one at the
    // origin.
    EXPECT_FALSE(root->boundingBox());
    const NodePtr child = Node::make(unitQuad("m"));
    // The scale acts before the translation: corner (1, 1, 0) becomes (2, 2, 0) and then (12, 2,
    // 0). In the other order x would be 22.
    child->setTransform(scale(Transform::translation(10, 0, 0), 2, 2, 2));
    root->addChildNode(child);
    const auto box = root->boundingBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min, (Vector3{10, 0, 0}));
    EXPECT_EQ(box->max, (Vector3{12, 2, 0}));
    const auto sphere = root->boundingSphere();
    ASSERT_TRUE(sphere);
    // The centre is the middle of the box, and the radius reaches its corners: half extents 1 and
    // 1 give the square root of 2.
    EXPECT_EQ(sphere->center, (Vector3{11, 1, 0}));
    EXPECT_NEAR(sphere->radius, std::sqrt(2.0), 1e-12);
    EXPECT_EQ(child->worldTransform().transformPoint({1, 1, 0}), (Vector3{12, 2, 0}));
}

TEST(SceneGraph, RootIsUnnamedAndSearchStartsBelowIt) {
    const ScenePtr scene = Scene::make();
    EXPECT_FALSE(scene->rootNode()->name());
    scene->rootNode()->addChildNode(sampleTree());
    // The sample tree hangs one level below the scene's root, and the same pre-order search finds
    // A's child first.
    EXPECT_EQ(scene->nodeWithName("B")->parent()->name(), std::optional<std::string>("A"));
    EXPECT_FALSE(scene->nodeWithName("missing"));
    EXPECT_TRUE(scene->background()->contents().isNone());
}

TEST(NodeCopy, CopyNodeCarriesEveryFieldOfTheTable) {
    const NodePtr node = Node::make(std::string("Lamp"));
    for (const auto& field : Node::fields) {
        // References have no simple value to alter here; geometry, camera and light are set by
        // hand after the loop.
        if (field.kind == FieldKind::reference) continue;
        const Value now = field.get(*node);
        switch (field.kind) {
        case FieldKind::number:
            // Halving changes any number except 0; a field that starts at 0 would trip the check
            // at the end of the loop and need its own value.
            field.set(*node, *now.number() / 2);
            break;
        case FieldKind::flag:
            field.set(*node, !*now.get<bool>());
            break;
        case FieldKind::integer:
            field.set(*node, 6);
            break;
        case FieldKind::transform:
            field.set(*node, Transform::translation(1, 2, 3));
            break;
        case FieldKind::text:
            field.set(*node, "Other");
            break;
        default:
            // Makes a new kind of field fail loudly until a case is written for it.
            ADD_FAILURE() << "a node field of an unexpected kind: " << field.name;
        }
        // Confirms that the setter took effect; if the field kept its default, the comparison with
        // the copy would prove nothing.
        EXPECT_NE(field.get(*node), now) << field.name;
    }
    node->setGeometry(unitQuad("M"));
    node->setCamera(std::make_shared<Camera>());
    node->setLight(std::make_shared<Light>());
    node->addChildNode(named("Child"));

    const NodePtr copy = node->copyNode();
    for (const auto& field : Node::fields) {
        // A table row may come without a getter, and calling an empty one would fail.
        if (field.get) {
            EXPECT_EQ(field.get(*copy), field.get(*node)) << field.name;
        }
    }
    EXPECT_EQ(copy->geometry(), node->geometry());
    EXPECT_EQ(copy->camera(), node->camera());
    EXPECT_EQ(copy->light(), node->light());
    // copyNode() copies the node alone: attachments are shared, but children and parent are left
    // behind.
    EXPECT_TRUE(copy->childNodes().empty());
    EXPECT_FALSE(copy->parent());
}
