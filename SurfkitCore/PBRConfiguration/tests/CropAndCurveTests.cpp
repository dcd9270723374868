/*
 * Checks how crop corners and curve points are turned into pairs of number strings, read back,
 * compared and edited. Both are lists of named ControlPoint values, so the tests mostly go from a
 * built-in list to its stored form and back to an equal list. The curve edits start from built-in
 * curves and are compared by position, within a small tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SurfkitCore/PBRConfiguration/Crop.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"

using namespace surfkit;

namespace {
// Drops the names and narrows to float, so edited curves are compared by coordinates alone.
std::vector<Point2> positions(const std::vector<ControlPoint>& curve) {
    std::vector<Point2> points;
    for (const auto& point : curve)
        points.push_back({static_cast<float>(point.vector.x), static_cast<float>(point.vector.y)});
    return points;
}
// Rounds the expected values through float as positions does, so that 0.1 carries the same
// rounding on both sides.
std::vector<Point2> floats(std::initializer_list<Point2> points) {
    std::vector<Point2> list;
    for (const auto& p : points)
        list.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    return list;
}
} // namespace

TEST(Crop, StoredFormAndDefault) {
    Crop whole(Crop::defaultCrop());
    auto stored = whole.vectorPoints();
    std::vector<Vector2D> expected{{"0.0", "1.0"}, {"1.0", "1.0"}, {"1.0", "0.0"}, {"0.0", "0.0"}};
    EXPECT_EQ(stored, expected);
    // The stored pairs hold no names, so reading assigns them by position: the third corner
    // becomes the bottom right.
    auto read = Crop::fromVectors(stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, whole);
    EXPECT_EQ(read->cropPoints[2].name, "inputBottomRight");

    // A decimal comma is accepted, so "0,5" gives 0.5, and the unreadable "x" gives 0. A list of
    // three corners is refused outright.
    auto lenient = Crop::fromVectors({{"0,5", "x"}, {"1", "1"}, {"1", "0"}, {"0", "0"}});
    EXPECT_EQ(lenient->cropPoints[0].vector, (Point2{0.5, 0}));
    EXPECT_FALSE(Crop::fromVectors({{"0", "0"}, {"1", "1"}, {"1", "0"}}));

    std::vector<ControlPoint> renamed = Crop::defaultCrop();
    renamed[0].name = "other";
    // Floats just above 1 are about 1.2e-7 apart, so this rounds back to 1. Equality also ignores
    // the changed name.
    renamed[1].vector.x = 1 + 1e-12; // below single precision
    EXPECT_EQ(Crop(renamed), whole);
    EXPECT_FALSE(cropPointFromRawValue("inputCenter"));
}

TEST(ControlPoint, ClampSnapAndRects) {
    EXPECT_EQ(ControlPoint::clamped("p", {-0.2, 1.3}).vector, (Point2{0, 1}));
    EXPECT_EQ(ControlPoint::clamped("p", {NAN, 0.5}).vector, (Point2{0, 0.5}));
    // Snaps to whole pixels of the given size: 0.5004 * 1000 = 500.4 becomes 500, or 0.5, and 1.5
    // becomes 2, or 0.002.
    auto aligned = ControlPoint::align({ControlPoint("a", {0.5004, 0.0015})}, {1000, 1000});
    EXPECT_FLOAT_EQ(aligned[0].vector.x, 0.5f);
    EXPECT_FLOAT_EQ(aligned[0].vector.y, 0.002f);
    EXPECT_EQ(aligned[0].name, "a");
    // The centre is 10 + 0.5 * 100 = 60 and 20 + 0.5 * 50 = 45; radius 4 gives the corner 56, 41
    // and sides of 8.
    EXPECT_EQ(ControlPoint("p", {0.5, 0.5}).controlPointRect({10, 20, 100, 50}, 4), (Rect2{56, 41, 8, 8}));
    // NaN equals nothing, itself included, so such a list differs even from its twin.
    EXPECT_FALSE(sameControlPoints({ControlPoint("a", {NAN, 0})}, {ControlPoint("a", {NAN, 0})}));
}

TEST(Curve, StoredFormAndParameters) {
    auto parameters = Curve::curvePointParameters(Curve::linearCurve());
    EXPECT_EQ(parameters.size(), 3u);
    EXPECT_TRUE(parameters.contains("inputPoint2"));
    auto stored = Curve::curvePointVector(Curve::linearCurve());
    std::vector<Vector2D> expected{{"0.0", "0.0"}, {"0.5", "0.5"}, {"1.0", "1.0"}};
    EXPECT_EQ(stored, expected);
    auto read = Curve::curvePoints(stored);
    EXPECT_EQ(read, Curve::linearCurve());
    EXPECT_EQ(read[1].name, "inputPoint1");
    auto strict = Curve::curvePoints({{"0,5", ""}});
    EXPECT_EQ(strict[0].vector, (Point2{0, 0})); // no decimal comma in curves
}

TEST(Curve, DistanceInsertAndRemove) {
    EXPECT_EQ(Curve::smallestDistance(Curve::linearCurve(), ControlPoint("p", {0.5, 0.5})), 0.0f);
    EXPECT_NEAR(Curve::smallestDistance(Curve::linearCurve(), ControlPoint("p", {0.7071, 0})), 0.0f, 1e-4);
    EXPECT_TRUE(std::isinf(Curve::smallestDistance({}, ControlPoint("p", {0, 0}))));

    struct Case {
        const std::vector<ControlPoint>& curve;
        Point2 added;
        int index;
        std::vector<Point2> expected;
    };
    // Each insertion adds two points, turning three into five. The second lands in the other half:
    // rows one and three expect the mirror image, (0.75, 0.9) giving (0.25, 0.1), while rows two
    // and four expect the midpoint between the end and middle points.
    const Case cases[] = {
        {Curve::linearCurve(), {0.75, 0.9}, 2, floats({{0, 0}, {0.25, 0.1}, {0.5, 0.5}, {0.75, 0.9}, {1, 1}})},
        {Curve::linearCurve(), {0.55, 0.55}, 2, floats({{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.55, 0.55}, {1, 1}})},
        {Curve::linearCurve(), {0.2, 0.1}, 1, floats({{0, 0}, {0.2, 0.1}, {0.5, 0.5}, {0.8, 0.9}, {1, 1}})},
        {Curve::ambientCurve(), {0.75, 0.3}, 2, floats({{0, 0}, {0.25, 0.4}, {0.5, 0.8}, {0.75, 0.3}, {1, 1}})},
    };
    for (const auto& c : cases) {
        auto curve = Curve::insert(ControlPoint("inputPoint1", c.added), c.curve, c.index);
        // Stops here on a wrong size, because the loop reads five positions.
        ASSERT_EQ(curve.size(), 5u);
        auto got = positions(curve);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_NEAR(got[i].x, c.expected[i].x, 1e-6) << i;
            EXPECT_NEAR(got[i].y, c.expected[i].y, 1e-6) << i;
        }
        EXPECT_EQ(curve[4].name, "inputPoint4");
    }
    // The index selects what to remove; the point passed is a blank one. The three-point linear
    // curve comes back unchanged.
    auto removed = Curve::remove(ControlPoint(), Curve::sCurve(), 3);
    EXPECT_EQ(removed, Curve::linearCurve());
    EXPECT_EQ(removed[2].name, "inputPoint2");
    EXPECT_EQ(Curve::remove(ControlPoint(), Curve::linearCurve(), 1), Curve::linearCurve());
    EXPECT_EQ(Curve::curveDict().size(), 6u);
    EXPECT_EQ(Curve::curveDict()[3].first, "Inverse S-Curve");
}
