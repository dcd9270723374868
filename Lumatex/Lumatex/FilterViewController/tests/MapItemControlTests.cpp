// The map item's control rows, the strip that opens them, the collection's scroll view looks and the preview's
// popover, each on its own with a small host in place of the map item.
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include "Lumatex/Lumatex/FilterViewController/FilterPopover.h"
#include "Lumatex/Lumatex/FilterViewController/FilterScrollView.h"
#include "Lumatex/Lumatex/FilterViewController/ItemControlView.h"
#include "Lumatex/Lumatex/FilterViewController/tests/ImageItemFixture.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using lumatex::testing::StoneDocument;
using platform::foundation::NotificationCenter;

Q_DECLARE_METATYPE(surfkit::ControlSetting)

namespace {

surfkit::ControlSetting control(const char* identifier, const char* minValue, const char* maxValue, const char* value) {
    return surfkit::ControlSetting(identifier, identifier, minValue, maxValue, value);
}

// A row made as the strip makes one: view first, then its setting.
std::unique_ptr<FilterControlViewController, surfkit::ui::ViewControllerDeleter>
makeRow(const surfkit::ControlSetting& setting) {
    std::unique_ptr<FilterControlViewController, surfkit::ui::ViewControllerDeleter> row(
        new FilterControlViewController);
    row->view()->resize(200, FilterControlViewController::rowHeight);
    row->setRepresentedObject(setting);
    return row;
}

// The map item as the strip sees it: a view of a given height holding the strip, its filter and its heights.
struct Host : ItemControlViewDelegate {
    surfkit::ImageFilterPtr filter;
    QWidget view;
    ItemControlView* strip = nullptr;
    double additional = 0;
    std::vector<FilterControlViewController*> configured;

    Host(surfkit::ImageFilterPtr f, int height) : filter(std::move(f)) {
        view.resize(220, height);
        strip = new ItemControlView(&view);
        strip->setFixedHeight(22);
        strip->setGeometry(0, height - 22, 220, 22);
        strip->setDelegate(this);
    }
    surfkit::ImageFilterPtr imageFilter() const override { return filter; }
    QWidget* controlHostView() override { return &view; }
    double additionalControlHeight() const override { return additional; }
    void setAdditionalControlHeight(double height) override { additional = height; }
    void controlHostNeedsLayout() override {}
    void configure(FilterControlViewController* row) override { configured.push_back(row); }
};

QStringList shownLabels(const ItemControlView* strip) {
    QStringList labels;
    auto* layout = strip->controlStackView()->layout();
    for (int at = 0; at < layout->count(); ++at)
        if (auto* row = layout->itemAt(at)->widget()) labels << row->findChild<QLabel*>()->text();
    return labels;
}

void enter(QWidget* widget) {
    QEnterEvent event(QPointF(5, 5), widget->mapTo(widget->window(), QPointF(5, 5)),
                      widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &event);
}

// A preview whose edit runs while `editing` is set.
class FakePreview : public FilterPreviewViewController {
public:
    bool editing = false;
    EditView* editView() const override { return editing ? &edit_ : nullptr; }

private:
    mutable EditView edit_;
};

} // namespace

class MapItemControlTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { lumatex::testing::installMainQueue(); }

    // --- Rows ------------------------------------------------------------------------------------------------

    void aSliderPositionStoresHundredthsAndShowsOneDigit_data() {
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("cut, not rounded") << "0"
                                          << "1" << 0.4567 << "0.45"
                                          << "0.4";
        QTest::newRow("a whole number") << "0"
                                        << "1" << 1.0 << "1.0"
                                        << "1.0";
        QTest::newRow("negative, toward zero") << "-1"
                                               << "1" << -0.015 << "-0.01"
                                               << "0.0";
        QTest::newRow("binary just below hundredths") << "0"
                                                      << "1" << 0.29 << "0.29"
                                                      << "0.3";
        QTest::newRow("wider range") << "0"
                                     << "20" << 12.5 << "12.5"
                                     << "12.5";
    }
    void aSliderPositionStoresHundredthsAndShowsOneDigit() {
        QFETCH(QString, minimum);
        QFETCH(QString, maximum);
        QFETCH(double, position);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        auto row = makeRow(control("Blur", minimum.toLatin1(), maximum.toLatin1(), "0"));
        int posts = 0;
        auto token = NotificationCenter::defaultCenter().addObserver(
            FilterControlViewController::valueChangedNotification, row.get(),
            [&](const platform::foundation::Notification&) { ++posts; });
        row->slider()->setDoubleValue(position);
        row->sliderChanged();
        QCOMPARE(QString::fromStdString(row->controlSetting()->value), stored);
        const QString separator = QLocale().decimalPoint();
        if (qEnvironmentVariable("LC_ALL").startsWith(QLatin1String("de"))) QCOMPARE(separator, QStringLiteral(","));
        QCOMPARE(row->valueTextField()->text(), QString(shown).replace(QLatin1Char('.'), separator));
        QCOMPARE(posts, 1);
    }

    void aSettingSetsLabelRangeAndValue_data() {
        QTest::addColumn<surfkit::ControlSetting>("setting");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << control("Gamma", "0", "2", "0.75") << 0.0 << 2.0 << 0.75 << "0.8";
        QTest::newRow("comma as separator") << control("Gamma", "0,5", "2", "1,25") << 0.5 << 2.0 << 1.25 << "1.2";
        QTest::newRow("no number") << control("Gamma", "0", "1", "abc") << 0.0 << 1.0 << 0.0 << "0.0";
        QTest::newRow("range that is no number") << control("Gamma", "x", "y", "0") << 0.0 << 0.0 << 0.0 << "0.0";
    }
    void aSettingSetsLabelRangeAndValue() {
        QFETCH(surfkit::ControlSetting, setting);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, value);
        QFETCH(QString, shown);
        auto row = makeRow(setting);
        QCOMPARE(row->labelTextField()->text(), QStringLiteral("Gamma"));
        QCOMPARE(row->slider()->doubleMinimum(), minimum);
        QCOMPARE(row->slider()->doubleMaximum(), maximum);
        QCOMPARE(row->slider()->doubleValue(), value);
        QCOMPARE(row->valueTextField()->text(), shown.replace(QLatin1Char('.'), QLocale().decimalPoint()));
    }

    void aDisabledRowStaysDisabledUnderANewSetting() {
        auto row = makeRow(control("Blur", "0", "1", "0.2"));
        row->setEnabled(false);
        row->updateControls();
        QVERIFY(!row->slider()->isEnabled());
        row->setRepresentedObject(control("Blur", "0", "1", "0.6"));
        QVERIFY(!row->slider()->isEnabled());
        QCOMPARE(row->slider()->doubleValue(), 0.6);
        row->setEnabled(true);
        row->updateControlsLater();
        QVERIFY(!row->slider()->isEnabled());
        QTRY_VERIFY(row->slider()->isEnabled());
    }

    void aDoubleClickIsAnnouncedOnceAndNeverTracked() {
        auto row = makeRow(control("Blur", "0", "1", "0"));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(row->view());
        window.resize(240, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ControlSlider* slider = row->slider();
        int doubleClicks = 0, edits = 0;
        auto token = NotificationCenter::defaultCenter().addObserver(ControlSlider::doubleClickNotification, slider,
                                                                     [&](const platform::foundation::Notification&) {
                                                                         ++doubleClicks;
                                                                         // As the map item answers: back to the
                                                                         // default.
                                                                         slider->setDoubleValue(0);
                                                                     });
        connect(slider, &ControlSlider::doubleValueEdited, this, [&] { ++edits; });
        const QPoint end(slider->width() - 3, slider->height() / 2);
        QTest::mousePress(slider, Qt::LeftButton, {}, end);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, end);
        QVERIFY(slider->doubleValue() > 0.9); // the first click moves the knob
        QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(end), slider->mapToGlobal(QPointF(end)), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &second);
        QTest::mouseMove(slider, QPoint(slider->width() / 2, slider->height() / 2));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, end);
        QCOMPARE(doubleClicks, 1);
        QCOMPARE(slider->doubleValue(), 0.0);
        QCOMPARE(edits, 1);
        // The next plain click tracks again.
        QTest::mouseClick(slider, Qt::LeftButton, {}, end);
        QVERIFY(slider->doubleValue() > 0.9);
    }

    // --- The strip ---------------------------------------------------------------------------------------------

    void theFirstOpeningMakesEveryRowAndShowsThoseThatFit_data() {
        QTest::addColumn<int>("hostHeight");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("canExpand");
        // Base 22; each row 22; a row shows while the host stays taller than the strip by more than 22.
        QTest::newRow("room for all") << 200 << QStringList{"Blur", "Gamma", "Brightness"} << true;
        QTest::newRow("room for two") << 100 << QStringList{"Gamma", "Brightness"} << false;
        QTest::newRow("slightly taller than the strip") << 60 << QStringList{} << false;
    }
    void theFirstOpeningMakesEveryRowAndShowsThoseThatFit() {
        QFETCH(int, hostHeight);
        QFETCH(QStringList, shown);
        QFETCH(bool, canExpand);
        StoneDocument stone;
        const auto filter = stone.roughness();
        filter->setControls({});
        Host host(filter, hostHeight);
        host.strip->setSelected(true);
        host.strip->expand();
        QCOMPARE(host.strip->controllerItems().size(), std::size_t(3));
        // The last shown row stands first in the stack.
        QCOMPARE(shownLabels(host.strip), shown);
        QCOMPARE(host.strip->isExpanded(), !shown.isEmpty());
        QCOMPARE(host.strip->canExpand(), canExpand);
        QCOMPARE(host.additional, 22.0 * shown.size());
        QCOMPARE(host.strip->height(), 22 + 22 * int(shown.size()));
        QCOMPARE(int(host.configured.size()), int(shown.size()));
        QVERIFY(host.strip->processed());
        // Every control is stored in the filter, shown or not.
        std::vector<std::string> stored;
        for (const auto& c : filter->controllers())
            stored.push_back(c.identifier);
        QCOMPARE(stored, (std::vector<std::string>{"Brightness", "Gamma", "Blur"}));

        // Deselecting removes the rows and their height; the rows stay for the next opening.
        host.strip->setSelected(false);
        QVERIFY(!host.strip->isExpanded());
        QCOMPARE(host.additional, 0.0);
        QCOMPARE(host.strip->height(), 22);
        QCOMPARE(host.strip->controllerItems().size(), std::size_t(3));
    }

    void theStripOpensOnlyWithThePointerOverItWhileSelected() {
        StoneDocument stone;
        Host host(stone.roughness(), 200);
        host.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.view));
        QCursor::setPos(host.view.mapToGlobal(QPoint(5, 5)));
        host.strip->setSelected(true);
        QVERIFY(!host.strip->isExpanded()); // selected with the pointer elsewhere
        QVERIFY(!host.strip->isTimerRunning());
        QCursor::setPos(host.strip->mapToGlobal(QPoint(5, 5)));
        enter(host.strip);
        QVERIFY(host.strip->isExpanded());
        host.strip->setSelected(false);
        // Not selected: hovering opens nothing.
        enter(host.strip);
        QVERIFY(!host.strip->isExpanded());
        // Selecting with the pointer over it opens it at once.
        host.strip->setSelected(true);
        QVERIFY(host.strip->isExpanded());
    }

    void aTooShortItemStopsHoveringButSelectionStillChecks() {
        StoneDocument stone;
        Host host(stone.roughness(), 60);
        host.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.view));
        QCursor::setPos(host.strip->mapToGlobal(QPoint(5, 5)));
        host.strip->setSelected(true);
        QVERIFY(!host.strip->isExpanded());
        QVERIFY(!host.strip->canExpand());
        QVERIFY(host.strip->processed());
        host.view.resize(220, 200);
        host.strip->setSelected(false);
        enter(host.strip); // hovering is off for good
        QVERIFY(!host.strip->processed());
        host.strip->setSelected(true); // the selection's check still runs, and now there is room
        QVERIFY(host.strip->isExpanded());
    }

    void oneStripIsOpenAtATime() {
        StoneDocument stone;
        Host first(stone.roughness(), 200);
        Host second(stone.filterSet->filterNamed(surfkit::FilterName::metallic), 200);
        first.strip->setSelected(true);
        first.strip->expand();
        QVERIFY(first.strip->isExpanded());
        second.strip->setSelected(true);
        second.strip->expand();
        QVERIFY(second.strip->isExpanded());
        QVERIFY(!first.strip->isExpanded());
        QCOMPARE(first.additional, 0.0);
    }

    void enablingReachesEveryRowOnTheNextTurn() {
        StoneDocument stone;
        Host host(stone.roughness(), 100); // one row stays hidden
        host.strip->setSelected(true);
        host.strip->expand();
        host.strip->setControlsEnabled(false);
        for (auto* row : host.strip->controllerItems())
            QTRY_VERIFY(!row->slider()->isEnabled());
    }

    // --- The scroll view -------------------------------------------------------------------------------------

    void theLockedLookHasOneTextAndGoesWhenUnlocked() {
        FilterScrollView scroll;
        scroll.resize(600, 240);
        auto* content = new QWidget;
        content->resize(900, 220);
        scroll.setWidget(content);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        auto lockTexts = [&] {
            int count = 0;
            for (QLabel* label : scroll.findChildren<QLabel*>())
                if (label->text() == QLatin1String(FilterScrollView::lockedText)) ++count;
            return count;
        };
        QCOMPARE(lockTexts(), 0); // the flag starts true with no look applied
        scroll.setLocked(true);
        scroll.setLocked(true);
        QCOMPARE(lockTexts(), 1);
        QVERIFY(scroll.lockOverlay()->isVisible());
        QCOMPARE(scroll.lockOverlay()->geometry(), scroll.viewport()->rect());
        auto* text = scroll.lockOverlay()->findChild<QLabel*>();
        QCOMPARE(text->size(), QSize(400, 30).expandedTo(text->sizeHint()));
        QVERIFY(text->width() >= text->fontMetrics().horizontalAdvance(text->text())); // never clipped
        QCOMPARE(text->geometry().center(), scroll.viewport()->rect().center());
        QVERIFY(text->font().bold());
        QCOMPARE(text->font().pointSize(), 24);
        // The fill darkens what lies under it by half.
        const QImage grab = scroll.grab().toImage();
        const QColor under = grab.pixelColor(scroll.viewport()->geometry().topLeft() + QPoint(40, 40));
        QVERIFY2(under.lightness() < QApplication::palette().color(QPalette::Window).lightness() * 0.6,
                 qPrintable(under.name()));
        scroll.resize(700, 300); // the overlay follows the viewport
        QTRY_COMPARE(scroll.lockOverlay()->geometry(), scroll.viewport()->rect());
        scroll.resize(300, 200); // narrower than the text: a smaller font, never clipped
        QTRY_COMPARE(scroll.lockOverlay()->geometry(), scroll.viewport()->rect());
        QVERIFY(text->font().pointSize() < 24);
        QVERIFY(text->geometry().left() >= 0 && text->geometry().right() < scroll.viewport()->width());
        scroll.setLocked(false);
        QCOMPARE(lockTexts(), 0);
        QVERIFY(!scroll.lockOverlay());
    }

    void withoutAMaterialTheNotApplicableViewCovers() {
        FilterScrollView scroll;
        scroll.resize(500, 200);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        scroll.setApplicable(false);
        QTRY_VERIFY(scroll.naView()->isVisible());
        QCOMPARE(scroll.naView()->parentWidget(), &scroll);
        QCOMPARE(scroll.naView()->geometry(), scroll.viewport()->geometry());
        scroll.setApplicable(true);
        QVERIFY(!scroll.naView()->isVisible());
    }

    // --- The preview's popover -------------------------------------------------------------------------------

    void thePreviewPopoverStaysOpenWhileItsPreviewEdits() {
        QWidget anchor;
        anchor.resize(300, 200);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        FilterPopover popover;
        popover.setBehavior(surfkit::ui::Popover::Behavior::applicationDefined);
        auto* preview = new FakePreview;
        popover.setContentViewController(surfkit::ui::ViewControllerPtr(preview));
        popover.show(QRect(10, 10, 40, 40), &anchor, surfkit::ui::Popover::Edge::maxX);
        QVERIFY(popover.isShown());
        preview->editing = true;
        popover.close();
        QVERIFY(popover.isShown());
        popover.window()->close(); // the window's own close too
        QVERIFY(popover.isShown());
        static_cast<surfkit::ui::Popover&>(popover).close();
        QVERIFY(popover.isShown());
        preview->editing = false;
        popover.close();
        QVERIFY(!popover.isShown());
    }

    // A press outside the shown popover, or the focus moving out of it, asks its owner one turn later; an allowed
    // request is handed on, a refused one and anything inside it (its window, a menu above it) are not.
    void aPressOrTheFocusOutsideAsksTheOwnerToClose_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("focus");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<int>("requests");
        QTest::newRow("press outside, allowed") << "outside" << false << true << 1;
        QTest::newRow("press outside, refused") << "outside" << false << false << 0;
        QTest::newRow("press inside") << "inside" << false << true << 0;
        QTest::newRow("press in a menu above it") << "menu" << false << true << 0;
        QTest::newRow("focus outside") << "outside" << true << true << 1;
        QTest::newRow("focus inside") << "inside" << true << true << 0;
    }
    void aPressOrTheFocusOutsideAsksTheOwnerToClose() {
        QFETCH(QString, where);
        QFETCH(bool, focus);
        QFETCH(bool, allowed);
        QFETCH(int, requests);
        QWidget anchor;
        anchor.resize(300, 200);
        auto* outside = new QLineEdit(&anchor);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowActive(&anchor));
        FilterPopover popover;
        popover.setBehavior(surfkit::ui::Popover::Behavior::applicationDefined);
        auto* preview = new FakePreview;
        popover.setContentViewController(surfkit::ui::ViewControllerPtr(preview));
        auto* inside = new QLineEdit(preview->view());
        int asked = 0, handed = 0;
        popover.setShouldClose([&] {
            ++asked;
            return allowed;
        });
        connect(&popover, &FilterPopover::closeRequested, this, [&] { ++handed; });
        popover.show(QRect(10, 10, 40, 40), &anchor, surfkit::ui::Popover::Edge::maxX);
        QVERIFY(QTest::qWaitForWindowExposed(popover.window()));
        QTest::qWait(50);
        asked = handed = 0;
        QMenu menu(inside);
        menu.addAction(QStringLiteral("Entry"));

        QWidget* target = where == "outside" ? static_cast<QWidget*>(outside) : inside;
        if (where == "menu") {
            menu.popup(popover.window()->geometry().center());
            QVERIFY(QTest::qWaitForWindowExposed(&menu));
            target = &menu;
        }
        if (focus) {
            target->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(target->window()));
            target->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), target);
        } else {
            QTest::mousePress(target, Qt::LeftButton, {}, QPoint(4, 4));
            QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(4, 4));
        }
        QTest::qWait(50);
        QCOMPARE(handed, requests);
        QCOMPARE(asked, where == "outside" ? 1 : 0);
        // The owner closes; the popover never closes by itself.
        QVERIFY(popover.isShown());
    }
};

SURFKIT_UI_TEST_MAIN(MapItemControlTests)
#include "MapItemControlTests.moc"
