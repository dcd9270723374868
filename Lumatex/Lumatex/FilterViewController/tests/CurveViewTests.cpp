// The tone-curve editor driven through real mouse, key and focus events in a 220 x 220 view (its curve area the
// 200 x 200 square from (10, 10)), with an owner that edits like the map item: inserts on a three-point curve,
// removes point 1 or 3 of a longer one. Also the smooth path's control points against values worked out by hand,
// and screenshots of a five-point curve (light, dark, and, run again, at twice the scale).
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QtTest>
#include <cmath>

#include "Lumatex/Lumatex/FilterViewController/CurveView.h"
#include "Lumatex/Lumatex/FilterViewController/MiniCurveView.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using surfkit::ControlPoint;
using surfkit::Curve;
using Points = std::vector<ControlPoint>;

namespace {

struct Owner : CurveViewDelegate {
    CurveView* view = nullptr;
    std::vector<std::pair<ControlPoint, int>> inserted;
    std::vector<int> removed;
    std::vector<Points> changed;
    int focused = 0;
    void insertCurvePoint(const ControlPoint& point, int at) override {
        inserted.emplace_back(point, at);
        if (view->curvePoints().size() == 3 && (at == 1 || at == 2))
            view->setCurvePoints(Curve::insert(point, view->curvePoints(), at));
    }
    void removeCurvePoint(const ControlPoint& point, int at) override {
        removed.push_back(at);
        const std::size_t count = view->curvePoints().size();
        if ((count == 4 || count == 5) && (at == 1 || at == 3))
            view->setCurvePoints(Curve::remove(point, view->curvePoints(), at));
    }
    void curvePointsChanged(const Points& points) override { changed.push_back(points); }
    void curveViewTookFocus() override { ++focused; }
};

Points curve(std::initializer_list<std::pair<double, double>> vectors) {
    Points points;
    for (const auto& [x, y] : vectors)
        points.emplace_back(Curve::pointName(points.size()), surfkit::Point2{x, y});
    return points;
}

const Points linear = curve({{0, 0}, {0.5, 0.5}, {1, 1}});
const Points falling = curve({{0, 1}, {0.5, 0.5}, {1, 0}});
const Points fivePoints = curve({{0, 0}, {0.2, 0.35}, {0.5, 0.5}, {0.75, 0.8}, {1, 1}});

// A normalised point's place in the view: the area starts 10 px in and y grows upward in it.
QPoint at(double x, double y) {
    return QPoint(int(std::lround(10 + 200 * x)), int(std::lround(210 - 200 * y)));
}

struct Fixture {
    Fixture() {
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new CurveView;
        view->setFixedSize(220, 220);
        layout->addWidget(view);
        other = new QLineEdit;
        layout->addWidget(other);
        owner.view = view;
        view->setDelegate(&owner);
    }
    // Shows the window and waits until the view has painted once (its tap path exists then).
    bool showAndPaint() {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) return false;
        view->repaint();
        return bool(view->tapPath());
    }
    void select(int index) {
        const auto& v = view->curvePoints()[std::size_t(index)].vector;
        QTest::mouseClick(view, Qt::LeftButton, {}, at(v.x, v.y));
    }
    void keys(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(view, key, modifiers); }

    QWidget window;
    CurveView* view = nullptr;
    QLineEdit* other = nullptr;
    Owner owner;
};

} // namespace

class CurveViewTests : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    void aClickOnTheCurveInsertsAPointOnlyFarFromTheOthers() {
        struct Case {
            const char* name;
            Points points;
            QPoint click;
            const char* inserted; // none: nothing asked
            int index;
            std::optional<int> selection;
        };
        // Perpendicular to the rising diagonal, down and to the right in the view.
        const auto beside = [](double px) {
            return at(0.25, 0.25) + QPoint(int(px / std::sqrt(2.0)), int(px / std::sqrt(2.0)));
        };
        for (const Case& click : {
                 Case{"linear, a quarter up", linear, at(0.25, 0.25), "inputPoint1", 1, 1},
                 Case{"linear, three quarters up", linear, at(0.75, 0.75), "inputPoint2", 2, 3},
                 Case{"linear, 4.2 px beside the line", linear, beside(4.5), "inputPoint1", 1, 1},
                 Case{"linear, 5.7 px beside the line", linear, beside(6), nullptr, 0, std::nullopt},
                 Case{"falling, near the middle's distance", falling, at(0.25, 0.75), nullptr, 0, std::nullopt},
                 Case{"five points, off every handle", fivePoints, at(0.35, 0.43), nullptr, 0, std::nullopt},
             }) {
            Fixture fixture;
            fixture.view->setCurvePoints(click.points);
            QVERIFY2(fixture.showAndPaint(), click.name);
            fixture.select(2); // a selection the miss must clear
            QCOMPARE(fixture.view->lastTrackingPointIndex(), std::optional<int>(2));
            QTest::mouseClick(fixture.view, Qt::LeftButton, {}, click.click);
            QVERIFY2(fixture.owner.inserted.size() == (click.inserted ? 1u : 0u), click.name);
            if (click.inserted) {
                QCOMPARE(fixture.owner.inserted[0].first.name, std::string(click.inserted));
                QCOMPARE(fixture.owner.inserted[0].second, click.index);
                QCOMPARE(fixture.view->curvePoints().size(), 5u);
            }
            QVERIFY2(fixture.view->lastTrackingPointIndex() == click.selection, click.name);
            QVERIFY(fixture.owner.changed.empty());
        }
        // The inserted point lies where the click was, rounded to hundredths.
        Fixture fixture;
        QVERIFY(fixture.showAndPaint());
        QTest::mouseClick(fixture.view, Qt::LeftButton, {}, QPoint(60, 160));
        QCOMPARE(fixture.owner.inserted.at(0).first.vector.x, 0.25);
        QCOMPARE(fixture.owner.inserted.at(0).first.vector.y, 0.25);
    }

    void aClickBeforeTheFirstPaintInsertsNothing() {
        Fixture fixture;
        QVERIFY(!fixture.view->tapPath());
        QTest::mouseClick(fixture.view, Qt::LeftButton, {}, at(0.25, 0.25));
        QVERIFY(fixture.owner.inserted.empty());
        QCOMPARE(fixture.view->curvePoints().size(), 3u);
    }

    void aPressWithinTheHandleDragsThePointAnywhere() {
        struct Case {
            const char* name;
            int point;
            QPoint grab; // from the point's place
            QPoint to;   // where the grabbed point should end
            bool drags;
            double x, y;
        };
        for (const Case& drag : {
                 Case{"past the right edge", 1, {3, -3}, at(1.2, 0.5), true, 1.2, 0.5},
                 Case{"an end point", 0, {-3, 2}, at(0.2, 0.1), true, 0.2, 0.1},
                 Case{"5 px off is no grab", 1, {5, 0}, at(0.8, 0.5), false, 0.5, 0.5},
             }) {
            Fixture fixture;
            QVERIFY(fixture.showAndPaint());
            const auto& v = linear[std::size_t(drag.point)].vector;
            const QPoint press = at(v.x, v.y) + drag.grab;
            QTest::mousePress(fixture.view, Qt::LeftButton, {}, press);
            QTest::mouseMove(fixture.view, (press + drag.to + drag.grab) / 2);
            QTest::mouseMove(fixture.view, drag.to + drag.grab);
            QTest::mouseRelease(fixture.view, Qt::LeftButton, {}, drag.to + drag.grab);
            const surfkit::Point2 moved = fixture.view->curvePoints()[std::size_t(drag.point)].vector;
            QVERIFY2(std::abs(moved.x - drag.x) < 1e-9 && std::abs(moved.y - drag.y) < 1e-9, drag.name);
            QCOMPARE(fixture.owner.changed.size(), drag.drags ? 1u : 0u);
            if (drag.drags) {
                QCOMPARE(fixture.owner.changed[0], fixture.view->curvePoints());
                QCOMPARE(fixture.view->lastTrackingPointIndex(), std::optional<int>(drag.point));
            }
        }
        // A click on a handle without moving selects the point and changes nothing.
        Fixture fixture;
        QVERIFY(fixture.showAndPaint());
        fixture.select(1);
        QCOMPARE(fixture.view->lastTrackingPointIndex(), std::optional<int>(1));
        QVERIFY(fixture.owner.changed.empty());
    }

    void keysActOnTheSelectedPoint() {
        Fixture fixture;
        fixture.view->setCurvePoints(fivePoints);
        QVERIFY(fixture.showAndPaint());
        fixture.select(0);
        fixture.keys(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(fixture.view->lastTrackingPointIndex(), std::optional<int>(4));
        fixture.keys(Qt::Key_Tab);
        QCOMPARE(fixture.view->lastTrackingPointIndex(), std::optional<int>(0));
        QCOMPARE(QApplication::focusWidget(), fixture.view);
        // Arrows: 1/40 of the area, 1/20 with Shift, each step handed to the owner.
        fixture.keys(Qt::Key_Tab);
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            double dx, dy;
        };
        for (const Step& step : {Step{Qt::Key_Up, {}, 0, 0.025}, Step{Qt::Key_Up, Qt::ShiftModifier, 0, 0.05},
                                 Step{Qt::Key_Down, {}, 0, -0.025}, Step{Qt::Key_Left, Qt::ShiftModifier, -0.05, 0},
                                 Step{Qt::Key_Right, {}, 0.025, 0}}) {
            const surfkit::Point2 before = fixture.view->curvePoints()[1].vector;
            fixture.keys(step.key, step.modifiers);
            const surfkit::Point2 after = fixture.view->curvePoints()[1].vector;
            QVERIFY(std::abs(after.x - before.x - step.dx) < 1e-9);
            QVERIFY(std::abs(after.y - before.y - step.dy) < 1e-9);
            QCOMPARE(fixture.owner.changed.back(), fixture.view->curvePoints());
        }
        QCOMPARE(fixture.owner.changed.size(), 5u);
        // A held arrow steps once: its auto-repeated releases do nothing.
        const Points held = fixture.view->curvePoints();
        QKeyEvent repeated(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(fixture.view, &repeated);
        QCOMPARE(fixture.view->curvePoints(), held);
        // Delete: refused on the ends (the selection goes all the same), point 3 of five leaves three.
        fixture.select(0);
        fixture.keys(Qt::Key_Delete);
        fixture.select(4);
        fixture.keys(Qt::Key_Backspace);
        QCOMPARE(fixture.view->curvePoints().size(), 5u);
        QCOMPARE(fixture.view->lastTrackingPointIndex(), std::nullopt);
        fixture.select(3);
        fixture.keys(Qt::Key_Delete);
        QCOMPARE(fixture.owner.removed, (std::vector<int>{0, 4, 3}));
        QCOMPARE(fixture.view->curvePoints().size(), 3u);
        // Without a selection keys do nothing.
        fixture.keys(Qt::Key_Up);
        QCOMPARE(fixture.view->curvePoints().size(), 3u);
        QCOMPARE(fixture.owner.changed.size(), 5u);
    }

    void focusFollowsTheEnabledStateAndLosingItHidesThePreview() {
        Fixture fixture;
        QVERIFY(fixture.showAndPaint());
        int posted = 0;
        const void* sender = nullptr;
        auto observer = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            CurveView::hidePreviewNotification, nullptr, [&](const platform::foundation::Notification& n) {
                ++posted;
                sender = n.object;
            });
        // A click on a handle takes the focus and selects; focus away with the selection posts once.
        fixture.select(1);
        QCOMPARE(QApplication::focusWidget(), fixture.view);
        QCOMPARE(fixture.owner.focused, 1);
        fixture.other->setFocus();
        QCOMPARE(posted, 1);
        QCOMPARE(sender, static_cast<const void*>(static_cast<QWidget*>(fixture.view)));
        QCOMPARE(fixture.view->lastTrackingPointIndex(), std::nullopt);
        // Without a selection nothing is posted.
        QTest::mouseClick(fixture.view, Qt::LeftButton, {}, QPoint(200, 30));
        QCOMPARE(QApplication::focusWidget(), fixture.view);
        fixture.other->setFocus();
        QCOMPARE(posted, 1);
        // Disabled: no focus, and a click edits nothing.
        fixture.view->setEnabled(false);
        fixture.select(1);
        QCOMPARE(QApplication::focusWidget(), fixture.other);
        QCOMPARE(fixture.view->lastTrackingPointIndex(), std::nullopt);
        fixture.view->setEnabled(true);
        fixture.select(1);
        QCOMPARE(QApplication::focusWidget(), fixture.view);
    }

    void theSmoothPathsControlPointsFollowTheTangents() {
        // Through (0, 0), (0.5, 0.25), (1, 1) in a 100 x 100 view without inset: in the view (y down) the points are
        // (0, 100), (50, 75), (100, 0). Tangents: (25, -12.5) at the start, (50, -50) in the middle, (25, -37.5) at
        // the end; each control point lies a third of its tangent from its end point.
        CurvePointView view;
        view.resize(100, 100);
        view.setCurvePoints(curve({{0, 0}, {0.5, 0.25}, {1, 1}}));
        const QPainterPath path = view.makeCurvePath(view.curveArea());
        const std::vector<QPointF> expected = {{0, 100}, {25.0 / 3, 100 - 12.5 / 3},     {50 - 50.0 / 3, 75 + 50.0 / 3},
                                               {50, 75}, {50 + 50.0 / 3, 75 - 50.0 / 3}, {100 - 25.0 / 3, 37.5 / 3},
                                               {100, 0}};
        QCOMPARE(path.elementCount(), int(expected.size()));
        for (int i = 0; i < path.elementCount(); ++i) {
            QVERIFY(std::abs(path.elementAt(i).x - expected[std::size_t(i)].x()) < 1e-9);
            QVERIFY(std::abs(path.elementAt(i).y - expected[std::size_t(i)].y()) < 1e-9);
        }
        QVERIFY(path.elementAt(0).isMoveTo());
        QCOMPARE(path.elementAt(1).type, QPainterPath::CurveToElement);
    }

    void screenshotsOfAFivePointCurve() {
        const QString scale =
            qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2") ? QStringLiteral("@2x") : QString();
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? surfkit::ui::testing::darkPalette()
                                          : QApplication::style()->standardPalette());
            Fixture fixture;
            fixture.view->setCurvePoints(fivePoints);
            auto* mini = new MiniCurveView;
            mini->setFixedSize(80, 80);
            mini->setCurvePoints(fivePoints);
            fixture.window.layout()->addWidget(mini);
            fixture.other->hide();
            QVERIFY(fixture.showAndPaint());
            fixture.select(3);
            const QImage shot = fixture.view->grab().toImage();
            // The field is dark, the selected handle blue.
            const QPoint handle = at(0.75, 0.8) * shot.devicePixelRatio();
            QVERIFY(shot.pixelColor(handle).blue() > shot.pixelColor(handle).red() + 100);
            QVERIFY(shot.pixelColor(at(0.9, 0.1) * shot.devicePixelRatio()).lightness() < 40);
            surfkit::ui::testing::saveScreenshot(
                &fixture.window, QStringLiteral("curve-five-points") +
                                     (dark ? QStringLiteral("-dark") : QStringLiteral("-light")) + scale);
        }
    }
};

SURFKIT_UI_TEST_MAIN(CurveViewTests)
#include "CurveViewTests.moc"
