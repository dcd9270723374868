/*
 * Checks that new UUIDs have the upper-case text form with its version and variant digits, that
 * many made in a row differ, and that text and bytes agree.
 */
#include "Platform/Foundation/UUID.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace platform::foundation;

namespace {

TEST(UUID, TextIsUpperCaseVersion4) {
    for (int i = 0; i < 100; ++i) {
        std::string text = UUID().uuidString();
        ASSERT_EQ(text.size(), 36u);
        for (std::size_t j = 0; j < text.size(); ++j) {
            if (j == 8 || j == 13 || j == 18 || j == 23) {
                ASSERT_EQ(text[j], '-') << text;
            } else {
                ASSERT_TRUE((text[j] >= '0' && text[j] <= '9') || (text[j] >= 'A' && text[j] <= 'F')) << text;
            }
        }
        EXPECT_EQ(text[14], '4') << text;
        // The top two bits of this digit are the variant, 10, which leaves 8, 9, A and B.
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    }
}

TEST(UUID, NewIdentifiersDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i)
        seen.insert(UUID().uuidString());
    // The set drops duplicates, so one repeat would make it smaller.
    EXPECT_EQ(seen.size(), 10000u);
}

TEST(UUID, TextFollowsTheBytes) {
    UUID id({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    EXPECT_EQ(id.uuidString(), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(id, UUID(id.bytes()));
}

} // namespace
