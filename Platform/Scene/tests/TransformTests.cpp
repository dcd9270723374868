#include "Platform/Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::scene;

namespace {

void expectNear(const Transform& actual, const Transform& expected) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.at(r, c), expected.at(r, c), 1e-6) << "m" << r + 1 << c + 1;
    }
}

Transform withTranslation(double tx, double ty) {
    Transform m;
    m.m41 = tx;
    m.m42 = ty;
    return m;
}

} // namespace

TEST(TransformText, IdentityWritesTheConstantAndReadsBack) {
    EXPECT_EQ(transformString(Transform::identity()), TransformIdentityString);
    const auto read = transformMatrix(TransformIdentityString);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isIdentity());
}

TEST(TransformText, SixteenNumbersAreTheElementsInRowOrder) {
    const auto m = transformMatrix("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->m12, 2);
    EXPECT_EQ(m->m21, 5);
    EXPECT_EQ(m->m41, 13);
    EXPECT_EQ(m->m44, 16);
    EXPECT_EQ(transformString(*m), "1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 10.0 11.0 12.0 13.0 14.0 15.0 16.0");
}

TEST(TransformText, FiveNumbersAreTranslationScaleAndAngle) {
    Transform quarterTurn;
    quarterTurn.m11 = 0;
    quarterTurn.m12 = 1;
    quarterTurn.m21 = -1;
    quarterTurn.m22 = 0;

    Transform scaledTurned; // sx 2, sy 3, 90 degrees, translated (5, 7)
    scaledTurned.m11 = 0;
    scaledTurned.m12 = 3;
    scaledTurned.m21 = -2;
    scaledTurned.m22 = 0;
    scaledTurned.m41 = 5;
    scaledTurned.m42 = 7;

    struct Case {
        const char* text;
        Transform expected;
    } cases[] = {
        {"0 0 1 1 90", quarterTurn},
        {"2 3 1 1 0", withTranslation(2, 3)},
        {"5 7 2 3 90", scaledTurned},
        // A piece that is not wholly a number counts as 0.
        {"x 0 1 1 0", Transform::identity()},
        // A trailing blank gives an empty fifth piece: angle 0.
        {"1 2 1 1 ", withTranslation(1, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto m = transformMatrix(c.text);
        ASSERT_TRUE(m);
        expectNear(*m, c.expected);
    }
}

TEST(TransformText, OtherPieceCountsGiveNone) {
    for (const char* text :
         {"", "1", "1 2 1 1  0", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
          "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0  1", " 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"}) {
        EXPECT_FALSE(transformMatrix(text)) << '"' << text << '"';
    }
}

TEST(TransformText, PiecesAreReadAsFloatsAndWidened) {
    const auto m = transformMatrix("0.1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->m11, static_cast<double>(0.1f));
    EXPECT_EQ(transformString(*m).substr(0, 19), "0.10000000149011612");
    // Leading white space inside a piece makes it no number.
    const auto tab = transformMatrix("\t2 0 1 1 0");
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->m41, 0);
}

TEST(TransformText, WrittenTextReadsBackForLargeAndSmallValues) {
    Transform m;
    m.m11 = 1e-7f;
    m.m22 = 3.0e9f;
    m.m41 = -0.5;
    const auto back = transformMatrix(transformString(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, m);
}

TEST(TransformOperations, ScaleAndRotateApplyBeforeTheGivenMatrix) {
    const Transform t = Transform::translation(4, 5, 6);
    const Transform scaled = scale(t, 2, 2, 2);
    EXPECT_EQ(scaled.m41, 4);
    EXPECT_EQ(scaled.m11, 2);
    // A point is scaled first, then translated.
    const Vector3 p = scaled.transformPoint({1, 1, 1});
    EXPECT_EQ(p, (Vector3{6, 7, 8}));

    const Transform turned = rotate(t, M_PI / 2, 0, 0, 1);
    const Vector3 q = turned.transformPoint({1, 0, 0});
    EXPECT_NEAR(q.x, 4, 1e-12);
    EXPECT_NEAR(q.y, 6, 1e-12);
    EXPECT_NEAR(q.z, 6, 1e-12);
}

TEST(TransformOperations, RotationAboutAnUnnormalisedAxisAndProducts) {
    const Transform r = Transform::rotation(M_PI, 0, 5, 0); // half turn about y
    const Vector3 p = r.transformPoint({1, 2, 3});
    EXPECT_NEAR(p.x, -1, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    EXPECT_NEAR(p.z, -3, 1e-12);
    EXPECT_TRUE(Transform::rotation(1.0, 0, 0, 0).isIdentity());
    // a * b applies a first.
    const Transform ab = Transform::scaling(2, 1, 1) * Transform::translation(1, 0, 0);
    EXPECT_EQ(ab.transformPoint({1, 0, 0}).x, 3);
}
