// Configuring a material tree through the filter set, and writing a rendered map into a tree's like-named
// materials.
#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRFilter/GreyMapFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterClassRegistry.h"
#include "SurfkitCore/PBRFilter/MaterialTreeConfiguration.h"
#include "SurfkitCore/PBRFilter/MaterialTreeUpdate.h"
#include "SurfkitCore/PBRFilter/Tessellation.h"
#include "SurfkitCore/PBRFilter/tests/FakeDocument.h"

namespace surfkit {
namespace {

namespace scn = platform::scene;
using testing::boxNode;
using testing::namedMaterial;
using testing::photo;

// A marker string that differs from any bitmap a render would write. A property that still equals
// it was left alone, and one that now holds a bitmap was written.
const scn::Value untouched("untouched");

// Two boxes with their own copies of "Stone", a hidden third copy, and two boxes sharing one "Brick" whose
// displacement map is on.
struct SmallScene {
    // The Stone photo is 32 pixels wide and the Brick photo below is 24, so the width of a
    // rendered map tells which photo it was made from.
    std::shared_ptr<testing::FakeDocument> document = testing::stoneDocument(photo(32, 32));
    scn::NodePtr root = scn::Node::make("root");
    scn::MaterialPtr stoneA = namedMaterial("Stone"), stoneB = namedMaterial("Stone"),
                     stoneHidden = namedMaterial("Stone");
    scn::MaterialPtr brick = namedMaterial("Brick");
    scn::NodePtr a = boxNode({stoneA}, "a"), b = boxNode({stoneB}, "b"), hidden = boxNode({stoneHidden}, "hidden");
    scn::NodePtr c = boxNode({brick}, "c"), d = boxNode({brick}, "d");

    SmallScene() {
        // The record starts from the displacement filter's default setting and changes useFilter
        // alone. The filter is made without an image because it is needed just for those defaults.
        MaterialConfig brickRecord("Brick");
        brickRecord.setImageFile("brick.png");
        auto displacement = ImageFilterClassRegistry::make("SurfkitCore.DisplacementFilter");
        FilterSetting on = displacement->defaultFilterSetting(FilterName::displacement);
        on.useFilter = true;
        brickRecord.setFilterSetting(on, FilterName::displacement);
        document->putMaterial(brickRecord);
        document->addPhoto("brick.png", photo(24, 24, 7));
        hidden->setHidden(true);
        // The order matters to the tests. Node b follows a, so it is the last visible Stone node,
        // and c precedes d, so it is the first Brick node. The hidden node sits between a and b,
        // so it has to be skipped in the middle of a group.
        for (const auto& node : {a, hidden, b, c, d})
            root->addChildNode(node);
        // Every diffuse property starts as the marker, the hidden copy's included, so a test can
        // tell a configured material from one that was passed over.
        for (const auto& material : {stoneA, stoneB, stoneHidden, brick})
            material->diffuse()->setContents(untouched);
    }
};

TEST(MaterialTreeConfiguration, EveryVisibleMaterialOfTheTreeGetsItsMaps) {
    auto& defaults = platform::foundation::UserDefaults::standard();
    defaults.setBool(disableTessellationKey, true); // the tree tessellates regardless
    SmallScene scene;
    MaterialTree tree(scene.root);
    // The four visible boxes fall into two groups by material name, Stone and Brick. The hidden
    // box adds no group, as its name is the same as that of a and b.
    ASSERT_EQ(tree.childNodes().size(), 2u);

    // The document is passed twice because it fills two roles in this call. The true argument asks
    // for the export items; the next test passes false and gets none.
    auto items = FilterSet::configTree(tree, scene.document, scene.document, true, std::nullopt);
    // The defaults are shared by the whole process, so the key is removed before the next ASSERT,
    // which would leave the test on failure with the key still set.
    defaults.removeObject(disableTessellationKey);
    ASSERT_TRUE(items);

    for (const auto& material : {scene.stoneA, scene.stoneB, scene.brick}) {
        auto diffuse = material->diffuse()->contents().bitmap();
        ASSERT_TRUE(diffuse) << *material->name();
    }
    EXPECT_EQ(scene.stoneA->diffuse()->contents().bitmap()->width(), 32);
    EXPECT_EQ(scene.brick->diffuse()->contents().bitmap()->width(), 24);
    EXPECT_EQ(scene.stoneHidden->diffuse()->contents(), untouched);
    EXPECT_TRUE(scene.brick->displacement()->contents().bitmap());
    EXPECT_FALSE(scene.hidden->geometry()->tessellator());
    // Both nodes are checked because they share one material: configuring Brick once must still
    // reach the geometry of each node that uses it.
    EXPECT_TRUE(scene.c->geometry()->tessellator());
    EXPECT_TRUE(scene.d->geometry()->tessellator());
    EXPECT_FALSE(scene.a->geometry()->tessellator()); // Stone's displacement map is off

    // One item per material name and key, from the last visible node of the group.
    std::map<std::string, int> perKey;
    // Counting by key shows duplicates. Stone has two visible copies and Brick two nodes, so
    // making items per node would give a count of 2 for a key such as Stone.diffuse.
    for (const auto& item : *items) {
        ++perKey[exportItemKey(item)];
        if (item.materialName == "Stone") {
            EXPECT_EQ(item.node, scene.b);
        }
        EXPECT_FALSE(item.exportName);
    }
    for (const auto& [key, count] : perKey)
        EXPECT_EQ(count, 1) << key;
    EXPECT_TRUE(perKey.count("Stone.diffuse") && perKey.count("Brick.diffuse") && perKey.count("Brick.displacement"));

    // The document ends with the last group's material current.
    const auto current = scene.document->stored.currentMaterialName();
    ASSERT_TRUE(current);
    // The expected name is read from the tree's own iteration order, so the test does not depend
    // on which of the two groups comes last.
    EXPECT_EQ(*current, tree.childNodes().rbegin()->first);
}

TEST(MaterialTreeConfiguration, WithoutItemsNothingIsReturnedButMaterialsAreConfigured) {
    SmallScene scene;
    // With a filter set of its own, the document's current material is checked on that set below,
    // not on document->stored as in the test above.
    scene.document->ownFilterSet = std::make_shared<FilterSet>(scene.document, scene.document, nullptr);
    MaterialTree tree(scene.root);
    EXPECT_FALSE(FilterSet::configTree(tree, scene.document, scene.document, false, std::nullopt));
    EXPECT_TRUE(scene.stoneA->diffuse()->contents().bitmap());
    EXPECT_TRUE(scene.brick->diffuse()->contents().bitmap());
    EXPECT_EQ(scene.document->ownFilterSet->currentMaterialName(), tree.childNodes().rbegin()->first);

    // A tree without materials gives no value at all, rather than an empty list, even though items
    // are asked for.
    MaterialTree empty(scn::Node::make());
    EXPECT_FALSE(FilterSet::configTree(empty, scene.document, scene.document, true, std::nullopt));
}

// An exported material that was never on display has no image from before filtering and no photo of its own: its
// maps are made from its diffuse contents, whatever form they take, not from the placeholder.
TEST(MaterialTreeConfiguration, AnExportTakesTheMaterialsOwnImageInWhateverFormItHas) {
    // The 40 by 30 size serves as a fingerprint: maps made from another image would show another
    // size, and the unequal sides would reveal swapped dimensions.
    const auto image = photo(40, 30, 5);
    const auto png = platform::imaging::encodePNG(*image);
    // The same picture in four forms. The last two hold just a location, which is resolved through
    // the document's files entry set inside the loop.
    const std::vector<std::pair<const char*, scn::Value>> forms{
        {"bitmap", scn::Value(image)},
        {"image bytes", scn::Value(png)},
        {"stored path", scn::Value(std::string("/textures/paint.png"))},
        {"file URL", scn::Value(scn::URL::fileURL("/textures/paint.png"))},
    };
    for (const auto& [form, contents] : forms) {
        SCOPED_TRACE(form);
        // Each form gets a new document, so nothing stored or cached for Paint in one round can
        // supply the image in the next.
        auto document = testing::makeDocument();
        document->files["/textures/paint.png"] = png;
        auto paint = namedMaterial("Paint");
        paint->diffuse()->setContents(contents);
        auto root = scn::Node::make("root");
        root->addChildNode(boxNode({paint}, "body"));
        MaterialTree tree(root);

        const auto items = FilterSet::configTree(tree, document, document, true, std::nullopt);
        ASSERT_TRUE(items);
        std::map<std::string, platform::imaging::BitmapPtr> maps;
        // The tree holds one material, so the map name alone is a unique key here.
        for (const auto& item : *items)
            maps[item.mapName] = item.imageContents();
        for (const char* map : {"diffuse", "normal", "roughness"}) {
            // Indexing the map with a name that has no item inserts a null bitmap, so a missing
            // map fails this assertion before the size checks dereference it.
            ASSERT_TRUE(maps[map]) << map;
            EXPECT_EQ(maps[map]->width(), 40) << map << " made from the placeholder";
            EXPECT_EQ(maps[map]->height(), 30) << map;
        }
        EXPECT_EQ(maps["diffuse"]->colorModel(), platform::imaging::ColorModel::sRGB);
    }
}

// The count adds up over the test, while names holds the list from the latest post that carried
// one. A check on names therefore needs the count beside it to show whether a new post came.
struct PostedChange {
    int posts = 0;
    std::vector<FilterName> names;
};

TEST(MaterialTreeUpdate, DisplacementChangeRendersTheNormalMapAndAnnouncesBoth) {
    SmallScene scene;
    MaterialTree tree(scene.root);
    auto working = platform::imaging::Image::fromBitmap(photo(32, 32));
    auto displacement = DisplacementFilter::make(working);
    auto normal = NormalFilter::make(working);
    auto roughness = RoughnessFilter::make(working);

    PostedChange posted;
    // The observer is bound to this tree's address. Its lambda holds posted by reference, and
    // posted is declared before token, so it is destroyed after it.
    auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        MaterialTree::NotificationNames::materialPropertyChanged, &tree,
        [&](const platform::foundation::Notification& note) {
            ++posted.posts;
            if (auto names = note.value<std::vector<FilterName>>(MaterialTree::filterNamesKey)) posted.names = *names;
        });

    auto height = photo(8, 8);
    auto normalMap = update(tree, height, scene.brick, scene.c, *displacement, normal.get(), std::nullopt);
    ASSERT_TRUE(normalMap);
    EXPECT_EQ(scene.brick->displacement()->contents().bitmap(), height);
    // Comparing pointers shows that the returned normal map is the very bitmap placed in the
    // material, not a second render.
    EXPECT_EQ(scene.brick->normal()->contents().bitmap(), normalMap);
    EXPECT_EQ(posted.posts, 1);
    // Both changes arrive in a single post, with the displacement first and the normal map made
    // from it second.
    EXPECT_EQ(posted.names, (std::vector<FilterName>{FilterName::displacement, FilterName::normal}));
    EXPECT_TRUE(scene.c->geometry()->tessellator()); // the first visible node of the shared material

    // A mask edit changes the material without announcing it; no contents and another map changes nothing.
    auto again = photo(8, 8, 3);
    // The hint silences the post but not the write: the new bitmap is in the material, while the
    // count stays at 1 from the first update.
    update(tree, again, scene.brick, scene.c, *displacement, normal.get(),
           FilterSet::hintDictionary(FilterSet::hint(FilterSet::ChangedHint::maskEdited)));
    EXPECT_EQ(scene.brick->displacement()->contents().bitmap(), again);
    EXPECT_EQ(posted.posts, 1);
    // The marker is set first so that the empty value passed next can be seen to leave the
    // property as it was, rather than clear it.
    scene.brick->roughness()->setContents(untouched);
    EXPECT_FALSE(update(tree, scn::Value(), scene.brick, scene.c, *roughness, nullptr, std::nullopt));
    EXPECT_EQ(scene.brick->roughness()->contents(), untouched);
    EXPECT_EQ(posted.posts, 1);

    // Unshared copies: every like-named copy on the group's nodes gets the map.
    auto map = photo(6, 6);
    // Only stoneA and node a are passed in, so stoneB can get the map just through the tree's
    // group of the same name. Both then hold the same bitmap object.
    update(tree, map, scene.stoneA, scene.a, *roughness, nullptr, std::nullopt);
    EXPECT_EQ(scene.stoneA->roughness()->contents().bitmap(), map);
    EXPECT_EQ(scene.stoneB->roughness()->contents().bitmap(), map);
    EXPECT_EQ(posted.names, std::vector<FilterName>{FilterName::roughness});
}

} // namespace
} // namespace surfkit
