#include "SurfkitCore/PBRLibrary/TextureSize.h"

#include <gtest/gtest.h>

using namespace surfkit;

TEST(TextureSize, RawValuesAndTitles) {
    EXPECT_EQ(imageResizes::fromRawValue(1024), ImageResize::resize_1024);
    EXPECT_EQ(imageResizes::fromRawValue(0), ImageResize::none);
    for (const int other : {300, -256, 1, 8192})
        EXPECT_FALSE(imageResizes::fromRawValue(other)) << other;
    for (const ImageResize size : imageResizes::allCases())
        EXPECT_EQ(imageResizes::fromRawValue(rawValue(size)), size);
    EXPECT_EQ(imageResizes::title(ImageResize::none), "100 %");
    EXPECT_EQ(imageResizes::title(ImageResize::resize_256), "256 px");
}

TEST(TextureSize, MenuHoldsEveryCaseInOrder) {
    const imageResizes::Menu menu = imageResizes::menu();
    EXPECT_EQ(menu.title, "Texture Size");
    ASSERT_EQ(menu.items.size(), 7u);
    EXPECT_EQ(menu.items.front().title, "100 %");
    EXPECT_EQ(menu.items.back().title, "4096 px");
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        EXPECT_EQ(menu.items[i].representedObject, imageResizes::allCases()[i]);
        EXPECT_EQ(menu.items[i].keyEquivalent, "");
    }
}
