// The menu item views: the recent-colour palette's swatches, the 0.2 s guard between entering a swatch and a release
// that chooses, a choice that closes the menu and triggers the item with the colour, what the palette paints, the
// image row's highlight, and the scenes they are made from.
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidgetAction>

#include "SurfkitCore/PBRConfiguration/ColorManager.h"
#include "SurfkitUI/Controls/QtColor.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/MenuImageView.h"
#include "SurfkitUI/PBRInspector/MenuItemRecentColorView.h"
#include "SurfkitUI/PBRInspector/MenuItemViewController.h"

using namespace surfkit::ui;
using platform::foundation::Color;

namespace {

// The pointer comes into the view at the point, at the time in milliseconds.
void enterAt(QWidget* view, QPointF point, ulong time) {
    // The one point serves as both the local and the scene position, and the global one is mapped
    // from it. sendEvent delivers before it returns, so the event can live on the stack and a test
    // can check the view's state on its next line.
    QEnterEvent event(point, point, view->mapToGlobal(point));
    event.setTimestamp(time);
    QApplication::sendEvent(view, &event);
}

void moveTo(QWidget* view, QPointF point, ulong time) {
    // No button is held, so this is a hovering move. It reaches the view just because it is sent
    // straight to it, whatever the real pointer does.
    QMouseEvent event(QEvent::MouseMove, point, view->mapToGlobal(point), Qt::NoButton, Qt::NoButton, {});
    event.setTimestamp(time);
    QApplication::sendEvent(view, &event);
}

void releaseAt(QWidget* view, QPointF point, ulong time) {
    // The left button is the one that changed, while the set of held buttons is empty, since that
    // set describes the state after the release.
    QMouseEvent event(QEvent::MouseButtonRelease, point, view->mapToGlobal(point), Qt::LeftButton, Qt::NoButton, {});
    event.setTimestamp(time);
    QApplication::sendEvent(view, &event);
}

// The centre of swatch i of a palette of 264 x 44.
QPointF swatch(int i) {
    // The pitch is 264 / 12 = 22 and the second row starts at 44 / 2 + 5 = 27. Swatch 13 is column
    // 1 of the second row: x = 5 + 22 + 5.5 = 32.5 and y = 27 + 5.5 = 32.5. At another view size
    // these points no longer match the swatches.
    return {5 + (i % 12) * 22 + 5.5, (i < 12 ? 5 : 27) + 5.5};
}

// A palette shown in a menu item of an open menu.
struct PaletteMenu {
    // The menu is declared first because the item's initialiser takes it as parent, and members
    // are initialised in declaration order. The item belongs to the menu, and the view to the item
    // once it is the default widget, so nothing is deleted by hand.
    QMenu menu;
    QWidgetAction* item = new QWidgetAction(&menu);
    MenuItemRecentColorView* view = new MenuItemRecentColorView;
    PaletteMenu() {
        item->setDefaultWidget(view);
        // A value that a choice has to replace: the tests read a QColor back from the same place
        // afterwards.
        item->setData(QStringLiteral("before"));
        menu.addAction(item);
        // popup() returns at once, where exec() would wait for the menu to close and the test
        // could send no events.
        menu.popup(QPoint(0, 0));
        // The size is set after the popup, since a menu lays out its widgets when it opens and
        // would replace a size given earlier. swatch() relies on exactly 264 x 44.
        view->resize(264, 44);
    }
};

// Areas made without an index.
class UnnumberedView : public TrackingAreaView {
public:
    // One area covers the whole view and carries no index, so entering it shows what
    // whichTrackID() gives when there is no number to report.
    std::vector<TrackingArea> makeTrackingAreas() const override { return {{QRectF(rect()), std::nullopt}}; }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, after initTestCase(). The tests
// share the recent colours set there and none of them changes the list; each builds its own views
// and menus.
class MenuItemViewsTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Red rises with i while green falls, so no two of the 24 colours are alike and a mixed-up
        // index shows. Colour 4, for example, has red 4/23, green 19/23 and blue (4 % 3) / 2 =
        // 0.5.
        std::vector<surfkit::ColorItem> colours;
        for (int i = 0; i < 24; ++i)
            colours.emplace_back(Color::sRGB(i / 23.0, 1 - i / 23.0, (i % 3) / 2.0));
        // The views are given no colours by the tests, so the shared manager has to hold them
        // before a palette is painted or chosen from.
        surfkit::ColorManager::shared().setRecentColors(colours);
    }

    void theSwatchesLieInTwoRowsOfTwelve() {
        MenuItemRecentColorView view;
        view.resize(264, 44);
        const auto rects = view.trackingRects();
        QCOMPARE(rects.size(), std::size_t(24));
        QCOMPARE(rects[0], QRectF(5, 5, 11, 11));
        QCOMPARE(rects[1], QRectF(27, 5, 11, 11));
        QCOMPARE(rects[2], QRectF(49, 5, 11, 11));
        // The last column starts at 5 + 242 = 247 and ends at 258, which leaves 6 points to the
        // right edge at 264.
        QCOMPARE(rects[11], QRectF(5 + 11 * 22, 5, 11, 11));
        QCOMPARE(rects[12], QRectF(5, 27, 11, 11));
        QCOMPARE(rects[23], QRectF(5 + 11 * 22, 27, 11, 11));
        // The pitch is a twelfth of the width, rounded down; the second row at half the height, rounded down, + 5.
        view.resize(275, 45);
        // 275 / 12 is 22.9, so 22, and x is 5 + 22 = 27; 45 / 2 is 22.5, so 22, and y is 22 + 5 =
        // 27. Both are the same as at 264 x 44.
        QCOMPARE(view.trackingRects()[1], QRectF(27, 5, 11, 11));
        QCOMPARE(view.trackingRects()[12], QRectF(5, 27, 11, 11));
        QCOMPARE(view.viewTrackingAreas().size(), std::size_t(24));
        // An area's index is its swatch's number, counted along the first row and on through the
        // second. That number is what whichTrackID() returns and what picks the colour.
        QCOMPARE(view.viewTrackingAreas()[13].index, std::optional<int>(13));
    }

    void aReleaseChoosesOnlyFromAFifthOfASecondAfterEntering() {
        PaletteMenu palette;
        QVERIFY(palette.menu.isVisible());
        // The spy has to exist before the first release, as it counts just the signals sent after
        // it is made.
        QSignalSpy chosen(palette.item, &QAction::triggered);
        enterAt(palette.view, swatch(0), 1000);
        QCOMPARE(palette.view->whichTrackID(), 0);
        // Events carry milliseconds and the view keeps seconds: 1000 becomes 1.0.
        QCOMPARE(palette.view->lastEnteredTime(), 1.0);
        // 150 ms after entering is under 0.2 s, so nothing is chosen and the menu stays open. The
        // entry itself also stays, which lets the next release be measured from the same 1.0.
        releaseAt(palette.view, swatch(0), 1150);
        QCOMPARE(chosen.count(), 0);
        QVERIFY(palette.menu.isVisible());
        // 250 ms after the entry passes the guard. One release then stores the colour in the item,
        // triggers it and closes the menu.
        releaseAt(palette.view, swatch(0), 1250);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(palette.item->data().value<QColor>().rgb(), toQColor(surfkit::ColorManager::shared().color(0)).rgb());
        QVERIFY(!palette.menu.isVisible());
        // The view is outside again, its guard reset.
        QVERIFY(!palette.view->trackingEntered());
        QCOMPARE(palette.view->whichTrackID(), TrackingAreaView::notFound);
        QCOMPARE(palette.view->lastEnteredTime(), 0.0);
    }

    void aNewSwatchRestartsTheGuardAndTheSameOneDoesNot() {
        PaletteMenu palette;
        QSignalSpy chosen(palette.item, &QAction::triggered);
        enterAt(palette.view, swatch(3), 1000);
        moveTo(palette.view, swatch(4), 1300);
        QCOMPARE(palette.view->lastEnteredTime(), 1.3);
        // 400 ms have passed since the pointer came into the view but just 100 ms since it reached
        // swatch 4, and the latter counts.
        releaseAt(palette.view, swatch(4), 1400);
        QCOMPARE(chosen.count(), 0);
        // Out to the gap and back onto the same swatch: the time of the first entry holds.
        moveTo(palette.view, swatch(4) + QPointF(11, 0), 1450);
        QVERIFY(!palette.view->trackingEntered());
        // Swatch 4 spans x 93 to 104 and swatch 5 starts at 115, so 98.5 + 11 = 109.5 lies between
        // them. The release is 400 ms past the entry, yet chooses nothing because no swatch is
        // under the pointer.
        releaseAt(palette.view, swatch(4) + QPointF(11, 0), 1700);
        QCOMPARE(chosen.count(), 0);
        moveTo(palette.view, swatch(4), 1650);
        QCOMPARE(palette.view->lastEnteredTime(), 1.3);
        // Just 10 ms after coming back, but 360 ms after the first entry at 1.3, so this release
        // chooses.
        releaseAt(palette.view, swatch(4), 1660);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(palette.item->data().value<QColor>().rgb(), toQColor(surfkit::ColorManager::shared().color(4)).rgb());
    }

    void withoutAMenuItemAReleaseOnlyResets() {
        MenuItemRecentColorView view;
        view.resize(264, 44);
        enterAt(&view, swatch(14), 1000);
        QVERIFY(view.trackingEntered());
        QCOMPARE(view.whichTrackID(), 14);
        // A full second after the entry, so the guard is not what holds the choice back. There is
        // no item to trigger, and the view still goes back to its outside state.
        releaseAt(&view, swatch(14), 2000);
        QVERIFY(!view.trackingEntered());
        QCOMPARE(view.whichTrackID(), TrackingAreaView::notFound);
        UnnumberedView unnumbered;
        unnumbered.resize(50, 20);
        // The areas are made anew for the size just set, as this view is never shown.
        unnumbered.updateViewTrackingAreas();
        enterAt(&unnumbered, QPointF(5, 5), 10);
        QCOMPARE(unnumbered.whichTrackID(), -1);
    }

    void thePalettePaintsTheRecentColoursAndRingsTheOneUnderThePointer() {
        MenuItemRecentColorView view;
        view.resize(264, 44);
        enterAt(&view, swatch(13), 1000);
        // grab() renders the view without showing it, including the state left by the enter event.
        const QImage image = view.grab().toImage();
        for (int i : {0, 5, 13, 23})
            QCOMPARE(image.pixelColor(swatch(i).toPoint()).rgb(),
                     toQColor(surfkit::ColorManager::shared().color(i)).rgb());
        const QColor ring = view.palette().color(QPalette::Highlight);
        const QRectF ringed = view.trackingRects()[13];
        // The ring is sampled 2.5 points left of the swatch: x is 27 - 2.5 = 24.5, rounded to 25.
        // The same offset beside swatch 12, which the pointer is not on, must not have the
        // highlight colour.
        QCOMPARE(image.pixelColor(QPointF(ringed.x() - 2.5, ringed.center().y()).toPoint()), ring);
        const QRectF plain = view.trackingRects()[12];
        QVERIFY(image.pixelColor(QPointF(plain.x() - 2.5, plain.center().y()).toPoint()) != ring);
        // The outline is black, half a point up and left of the swatch.
        const QColor outline =
            image.pixelColor(QPoint(static_cast<int>(plain.x()) - 1, static_cast<int>(plain.y()) + 5));
        // The pixel is (4, 32), one to the left of the swatch that starts at x 5. It has to be
        // dark rather than pure black, so a blended edge passes too.
        QVERIFY(outline.lightness() < 128);
    }

    void theImageRowHighlightsAndChoosesItsItem() {
        QMenu menu;
        auto* item = new QWidgetAction(&menu);
        auto* row = new MenuImageView;
        QVERIFY(row->compact());
        QImage map(64, 64, QImage::Format_RGB32);
        map.fill(Qt::darkRed);
        row->setImage(map);
        row->setLabel(QStringLiteral("Roughness.png"));
        QCOMPARE(row->textLabel()->text(), QStringLiteral("Roughness.png"));
        // A missing label empties the text instead of leaving the last one, so a reused row cannot
        // show an old name.
        row->setLabel(std::nullopt);
        QCOMPARE(row->textLabel()->text(), QString());
        row->setLabel(QStringLiteral("Roughness.png"));
        item->setDefaultWidget(row);
        item->setData(QStringLiteral("/maps/Roughness.png"));
        menu.addAction(item);
        menu.popup(QPoint(0, 0));
        QSignalSpy chosen(item, &QAction::triggered);
        enterAt(row, QPointF(100, 10), 500);
        // The enter event only changes the state; the highlight is looked for in a fresh
        // rendering, at a corner pixel away from the picture and the text.
        const QImage lit = row->grab().toImage();
        QCOMPARE(lit.pixelColor(2, 2), row->palette().color(QPalette::Highlight));
        QCOMPARE(row->textLabel()->palette().color(QPalette::WindowText),
                 row->palette().color(QPalette::HighlightedText));
        releaseAt(row, QPointF(100, 10), 900);
        QCOMPARE(chosen.count(), 1);
        // The image row chooses its item with the item's own value.
        QCOMPARE(item->data().toString(), QStringLiteral("/maps/Roughness.png"));
        QVERIFY(!menu.isVisible());
        // The row is rendered again before its label's colour is read, as it was for the lit state
        // above.
        row->grab();
        QCOMPARE(row->textLabel()->palette().color(QPalette::WindowText), row->palette().color(QPalette::Text));
    }

    void theViewsComeFromTheInspectorsScenes() {
        // The scenes have to be registered before they can be instantiated by storyboard and scene
        // name.
        registerInspectorScenes();
        auto image = Storyboard::instantiate<MenuItemViewController>(QString::fromLatin1(inspectorStoryboard),
                                                                     QString::fromLatin1(menuItemImageScene));
        QVERIFY(image);
        // Both scenes give the same controller class, so the view's actual type is what tells them
        // apart.
        QVERIFY(qobject_cast<MenuImageView*>(image->view()));
        auto colours = Storyboard::instantiate<MenuItemViewController>(QString::fromLatin1(inspectorStoryboard),
                                                                       QString::fromLatin1(menuItemColorImageScene));
        QVERIFY(colours);
        QVERIFY(qobject_cast<MenuItemRecentColorView*>(colours->view()));
    }
};

// The class with Q_OBJECT stands in a .cpp file, so moc's output is included below it, where the
// class is already complete.
SURFKIT_UI_TEST_MAIN(MenuItemViewsTests)
#include "MenuItemViewsTests.moc"
