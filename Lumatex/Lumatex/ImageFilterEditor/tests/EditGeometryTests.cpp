// The size and geometry rules of the editing tools, each pinned by hand-computed values: the overlay cursor, the
// fitted image and its conversions, the loupe sizes, the crop corner rules, the perspective mapping against a
// homography solved here, the preview pointer positions and the window size rules.
#include <QtTest>
#include <array>
#include <cmath>

#include "Lumatex/Lumatex/ImageFilterEditor/EditGeometry.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"

using namespace lumatex;
using surfkit::ControlPoint;
using surfkit::Point2;

// addColumn() and QFETCH carry values in a QVariant, which needs these types registered. The
// declarations must stand outside any namespace and before the first use below.
Q_DECLARE_METATYPE(CursorChoice)
Q_DECLARE_METATYPE(CropRatio)
Q_DECLARE_METATYPE(CropPreviewMethod)
Q_DECLARE_METATYPE(EditorKind)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QSizeF>)

namespace {

// The order of the points is the index order used throughout, and the names matter as well: the
// squaring and moving rules are tested below with names they do not know.
std::vector<ControlPoint> quad(Point2 tl, Point2 tr, Point2 br, Point2 bl) {
    return {{"inputTopLeft", tl}, {"inputTopRight", tr}, {"inputBottomRight", br}, {"inputBottomLeft", bl}};
}

// Inclusive, so a tolerance of 0 would still accept equal points.
bool near(Point2 a, Point2 b, double tolerance = 1e-9) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

// The projective map taking the unit square's corners (0, 1), (1, 1), (1, 0), (0, 0) to the four corners, found by
// solving the eight linear equations x' (g u + h v + 1) = a u + b v + c (and the same for y') by elimination.
Point2 homography(const std::vector<ControlPoint>& corners, double u, double v) {
    // Listed in the order of quad(), y upwards, so that corner i of the square goes with corner i
    // of the quadrilateral.
    const std::array<Point2, 4> square{{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    // Eight equations in the unknowns a to h; the ninth column holds the right-hand sides.
    double m[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        const double su = square[i].x, sv = square[i].y;
        const double x = corners[i].vector.x, y = corners[i].vector.y;
        // The equation x (g u + h v + 1) = a u + b v + c with the terms in g and h brought to the
        // left, which gives them their minus sign and leaves x alone on the right.
        const double rowX[9] = {su, sv, 1, 0, 0, 0, -su * x, -sv * x, x};
        const double rowY[9] = {0, 0, 0, su, sv, 1, -su * y, -sv * y, y};
        std::copy(rowX, rowX + 9, m[2 * i]);
        std::copy(rowY, rowY + 9, m[2 * i + 1]);
    }
    // Each column is cleared above and below its pivot, so the matrix ends up diagonal and no back
    // substitution is needed.
    for (int col = 0; col < 8; ++col) {
        // The row with the largest entry becomes the pivot. This is not only for accuracy: the
        // first corner has u = 0, so the very first diagonal entry is 0 and dividing by it would
        // spoil the solution.
        int pivot = col;
        for (int row = col + 1; row < 8; ++row)
            if (std::abs(m[row][col]) > std::abs(m[pivot][col])) pivot = row;
        std::swap(m[col], m[pivot]);
        for (int row = 0; row < 8; ++row) {
            if (row == col) continue;
            // Computed before the inner loop, whose first pass sets m[row][col] to zero.
            const double factor = m[row][col] / m[col][col];
            for (int k = col; k < 9; ++k)
                m[row][k] -= factor * m[col][k];
        }
    }
    double p[8];
    // Only the diagonal is left, so each unknown is its right-hand side over its diagonal entry.
    for (int i = 0; i < 8; ++i)
        p[i] = m[i][8] / m[i][i];
    // The perspective divisor. For a parallelogram g and h are 0, w is 1 everywhere and the map is
    // affine.
    const double w = p[6] * u + p[7] * v + 1;
    return {(p[0] * u + p[1] * v + p[2]) / w, (p[3] * u + p[4] * v + p[5]) / w};
}

} // namespace

// Qt Test runs a function ending in _data first and then the function of that name once per row.
// Each QFETCH must use the name and type of a column, or the row fails when it is run.
class EditGeometryTests : public QObject {
    Q_OBJECT
private slots:
    // The rows pin the precedence: an open loupe decides first, even over a button or while
    // hidden. After that one failed condition is enough for the arrow, and only a visible overlay
    // with the pointer inside it, in its own window and off the controls, chooses by location.
    void cursorRule_data() {
        QTest::addColumn<bool>("loupe");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("event");
        QTest::addColumn<bool>("sameWindow");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<bool>("overControl");
        QTest::addColumn<CursorChoice>("expected");
        QTest::newRow("loupe wins over a button")
            << true << false << true << true << true << true << CursorChoice::crosshair;
        QTest::newRow("loupe while hidden") << true << true << true << true << true << false << CursorChoice::crosshair;
        QTest::newRow("hidden") << false << true << true << true << true << false << CursorChoice::arrow;
        QTest::newRow("no event") << false << false << false << true << true << false << CursorChoice::arrow;
        QTest::newRow("other window") << false << false << true << false << true << false << CursorChoice::arrow;
        QTest::newRow("over a button") << false << false << true << true << true << true << CursorChoice::arrow;
        QTest::newRow("over the image") << false << false << true << true << true << false << CursorChoice::atLocation;
        QTest::newRow("outside") << false << false << true << true << false << false << CursorChoice::arrow;
    }
    void cursorRule() {
        QFETCH(bool, loupe);
        QFETCH(bool, hidden);
        QFETCH(bool, event);
        QFETCH(bool, sameWindow);
        QFETCH(bool, inside);
        QFETCH(bool, overControl);
        QFETCH(CursorChoice, expected);
        // The fields are filled by position and all six are bools, so a changed order in the
        // struct would still compile; the columns must follow it.
        QCOMPARE(cursorFor({loupe, hidden, event, sameWindow, inside, overControl}), expected);
    }

    void clampToBoundsMovesInside_data() {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("below the origin") << QRectF(-5, -5, 10, 10) << QRectF(0, 0, 10, 10);
        QTest::newRow("past the far edge") << QRectF(95, 50, 10, 10) << QRectF(90, 50, 10, 10);
        QTest::newRow("past the top") << QRectF(20, 97, 10, 10) << QRectF(20, 90, 10, 10);
        // Too wide to fit: 10 + 150 passes the right edge, and the rectangle is moved until that
        // edge meets 100, which puts x at -50. It hangs over on the left and is not made smaller.
        QTest::newRow("wider than the bounds") << QRectF(10, 10, 150, 10) << QRectF(-50, 10, 150, 10);
        QTest::newRow("inside") << QRectF(10, 20, 30, 40) << QRectF(10, 20, 30, 40);
    }
    void clampToBoundsMovesInside() {
        QFETCH(QRectF, rect);
        QFETCH(QRectF, expected);
        QCOMPARE(clampToBounds(rect, QSizeF(100, 100)), expected);
    }

    // The scale is image pixels per view point. 800 x 400 in a 400-point square gives 800 / 400 =
    // 2, so the image is 200 points high and is centred with 100 above and below.
    void fittedImage_data() {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QPointF>("inset");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("scale");
        QTest::newRow("landscape") << QSizeF(800, 400) << QPointF() << QRectF(0, 100, 400, 200) << 2.0;
        QTest::newRow("portrait") << QSizeF(200, 400) << QPointF() << QRectF(100, 0, 200, 400) << 1.0;
        // The inset is taken off the fitted rectangle on every side afterwards; the scale stays 2
        // and does not become 800 / 380.
        QTest::newRow("inset 10") << QSizeF(800, 400) << QPointF(10, 10) << QRectF(10, 110, 380, 180) << 2.0;
        // With no image the rectangle is empty but the scale is 1, so that it can still be used as
        // a factor or divisor.
        QTest::newRow("no image") << QSizeF() << QPointF() << QRectF() << 1.0;
    }
    void fittedImage() {
        QFETCH(QSizeF, image);
        QFETCH(QPointF, inset);
        QFETCH(QRectF, rect);
        QFETCH(double, scale);
        const FittedImage fitted = fittedImageRect(image, QRectF(0, 0, 400, 400), inset);
        QCOMPARE(fitted.rect, rect);
        QCOMPARE(fitted.scale, scale);
    }

    // The view rectangle counts y upwards. At scale 2 the image is 200 points high; the top edge
    // of the first rectangle lies at 100 + 50 = 150, that is 50 points below the image's top, so
    // it begins at row 100.
    void viewRectToImagePixels() {
        // Image 800 x 400 at scale 2: rows counted from the top, grown by the inset on every side.
        QCOMPARE(imageRectFromViewRect(QRectF(50, 100, 100, 50), QSizeF(800, 400), 2, QPointF()),
                 QRectF(100, 100, 200, 100));
        // The growth is in view points, before scaling: the left edge goes from 50 to 40 and then
        // to pixel 80, and the width is (100 + 2 x 10) x 2 = 240.
        QCOMPARE(imageRectFromViewRect(QRectF(50, 100, 100, 50), QSizeF(800, 400), 2, QPointF(10, 10)),
                 QRectF(80, 80, 240, 140));
        // Without an image size there is nothing to convert with, so the rectangle comes back as
        // given, without the inset.
        QCOMPARE(imageRectFromViewRect(QRectF(1, 2, 3, 4), QSizeF(), 2, QPointF(10, 10)), QRectF(1, 2, 3, 4));
        QCOMPARE(loupeSize(QRectF(0, 0, 400, 300)), 225.0);
    }

    void loupeSizes_data() {
        QTest::addColumn<double>("stored");
        QTest::addColumn<std::optional<double>>("limit");
        QTest::addColumn<double>("side");
        // 0 stands for a size that was never stored; like any value below 128 it gives the
        // smallest side.
        QTest::newRow("absent") << 0.0 << std::optional<double>(1000) << 128.0;
        QTest::newRow("100") << 100.0 << std::optional<double>(1000) << 128.0;
        QTest::newRow("300 within 200") << 300.0 << std::optional<double>(200) << 200.0;
        // Without a delegate there is no limit to check the stored 300 against, so the smallest
        // side is used instead.
        QTest::newRow("no delegate") << 300.0 << std::optional<double>() << 128.0;
    }
    void loupeSizes() {
        QFETCH(double, stored);
        QFETCH(std::optional<double>, limit);
        QFETCH(double, side);
        QCOMPARE(initialLoupeSide(stored, limit), side);
    }

    void loupeSteps() {
        // Growing past the limit takes the limit at the same origin; a plain step keeps the centre.
        QCOMPARE(grownLoupe(QRectF(10, 20, 192, 192), 240.0), QRectF(10, 20, 240, 240));
        // A plain step adds 64 to the side and moves the origin by half of that, 100 - 32 = 68,
        // which keeps the centre at 164.
        QCOMPARE(grownLoupe(QRectF(100, 100, 128, 128), 240.0), QRectF(68, 68, 192, 192));
        // No limit means no growing at all, not growing without end.
        QCOMPARE(grownLoupe(QRectF(100, 100, 128, 128), std::nullopt), QRectF(100, 100, 128, 128));
        // 160 - 64 = 96 is below the smallest side, so the loupe takes 128 and keeps its origin,
        // like the clipped step upwards. From 256 the step fits, and the origin moves in by 32.
        QCOMPARE(shrunkLoupe(QRectF(10, 20, 160, 160)), QRectF(10, 20, 128, 128));
        QCOMPARE(shrunkLoupe(QRectF(10, 20, 256, 256)), QRectF(42, 52, 192, 192));
        QCOMPARE(shrunkLoupe(QRectF(10, 20, 128, 128)), QRectF(10, 20, 128, 128));
    }

    // The arguments after the corner's name are the requested step, the coordinate it moves, the
    // other coordinate and the ratio. The result is the step for the other coordinate: the
    // requested one, cut at the edge and multiplied by the ratio.
    void ratioSteps() {
        QCOMPARE(ratioStep("inputTopRight", 0.3, 0.8, 0.1, 1), 0.2);       // the step stops at 1
        QCOMPARE(ratioStep("inputTopLeft", -0.5, 0.2, 0.5, 1), -0.2);      // ... and at 0
        QCOMPARE(ratioStep("inputTopRight", 0.1, 1.0, 0.5, 1), 0.0);       // nothing left to move
        // The other coordinate has only 0.05 left before 1, less than the 0.1 asked for, and the
        // result is cut to that rest.
        QCOMPARE(ratioStep("inputTopRight", 0.1, 0.5, 0.95, 1), 1 - 0.95); // across past 1
        // For a diagonal corner the other coordinate goes the opposite way: 0.05 - 0.1 falls below
        // 0, and here the result is 0, not the 0.05 that was left.
        QCOMPARE(ratioStep("inputBottomRight", 0.1, 0.5, 0.05, 1), 0.0);   // across below 0 (diagonal)
        // With ratio 2 a step of 0.1 asks the other coordinate for 0.2.
        QCOMPARE(ratioStep("inputTopRight", 0.1, 0.5, 0.5, 2), 0.2);
    }

    // Crop rectangle 200 x 100 points; the corner at `index` of the default crop is first put at `start`.
    void constrainedPoints_data() {
        QTest::addColumn<CropRatio>("ratio");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<int>("index");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("requested");
        QTest::addColumn<QPointF>("moved"); // dx, dy in points
        QTest::addColumn<QPointF>("expected");
        // Without a ratio each coordinate is cut to 0...1 on its own, and the ratio column is not
        // used.
        QTest::newRow("free, clamped") << CropRatio::unconstrained << 1.0 << 0 << QPointF(0, 1) << QPointF(1.2, -0.1)
                                       << QPointF(5, 5) << QPointF(1, 0);
        // Bottom right is a diagonal corner: x grows by 0.1, so y falls by 0.1.
        QTest::newRow("square, sideways, diagonal corner") << CropRatio::oneByOne << 1.0 << 2 << QPointF(0.8, 0.2)
                                                           << QPointF(0.9, 0.2) << QPointF(20, 5) << QPointF(0.9, 0.1);
        QTest::newRow("ratio 2, upwards") << CropRatio::keepRatio << 2.0 << 1 << QPointF(0.5, 0.5) << QPointF(0.5, 0.6)
                                          << QPointF(0, 10) << QPointF(0.9, 0.7);
        QTest::newRow("other coordinate falls back to the mouse")
            << CropRatio::keepRatio << 2.0 << 1 << QPointF(0.5, 0.8) << QPointF(0.7, 0.83) << QPointF(20, 3)
            << QPointF(0.7, 0.83);
        QTest::newRow("at the edge, unchanged") << CropRatio::keepRatio << 2.0 << 1 << QPointF(1, 0.5)
                                                << QPointF(1.1, 0.5) << QPointF(20, 0) << QPointF(1, 0.5);
        // The step of 0.1 would take y from 0.05 to below 0, so the whole move is dropped and x
        // stays as well.
        QTest::newRow("blocked across, unchanged") << CropRatio::oneByOne << 1.0 << 2 << QPointF(0.5, 0.05)
                                                   << QPointF(0.6, 0.05) << QPointF(20, 0) << QPointF(0.5, 0.05);
        // At the bottom left both coordinates go the same way: x falls by 0.1 and y with it.
        QTest::newRow("leftwards, bottom left") << CropRatio::oneByOne << 1.0 << 3 << QPointF(0.5, 0.5)
                                                << QPointF(0.4, 0.5) << QPointF(20, 0) << QPointF(0.4, 0.4);
    }
    void constrainedPoints() {
        QFETCH(CropRatio, ratio);
        QFETCH(double, aspect);
        QFETCH(int, index);
        QFETCH(QPointF, start);
        QFETCH(QPointF, requested);
        QFETCH(QPointF, moved);
        QFETCH(QPointF, expected);
        std::vector<ControlPoint> corners = surfkit::Crop::defaultCrop();
        // Only the tested corner leaves the default crop. The start is needed besides the request,
        // because the steps are measured from where the corner stood.
        corners[static_cast<std::size_t>(index)].vector = {start.x(), start.y()};
        const Point2 result = constrainedPoint(corners, index, {requested.x(), requested.y()}, moved.x(), moved.y(),
                                               ratio, aspect, QSizeF(200, 100));
        // The message prints the point that came out, which the failed condition alone would not
        // show.
        QVERIFY2(near(result, {expected.x(), expected.y()}),
                 qPrintable(QStringLiteral("%1, %2").arg(result.x).arg(result.y)));
    }

    void squaringFollowsTheMovedCorner() {
        // The corner at index 1 was moved: the top left takes its y, 0.9, the bottom right takes
        // its x, 0.8, and the opposite corner keeps its place.
        auto corners = quad({0, 1}, {0.8, 0.9}, {1, 0}, {0, 0});
        squareCorners(corners, 1);
        QVERIFY(sameControlPoints(corners, quad({0, 0.9}, {0.8, 0.9}, {0.8, 0}, {0, 0})));
        // The same from the bottom left: its x goes to the top left, its y to the bottom right,
        // and the top right stays.
        corners = quad({0, 1}, {1, 1}, {1, 0}, {0.1, 0.2});
        squareCorners(corners, 3);
        QVERIFY(sameControlPoints(corners, quad({0.1, 1}, {1, 1}, {1, 0.2}, {0.1, 0.2})));
        // The corner at the given index has an unknown name, so the rule does not know which
        // neighbours to align and leaves them alone.
        std::vector<ControlPoint> odd{{"other", {0.5, 0.5}}, {"inputTopLeft", {0, 1}}};
        squareCorners(odd, 0);
        QCOMPARE(odd[1].vector, (Point2{0, 1}));
    }

    // The target is the place asked for the top left corner, which starts at y = 0.8. The
    // difference becomes one shift for all four corners, cut by whichever corner reaches an edge
    // first.
    void quadrilateralMoves_data() {
        QTest::addColumn<QPointF>("leftCorners"); // x of top left, bottom left
        QTest::addColumn<QPointF>("target");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("free") << QPointF(0.2, 0.2) << QPointF(0.1, 0.9) << true << QPointF(-0.1, 0.1);
        QTest::newRow("stops at the left edge") << QPointF(0.2, 0.2) << QPointF(-0.5, 0.8) << true << QPointF(-0.2, 0);
        // The top left corner asks for 0.3 to -0.2, a shift of -0.5, but the bottom left one
        // stands at 0.1 and allows only -0.1.
        QTest::newRow("left-most corner decides")
            << QPointF(0.3, 0.1) << QPointF(-0.2, 0.8) << true << QPointF(-0.1, 0);
        QTest::newRow("stops at the top") << QPointF(0.2, 0.2) << QPointF(0.2, 1.5) << true << QPointF(0, 0.2);
        QTest::newRow("stops at the right") << QPointF(0.2, 0.2) << QPointF(0.9, 0.8) << true << QPointF(0.2, 0);
        QTest::newRow("stops at the bottom") << QPointF(0.2, 0.2) << QPointF(0.2, 0.1) << true << QPointF(0, -0.2);
        // Both left corners are already at 0, so no shift is left and the function answers false;
        // a caller can then skip its report.
        QTest::newRow("blocked") << QPointF(0, 0) << QPointF(-0.3, 0.8) << false << QPointF(0, 0);
    }
    void quadrilateralMoves() {
        QFETCH(QPointF, leftCorners);
        QFETCH(QPointF, target);
        QFETCH(bool, moved);
        QFETCH(QPointF, shift);
        const auto start = quad({leftCorners.x(), 0.8}, {0.8, 0.8}, {0.8, 0.2}, {leftCorners.y(), 0.2});
        auto corners = start;
        QCOMPARE(moveQuadrilateral(corners, {target.x(), target.y()}), moved);
        // Each corner is checked against the same shift, so a corner stopped alone at the edge,
        // which would bend the shape, fails here.
        for (std::size_t i = 0; i < 4; ++i) {
            const Point2 expected{start[i].vector.x + shift.x(), start[i].vector.y + shift.y()};
            QVERIFY2(near(corners[i].vector, expected), qPrintable(QString::number(i)));
        }
    }

    void quadrilateralMoveNeedsFourNamedCorners() {
        auto corners = quad({0.2, 0.8}, {0.8, 0.8}, {0.8, 0.2}, {0.2, 0.2});
        // One unknown name is enough: the move is refused as a whole, and the three corners that
        // could be found are not touched.
        corners[2].name = "elsewhere";
        const auto before = corners;
        QVERIFY(!moveQuadrilateral(corners, {0.1, 0.8}));
        QVERIFY(sameControlPoints(corners, before));
    }

    // The shapes go from simple to general. The first three are affine, with parallel opposite
    // sides; the trapezoid and the general one need the perspective division and would show a
    // mapping that only interpolates between the corners.
    void perspectiveMapping_data() {
        QTest::addColumn<QList<QPointF>>("corners");
        QTest::newRow("default") << QList<QPointF>{{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        QTest::newRow("rectangle") << QList<QPointF>{{0.1, 0.9}, {0.7, 0.9}, {0.7, 0.2}, {0.1, 0.2}};
        QTest::newRow("parallelogram") << QList<QPointF>{{0.3, 0.9}, {0.9, 0.9}, {0.7, 0.1}, {0.1, 0.1}};
        QTest::newRow("trapezoid") << QList<QPointF>{{0.3, 0.8}, {0.7, 0.8}, {1, 0}, {0, 0}};
        QTest::newRow("general") << QList<QPointF>{{0.12, 0.93}, {0.81, 0.77}, {0.95, 0.08}, {0.02, 0.21}};
    }
    void perspectiveMapping() {
        QFETCH(QList<QPointF>, corners);
        const auto quadrilateral = quad({corners[0].x(), corners[0].y()}, {corners[1].x(), corners[1].y()},
                                        {corners[2].x(), corners[2].y()}, {corners[3].x(), corners[3].y()});
        // The edges and corners are included along with inner points. In the trapezoid the centre
        // (0.5, 0.5) must go to the crossing of the diagonals, about (0.5, 0.571), while plain
        // interpolation would give (0.5, 0.4).
        for (double u : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            for (double v : {0.0, 0.3, 0.5, 1.0}) {
                const ControlPoint mapped = mapToQuadrilateral({"Pointer", {u, v}}, quadrilateral);
                QCOMPARE(mapped.name, std::string("Pointer"));
                // The two results come from different formulas and round differently, hence a
                // wider tolerance than the usual 1e-9.
                QVERIFY2(near(mapped.vector, homography(quadrilateral, u, v), 1e-6),
                         qPrintable(QStringLiteral("u %1 v %2").arg(u).arg(v)));
            }
        }
    }

    // Turns a point in the 300 x 300 preview into the place it shows in the cropped result, by the
    // layout of each preview.
    void previewPointer_data() {
        QTest::addColumn<CropPreviewMethod>("method");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("crop") << CropPreviewMethod::crop << QPointF(150, 75) << QPointF(0.5, 0.25);
        // Points outside the preview are cut to its edge.
        QTest::newRow("crop, outside") << CropPreviewMethod::crop << QPointF(-10, 400) << QPointF(0, 1);
        // The seam preview is shifted by half, so half is added and the whole part dropped: 0.75
        // becomes 0.25, and 0.25 becomes 0.75.
        QTest::newRow("seam, right half")
            << CropPreviewMethod::affineTransform << QPointF(225, 75) << QPointF(0.25, 0.75);
        // The preview shows three tiles a side, each 100 points here. 175 is 75 points into the
        // middle tile, so 0.75; 125 is 25 points in, so 0.25. The next row gets the same answer
        // from two outer tiles, since every tile shows the same picture.
        QTest::newRow("tile, middle") << CropPreviewMethod::tile << QPointF(175, 125) << QPointF(0.75, 0.25);
        QTest::newRow("tile, corner") << CropPreviewMethod::tile << QPointF(75, 225) << QPointF(0.75, 0.25);
    }
    void previewPointer() {
        QFETCH(CropPreviewMethod, method);
        QFETCH(QPointF, point);
        QFETCH(QPointF, expected);
        const QPointF result = normalizedVector(method, point, QRectF(0, 0, 300, 300));
        QVERIFY2(std::abs(result.x() - expected.x()) < 1e-6 && std::abs(result.y() - expected.y()) < 1e-6,
                 qPrintable(QStringLiteral("%1, %2").arg(result.x()).arg(result.y())));
    }

    void previewRectAndCropSize() {
        QCOMPARE(previewImageRect(QSizeF(200, 100), QRectF(0, 0, 100, 100)), QRectF(0, 25, 100, 50));
        QCOMPARE(previewImageRect(QSizeF(100, 200), QRectF(0, 0, 100, 100)), QRectF(25, 0, 50, 100));
        // With no image size the whole bounds are used, which avoids dividing by a zero side.
        QCOMPARE(previewImageRect(QSizeF(), QRectF(0, 0, 100, 100)), QRectF(0, 0, 100, 100));
        // At the default crop the source's own size is reported, not the corrected one, which may
        // be a pixel short.
        QCOMPARE(cropSize(QSizeF(1000, 800), QSizeF(999, 799), true), std::optional<QSizeF>(QSizeF(1000, 800)));
        QCOMPARE(cropSize(QSizeF(1000, 800), QSizeF(600, 500), false), std::optional<QSizeF>(QSizeF(600, 500)));
        // Without a result there is no size to report, even at the default crop.
        QVERIFY(!cropSize(QSizeF(1000, 800), std::nullopt, true));
    }

    // A landscape or square image keeps the content's height and gets its width from the aspect,
    // 300 x 2 = 600; a portrait one keeps the width, 400, and becomes 800 high. The panels are
    // added after that, 202 wide and 41 high for the crop editor, only the 41 for the mask editor.
    void contentSizes_data() {
        QTest::addColumn<std::optional<QSizeF>>("image");
        QTest::addColumn<EditorKind>("editor");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("no image") << std::optional<QSizeF>() << EditorKind::crop << QSizeF(400, 300);
        QTest::newRow("landscape") << std::optional<QSizeF>(QSizeF(800, 400)) << EditorKind::none << QSizeF(600, 300);
        QTest::newRow("portrait, crop") << std::optional<QSizeF>(QSizeF(400, 800)) << EditorKind::crop
                                        << QSizeF(602, 841);
        QTest::newRow("square, mask") << std::optional<QSizeF>(QSizeF(500, 500)) << EditorKind::mask
                                      << QSizeF(300, 341);
    }
    void contentSizes() {
        QFETCH(std::optional<QSizeF>, image);
        QFETCH(EditorKind, editor);
        QFETCH(QSizeF, expected);
        QCOMPARE(contentSizeKeepingAspect(QSizeF(400, 300), image, editor), expected);
    }

    void windowSizes_data() {
        QTest::addColumn<std::optional<QSizeF>>("image");
        QTest::addColumn<QSizeF>("proposed");
        QTest::addColumn<EditorKind>("editor");
        QTest::addColumn<bool>("useContent");
        QTest::addColumn<QSizeF>("expected");
        const auto none = EditorKind::none;
        QTest::newRow("no image") << std::optional<QSizeF>() << QSizeF(333, 222) << none << false << QSizeF(333, 222);
        // The proposal is larger than the image, which is shown at its own size and not enlarged.
        QTest::newRow("snaps to the image")
            << std::optional<QSizeF>(QSizeF(400, 300)) << QSizeF(800, 800) << none << false << QSizeF(400, 300);
        QTest::newRow("landscape fits the height")
            << std::optional<QSizeF>(QSizeF(2000, 1000)) << QSizeF(1000, 400) << none << false << QSizeF(800, 400);
        // The height alone would allow 600 x 2 = 1200 points of width, more than the proposed 800,
        // so the width decides: 800 / 2 = 400.
        QTest::newRow("landscape kept inside the width")
            << std::optional<QSizeF>(QSizeF(2000, 1000)) << QSizeF(800, 600) << none << false << QSizeF(800, 400);
        QTest::newRow("portrait fits the width")
            << std::optional<QSizeF>(QSizeF(1000, 2000)) << QSizeF(400, 1000) << none << false << QSizeF(400, 800);
        QTest::newRow("wide map, tall narrow proposal")
            << std::optional<QSizeF>(QSizeF(4096, 2048)) << QSizeF(300, 3000) << none << false << QSizeF(300, 150);
        // The proposal is set aside and the present content of 600 x 600 is fitted instead: 600
        // wide, 300 high.
        QTest::newRow("present content size")
            << std::optional<QSizeF>(QSizeF(2000, 1000)) << QSizeF(1000, 700) << none << true << QSizeF(600, 300);
        QTest::newRow("crop editor") << std::optional<QSizeF>(QSizeF(400, 300)) << QSizeF(1000, 1000)
                                     << EditorKind::crop << false << QSizeF(602, 341);
        QTest::newRow("mask editor") << std::optional<QSizeF>(QSizeF(400, 300)) << QSizeF(1000, 1000)
                                     << EditorKind::mask << false << QSizeF(400, 341);
        // The proposal less the chrome leaves 1022 - 222 = 800 by 561 - 61 = 500 for the image. At
        // 2:1 that is 800 x 400, and the editor's 202 and 41 make it 1002 x 441.
        QTest::newRow("crop editor, fitted in the limit")
            << std::optional<QSizeF>(QSizeF(2000, 1000)) << QSizeF(1022, 561) << EditorKind::crop << false
            << QSizeF(1002, 441);
    }
    void windowSizes() {
        QFETCH(std::optional<QSizeF>, image);
        QFETCH(QSizeF, proposed);
        QFETCH(EditorKind, editor);
        QFETCH(bool, useContent);
        QFETCH(QSizeF, expected);
        WindowSizeQuery query;
        query.proposed = proposed;
        query.imageSize = image;
        query.editing = editor != EditorKind::none;
        query.editor = editor;
        // Set aside only while editing. It is 20 points more each way than the 202 x 41 that is
        // added back, so a fitted editor window stays under the proposal.
        query.chrome = query.editing ? QSizeF(222, 61) : QSizeF();
        query.useContentSize = useContent;
        query.contentSize = QSizeF(600, 600);
        const QSizeF size = constrainedWindowSize(query);
        QCOMPARE(size, expected);
        // Holds for every row: whichever rule decides, the window never outgrows what was
        // proposed.
        QVERIFY(size.width() <= proposed.width() && size.height() <= proposed.height());
    }

    // The image area of an editor on a screen's free area: kept where the editor fits, else the largest area of the
    // same aspect that leaves room for the side panel (202) and the toolbar (41).
    void editorImageAreas_data() {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<EditorKind>("editor");
        QTest::addColumn<QSizeF>("limit");
        QTest::addColumn<QSizeF>("expected");
        const auto crop = EditorKind::crop, mask = EditorKind::mask;
        QTest::newRow("large screen, crop") << QSizeF(512, 384) << crop << QSizeF(1600, 1000) << QSizeF(512, 384);
        // 438 + 202 = 640 and 359 + 41 = 400: meeting the limit exactly still counts as fitting.
        QTest::newRow("exactly fits") << QSizeF(438, 359) << crop << QSizeF(640, 400) << QSizeF(438, 359);
        // 640 x 400: 438 x 359 left for the image; 4:3 is bound by the width (328.5 rounds up).
        QTest::newRow("small screen, crop") << QSizeF(512, 384) << crop << QSizeF(640, 400) << QSizeF(438, 329);
        QTest::newRow("small screen, wide map") << QSizeF(511, 342) << crop << QSizeF(640, 400) << QSizeF(438, 293);
        // Here the height binds: 359 points at 1:2 give a width of 179.5, rounded to 180.
        QTest::newRow("small screen, portrait") << QSizeF(512, 1024) << crop << QSizeF(640, 400) << QSizeF(180, 359);
        // The mask editor has no side panel, so the full 640 x 359 is free; the height binds and
        // the width is 359 x 1.6 = 574.4, rounded to 574.
        QTest::newRow("small screen, mask") << QSizeF(640, 400) << mask << QSizeF(640, 400) << QSizeF(574, 359);
        QTest::newRow("mask, wide enough") << QSizeF(512, 342) << mask << QSizeF(640, 400) << QSizeF(512, 342);
        // The side panel alone is wider than the limit, so no image area could be positive; the
        // area is returned unchanged instead of turning negative.
        QTest::newRow("no room past the panels") << QSizeF(512, 384) << crop << QSizeF(200, 400) << QSizeF(512, 384);
    }
    void editorImageAreas() {
        QFETCH(QSizeF, area);
        QFETCH(EditorKind, editor);
        QFETCH(QSizeF, limit);
        QFETCH(QSizeF, expected);
        QCOMPARE(editorImageArea(area, editor, limit), expected);
    }

    // The stored value is a width and counts only from 512 up; the height then follows from the
    // filtered image, 512 x 500 / 1000 = 256.
    void importWindowSizes_data() {
        QTest::addColumn<double>("stored");
        QTest::addColumn<std::optional<QSizeF>>("filtered");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("absent") << 0.0 << std::optional<QSizeF>(QSizeF(1000, 500)) << QSizeF(512, 256);
        QTest::newRow("below 512") << 400.0 << std::optional<QSizeF>(QSizeF(1000, 500)) << QSizeF(512, 256);
        QTest::newRow("stored") << 800.0 << std::optional<QSizeF>(QSizeF(1000, 750)) << QSizeF(800, 600);
        QTest::newRow("no filter") << 0.0 << std::optional<QSizeF>() << QSizeF(512, 512);
        // A zero size has no aspect to divide by and is treated like a missing filter: the window
        // is square.
        QTest::newRow("zero size") << 0.0 << std::optional<QSizeF>(QSizeF(0, 0)) << QSizeF(512, 512);
        // 512 x 5 / 1024 is exactly 2.5, and a tie goes to the even neighbour, 2, where the usual
        // rounding would give 3.
        QTest::newRow("half to even") << 0.0 << std::optional<QSizeF>(QSizeF(1024, 5)) << QSizeF(512, 2);
    }
    void importWindowSizes() {
        QFETCH(double, stored);
        QFETCH(std::optional<QSizeF>, filtered);
        QFETCH(QSizeF, expected);
        QCOMPARE(initialWindowSize(stored, filtered), expected);
    }

    // The quadrilateral covers 0.4 of the width and 0.8 of the height, and its aspect is measured
    // on the real size: 80 by 80 on 200 x 100, but 160 by 80 on 400 x 100. With the square ratio
    // the answer is 1 whatever the corners are.
    void savedAspectOfTheQuadrilateral() {
        const auto corners = quad({0.1, 0.9}, {0.5, 0.9}, {0.5, 0.1}, {0.1, 0.1});
        QCOMPARE(savedAspect(corners, QSizeF(200, 100), CropRatio::keepRatio), 80.0 / 80.0);
        QCOMPARE(savedAspect(corners, QSizeF(400, 100), CropRatio::keepRatio), 2.0);
        QCOMPARE(savedAspect(corners, QSizeF(400, 100), CropRatio::oneByOne), 1.0);
        QCOMPARE(cropRatioFromRawValue(2), std::optional<CropRatio>(CropRatio::keepRatio));
        // A number that names no ratio gives no value, so the caller has to choose what to use
        // instead.
        QVERIFY(!cropRatioFromRawValue(3));
    }
};

// The rules work on plain sizes, points and rectangles, so the tests run without a GUI application
// and need no display.
QTEST_GUILESS_MAIN(EditGeometryTests)
#include "EditGeometryTests.moc"
