/*
 * Runs stored property contents of different kinds through the provider, with a table of one-pixel
 * images in place of files, and checks whether an image, the unchanged contents or an empty value
 * comes back.
 */
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"

#include "FakeImageProvider.h"

#include "Platform/Imaging/ImageCodec.h"

#include <gtest/gtest.h>

using namespace surfkit;
using platform::scene::Bytes;
using platform::scene::Color;
using platform::scene::URL;
using platform::scene::Value;
using surfkit::testing::FakeImageProvider;
using surfkit::testing::onePixel;

TEST(PBRImageProvider, PropertyContentsByKind) {
    FakeImageProvider provider;
    const auto byPath = onePixel(1), byQuery = onePixel(2), byUrlPath = onePixel(3);
    provider.images["wood.png"] = byPath;
    // A URL with a query is looked up by its query text, one without a query by its path.
    provider.images["query:Image.png"] = byQuery;
    provider.images["/docs/Image.png"] = byUrlPath;
    // A path that finds nothing gives an empty value, but a lookup that fails gives the path back
    // unchanged.
    struct Case {
        const char* label;
        Value contents;
        Value expected;
    } cases[] = {
        {"none", Value(), Value()},
        {"found path", "wood.png", Value(byPath)},
        {"missing path", "missing.png", Value()},
        {"failing path", "broken.png", "broken.png"},
        {"URL with query", URL("file:///docs/Doc.pbrp?Image.png"), Value(byQuery)},
        {"URL without query", URL::fileURL("/docs/Image.png"), Value(byUrlPath)},
        {"colour", Color::grey(0.5), Color::grey(0.5)},
        {"number", 0.5, 0.5},
        {"bitmap", Value(byPath), Value(byPath)},
        {"bytes that are no image", Bytes{1, 2, 3}, Value()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(provider.propertyContents(c.contents), c.expected) << c.label;
}

TEST(PBRImageProvider, ImageBytesAreDecoded) {
    FakeImageProvider provider;
    const Bytes png = platform::imaging::encodePNG(*onePixel(128));
    const Value result = provider.propertyContents(png);
    ASSERT_TRUE(result.bitmap());
    EXPECT_EQ(result.bitmap()->width(), 1);
    // Encoded bytes are decoded directly, so the lookup counter must stay at zero.
    EXPECT_EQ(provider.lookups, 0);
}
