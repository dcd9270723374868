/*
 * Checks the conversion between numbers and text in both directions. Reading takes the whole text
 * or yields an empty optional; the FromText calls turn such a failure into zero, and
 * RangeError::saturates replaces a range failure with infinity or a signed zero. Writing gives
 * short text that reads back to the same value and keeps a fraction digit in plain notation. One
 * case switches the process locale and has to put it back, because later cases in the same process
 * would see it.
 */
#include "Platform/Foundation/NumberText.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <locale>

using namespace platform::foundation;

namespace {

struct ParseCase {
    const char* text;
    std::optional<float> expected;
};

class ParseFloatTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFloatTest, ReadsWholeTextOrNothing) {
    auto [text, expected] = GetParam();
    auto value = parseFloat(text);
    // Ends the case when only one side holds a value, so the dereference below never meets an
    // empty optional.
    ASSERT_EQ(value.has_value(), expected.has_value()) << text;
    if (expected) {
        // Exact comparison works because each expected value fits a float without rounding, e.g.
        // 0x1p3 is 1 * 2^3 = 8.
        EXPECT_EQ(*value, *expected) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseFloatTest,
                         ::testing::Values(ParseCase{"1", 1.0f}, ParseCase{"1.5", 1.5f}, ParseCase{"-3.25", -3.25f},
                                           ParseCase{"+2", 2.0f}, ParseCase{".5", 0.5f}, ParseCase{"5.", 5.0f},
                                           ParseCase{"1e3", 1000.0f}, ParseCase{"0x1p3", 8.0f},
                                           ParseCase{"-0x10", -16.0f}, ParseCase{"", std::nullopt},
                                           ParseCase{" 1", std::nullopt}, ParseCase{"\t1", std::nullopt},
                                           ParseCase{"1 ", std::nullopt}, ParseCase{"1,5", std::nullopt},
                                           ParseCase{"1.5abc", std::nullopt}, ParseCase{"abc", std::nullopt},
                                           ParseCase{"+", std::nullopt}, ParseCase{"+-1", std::nullopt},
                                           ParseCase{"1e999", std::nullopt}, ParseCase{"1e-999", std::nullopt}));

TEST(NumberText, AcceptsInfinityAndNaNAsStrtofDoes) {
    // An empty optional compares unequal to any plain value, so this checks success and value at
    // once.
    EXPECT_EQ(parseFloat("inf"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(parseFloat("-Infinity"), -std::numeric_limits<float>::infinity());
    ASSERT_TRUE(parseFloat("nan").has_value());
    // NaN is unequal even to itself, so EXPECT_EQ could not confirm it.
    EXPECT_TRUE(std::isnan(*parseFloat("NaN")));
    EXPECT_FALSE(parseFloat("nanx").has_value());
}

TEST(NumberText, SubnormalResultIsAccepted) {
    // 1e-40 lies below the smallest normal float, about 1.18e-38, but a float can still hold it
    // with reduced precision, so it must not count as a range error.
    auto value = parseFloat("1e-40");
    ASSERT_TRUE(value.has_value());
    EXPECT_GT(*value, 0.0f);
}

TEST(NumberText, RangeErrorsCanSaturateAsStrtofReturnsThem) {
    const float inf = std::numeric_limits<float>::infinity();
    // The exponent alone does not decide: 0.00001e-45 is 1e-50 and 100000e-60 is 1e-55, both too
    // small for a float, while 0.000e99 is plain zero. 3.5e38 lies just above the largest float,
    // about 3.4028e38.
    const std::pair<const char*, float> cases[] = {
        {"1e50", inf},     {"-1e50", -inf},    {"3.5e38", inf},   {"1e999999999999999999999", inf},
        {"0x1p200", inf},  {"0x1P+9999", inf}, {"1e-50", 0},      {"-1e-50", -0.0f},
        {"0x1p-200", 0},   {"0.00001e-45", 0}, {"100000e-60", 0}, {"0.000e99", 0},
        {"1e-40", 1e-40f}, {"1.5", 1.5f},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto value = parseFloat(text, RangeError::saturates);
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, expected);
        // -0.0f == 0.0f is true, so only the sign bit shows that -1e-50 became a negative zero.
        EXPECT_EQ(std::signbit(*value), std::signbit(expected));
    }
    // The default keeps failing there; doubles saturate beyond their own range.
    EXPECT_FALSE(parseFloat("1e50"));
    EXPECT_EQ(floatFromText("1e50"), 0.0f);
    EXPECT_EQ(floatFromText("1e50", RangeError::saturates), inf);
    EXPECT_EQ(parseDouble("1e50", RangeError::saturates), 1e50);
    EXPECT_EQ(parseDouble("-1e400", RangeError::saturates), -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(parseFloat(" 1e50", RangeError::saturates));
    EXPECT_FALSE(parseFloat("1e50x", RangeError::saturates));
}

TEST(NumberText, FailureReadsAsZero) {
    EXPECT_EQ(floatFromText("x"), 0.0f);
    EXPECT_EQ(floatFromText("1e999"), 0.0f);
    EXPECT_EQ(doubleFromText("0.25"), 0.25);
}

TEST(NumberText, WritesShortestTextWithFractionDigit) {
    struct Case {
        float value;
        const char* text;
    };
    for (auto [value, text] :
         {Case{0.0f, "0.0"}, Case{1.0f, "1.0"}, Case{10.0f, "10.0"}, Case{0.5f, "0.5"}, Case{0.05f, "0.05"},
          Case{-2.0f, "-2.0"}, Case{10.0f * 0.04f, "0.39999998"}, Case{0.1f, "0.1"}, Case{1000000.0f, "1000000.0"},
          Case{1e-5f, "1e-05"}, Case{16777216.0f, "1.6777216e+07"}}) {
        EXPECT_EQ(textFromFloat(value), text) << value;
    }
    EXPECT_EQ(textFromDouble(1.0), "1.0");
    EXPECT_EQ(textFromDouble(0.1), "0.1");
    // Widening 0.1f keeps the float's rounding error, which a double's shortest text has to show;
    // the double 0.1 above is a different value.
    EXPECT_EQ(textFromDouble(static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(NumberText, RoundTripsEveryWrittenValue) {
    // The last two values are the largest finite float and the smallest normal one, the edges
    // where a lost digit could turn into a range error.
    for (float value : {0.1f, 1.0f / 3.0f, 123.456f, -7.5e-3f, 3.4028235e38f, 1.17549435e-38f}) {
        auto back = parseFloat(textFromFloat(value));
        ASSERT_TRUE(back.has_value()) << value;
        EXPECT_EQ(*back, value);
    }
}

TEST(NumberText, IgnoresTheProcessLocale) {
    // A German locale uses "," as decimal separator; neither reading nor writing may follow it.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    // setlocale returns null and changes nothing when the locale is missing, so skipping here
    // leaves no state to restore.
    if (!german) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup generates it)";
    std::locale::global(std::locale("de_DE.UTF-8"));
    EXPECT_EQ(parseFloat("1.5"), 1.5f);
    EXPECT_FALSE(parseFloat("1,5").has_value());
    EXPECT_EQ(textFromFloat(0.25f), "0.25");
    EXPECT_EQ(textFromDouble(2.5), "2.5");
    // The checks above are EXPECTs, not ASSERTs, so a failing one still reaches this restoration.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST(NumberText, ParsesWholeIntegers) {
    EXPECT_EQ(parseInteger("42"), 42);
    EXPECT_EQ(parseInteger("-7"), -7);
    EXPECT_EQ(parseInteger("+7"), 7);
    EXPECT_FALSE(parseInteger("4.2").has_value());
    EXPECT_FALSE(parseInteger("").has_value());
    // Twenty nines are about 1e20, beyond any 64-bit integer; the int cases below step just one
    // past each 32-bit limit.
    EXPECT_FALSE(parseInteger("99999999999999999999").has_value());
    EXPECT_EQ(parseInt("2147483647"), 2147483647);
    EXPECT_FALSE(parseInt("2147483648").has_value());
    EXPECT_FALSE(parseInt("-2147483649").has_value());
}

} // namespace
