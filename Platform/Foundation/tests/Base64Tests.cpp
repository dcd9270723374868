#include "Platform/Foundation/Base64.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace platform::foundation;

namespace {
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}
} // namespace

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // The test vectors of the base64 standard: every remainder of three.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        SCOPED_TRACE(std::string(plain));
        EXPECT_EQ(base64Encoded(bytesOf(plain)), encoded);
        EXPECT_EQ(base64Decoded(encoded), bytesOf(plain));
    }
}

TEST(Base64, EveryByteValueSurvivesARoundTrip) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    EXPECT_EQ(base64Decoded(base64Encoded(all)), all);
}

TEST(Base64, LongInputsSurviveARoundTripAtEveryRemainder) {
    // Long enough to be encoded in several pieces, with each remainder of three at the end.
    for (const std::size_t size : {std::size_t(3 << 20), std::size_t(3 << 20) + 1, std::size_t(3 << 20) + 2}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        std::uint32_t state = 12345;
        for (auto& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        const std::string text = base64Encoded(bytes);
        EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
        EXPECT_EQ(base64Decoded(text), bytes);
    }
}

TEST(Base64, RefusesTextThatIsNotStrictBase64) {
    for (std::string_view bad :
         {"Zg=", "Zg", "Z===", "Zm9v\n", "Zm 9v", "Zg==Zm9v", "=Zg=", "Zm-v", "Zm9v====", "Zm=v"}) {
        SCOPED_TRACE(std::string(bad));
        EXPECT_FALSE(base64Decoded(bad));
    }
}
