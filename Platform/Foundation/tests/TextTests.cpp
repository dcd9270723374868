/*
 * Checks the text helpers: comparing and hashing names by canonical equivalence, splitting paths
 * as plain strings, reading floats and writing them for display. Path and float rows run as
 * separate parameterized tests, while the display rows share one loop. Reading and display treat
 * the locale differently: floatValue takes a point or a comma whatever the locale, but the
 * localized writers follow LC_ALL. ScopedLocaleEnvironment changes that variable for the whole
 * process, so it must stay alive while a value is formatted.
 */
#include "Platform/Foundation/Text.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace platform::foundation;

namespace {

// "é" precomposed (U+00E9) and decomposed (e + U+0301).
const std::string kComposed = "caf\xC3\xA9";
// The spellings differ in bytes and length, five against six, so a plain string comparison would
// call them different names.
const std::string kDecomposed = "cafe\xCC\x81";

TEST(CanonicalText, EquivalentSpellingsAreOneName) {
    EXPECT_TRUE(canonicallyEqual(kComposed, kDecomposed));
    EXPECT_EQ(normalizedNFC(kDecomposed), kComposed);
    EXPECT_FALSE(canonicallyEqual(kComposed, "cafe"));
    EXPECT_FALSE(canonicallyEqual("Cafe", "cafe")) << "case counts";
    // Compatibility forms are different names: only canonical equivalence is folded ("ﬁ" vs "fi").
    EXPECT_FALSE(canonicallyEqual("\xEF\xAC\x81", "fi"));
    // Bytes that are not UTF-8 still compare, by their bytes.
    EXPECT_TRUE(canonicallyEqual("a\xFF", "a\xFF"));
    // Neither byte can occur in UTF-8. A conversion that put the same replacement character in
    // place of both would wrongly make these names equal.
    EXPECT_FALSE(canonicallyEqual("a\xFF", "a\xFE"));
}

TEST(CanonicalText, MapKeysMergeEquivalentNames) {
    std::map<std::string, int, CanonicalLess> ordered{{kComposed, 1}};
    EXPECT_EQ(ordered.count(kDecomposed), 1u);
    // Hash and equality must agree: if the two spellings compared equal but hashed differently,
    // the lookup could search the wrong bucket and miss the key.
    std::unordered_map<std::string, int, CanonicalHash, CanonicalEqual> hashed{{kComposed, 1}};
    EXPECT_EQ(hashed.count(kDecomposed), 1u);
}

// One path and what the four splitting functions must return for it. The rows below are filled by
// position, so reordering these fields would silently swap expectations, all of them being
// strings.
struct PathCase {
    const char* path;
    const char* last;
    const char* extension;
    const char* withoutExtension;
    const char* withoutLast;
};

class PathTextTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTextTest, SplitsLikeAPath) {
    const auto& c = GetParam();
    EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(stringByDeletingPathExtension(c.path), c.withoutExtension) << c.path;
    EXPECT_EQ(stringByDeletingLastPathComponent(c.path), c.withoutLast) << c.path;
}

// Trailing slashes are dropped before splitting, so "/tmp/lock/" gives "lock" and "/tmp", while
// the root stays its own last component. Only the last dot starts an extension ("archive.tar.gz"
// gives "gz"), and a dot that begins the name does not (".profile" has none). Deleting a part also
// collapses doubled slashes: "/a//b.JPG" becomes "/a/b".
INSTANTIATE_TEST_SUITE_P(
    Cases, PathTextTest,
    ::testing::Values(PathCase{"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp/scratch", "/tmp"},
                      PathCase{"/tmp/scratch", "scratch", "", "/tmp/scratch", "/tmp"},
                      PathCase{"/tmp/", "tmp", "", "/tmp", "/"},
                      PathCase{"/tmp/lock/", "lock", "", "/tmp/lock", "/tmp"},
                      PathCase{"scratch///", "scratch", "", "scratch", ""}, PathCase{"/", "/", "", "/", "/"},
                      PathCase{"", "", "", "", ""}, PathCase{"scratch.tiff", "scratch.tiff", "tiff", "scratch", ""},
                      PathCase{"/tmp/scratch..tiff", "scratch..tiff", "tiff", "/tmp/scratch.", "/tmp"},
                      PathCase{".profile", ".profile", "", ".profile", ""},
                      PathCase{"/home/.config.json", ".config.json", "json", "/home/.config", "/home"},
                      PathCase{"a.b/c", "c", "", "a.b/c", "a.b"}, PathCase{"/a//b.JPG", "b.JPG", "JPG", "/a/b", "/a"},
                      PathCase{"Bundle.pbrp/", "Bundle.pbrp", "pbrp", "Bundle", ""},
                      PathCase{"archive.tar.gz", "archive.tar.gz", "gz", "archive.tar", ""}));

struct FloatCase {
    const char* text;
    float expected;
};

class FloatValueTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatValueTest, ReadsPointThenCommaElseZero) {
    // Exact comparison works because the expected values, such as 1.5 and 3.25, have exact binary
    // forms.
    EXPECT_EQ(floatValue(GetParam().text), GetParam().expected) << GetParam().text;
}

// The whole text must be one number: a leading blank, a trailing letter, a second comma or a mix
// of point and comma gives 0. A caller therefore cannot tell unreadable text from a real zero.
INSTANTIATE_TEST_SUITE_P(Cases, FloatValueTest,
                         ::testing::Values(FloatCase{"1.5", 1.5f}, FloatCase{"1,5", 1.5f}, FloatCase{"0.5", 0.5f},
                                           FloatCase{"0,5", 0.5f}, FloatCase{"12", 12.0f}, FloatCase{"-3.25", -3.25f},
                                           FloatCase{"-3,25", -3.25f}, FloatCase{"abc", 0.0f}, FloatCase{"", 0.0f},
                                           FloatCase{",", 0.0f}, FloatCase{"1,5,0", 0.0f}, FloatCase{"1.000,5", 0.0f},
                                           FloatCase{" 1,5", 0.0f}, FloatCase{"1,5x", 0.0f}));

TEST(FloatValue, ConcurrentCallsDoNotSeeEachOthersSeparator) {
    // A shared reader whose separator each call switches would let a "1,5" reading on one thread make a "2.5"
    // reading on another fail (giving 0) now and then.
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread can count in its own
    // element without a lock.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            const char* text = t % 2 == 0 ? "1,5" : "2.5";
            float expected = t % 2 == 0 ? 1.5f : 2.5f;
            for (int i = 0; i < 20000; ++i)
                wrong[static_cast<std::size_t>(t)] += floatValue(text) != expected;
        });
    }
    // The counts may be read only after the joins, which end the writing.
    for (auto& thread : threads)
        thread.join();
    for (int count : wrong)
        EXPECT_EQ(count, 0);
}

// Sets LC_ALL for one test and puts the previous value back.
class ScopedLocaleEnvironment {
public:
    explicit ScopedLocaleEnvironment(const char* value) {
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("LC_ALL")) previous_ = old;
        ::setenv("LC_ALL", value, 1);
    }
    ~ScopedLocaleEnvironment() {
        if (previous_) {
            ::setenv("LC_ALL", previous_->c_str(), 1);
        } else {
            ::unsetenv("LC_ALL");
        }
    }

private:
    // Empty when LC_ALL was not set at all, so that the destructor unsets it instead of leaving an
    // empty value.
    std::optional<std::string> previous_;
};

// Pairs a value with the formatter to call, so one loop covers the different digit rules.
struct DisplayCase {
    float value;
    std::string (*format)(float);
    const char* expected;
};

TEST(LocalizedStringValue, FractionDigitsAndHalfEvenRounding) {
    ScopedLocaleEnvironment english("C");
    // The ties are exact in binary and go to the even digit: 0.25 with one digit gives "0.2", 2.5
    // without digits gives "2" and 3.5 gives "4". The plain form keeps at most three digits and
    // drops trailing zeros, and -0.0001 rounds to "0" without a minus sign.
    const DisplayCase cases[] = {
        {2.0f, localizedStringValue, "2"},           {0.1234f, localizedStringValue, "0.123"},
        {0.5f, localizedStringValue, "0.5"},         {1234.5f, localizedStringValue, "1234.5"},
        {3.0f, localizedStringValueDotMin1, "3.0"},  {0.25f, localizedStringValueDotMin1, "0.2"},
        {0.5f, localizedStringValueDotMin2, "0.50"}, {1.0f, localizedStringValueDotMin2, "1.00"},
        {0.25f, localizedStringValueDotZero, "0"},   {2.5f, localizedStringValueDotZero, "2"},
        {3.5f, localizedStringValueDotZero, "4"},    {-1.5f, localizedStringValue, "-1.5"},
        {-0.0001f, localizedStringValue, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.format(c.value), c.expected) << c.value;
}

TEST(LocalizedStringValue, FollowsTheCurrentLocaleOnEveryCall) {
    {
        ScopedLocaleEnvironment german("de_DE.UTF-8");
        // A point here is taken to mean the locale is missing. The skip leaves the whole test, so
        // the check after the block does not run either.
        if (localizedStringValue(0.5f) == "0.5") GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
        EXPECT_EQ(localizedStringValue(0.5f), "0,5");
        EXPECT_EQ(localizedStringValueDotMin2(1.0f), "1,00");
        // Reading stays independent of the display locale.
        EXPECT_EQ(floatValue("0.5"), 0.5f);
    }
    EXPECT_EQ(localizedStringValue(0.5f), "0.5") << "a locale change takes effect at once";
}

} // namespace
