// The collapsible section: its defaults, the layout built once from the values set before it, the button that
// closes and opens it (its title at once, the delegate told once when the animation ends), and the button shown on
// hover while open and kept while closed.
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QPointingDevice>
#include <QTest>
#include <QToolButton>

#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/CollapsibleView.h"

using namespace surfkit::ui;

namespace {

// Keeps each message in order, so a test can tell one message from two and see that closing was
// reported before opening. The tests clear neither list, so the sizes count from the listener's
// creation.
class Listener : public QObject, public CollapsibleViewDelegate {
public:
    std::vector<bool> heard;
    CollapsibleView* view = nullptr;
    // What the section said of itself when the delegate was told.
    std::vector<bool> expandedWhenTold;
    // Asks the section for its state during the call itself, which proves that the section has
    // already switched when its delegate hears of it.
    void collapsibleViewDidExpand(CollapsibleView* section, bool expanded) override {
        view = section;
        heard.push_back(expanded);
        expandedWhenTold.push_back(section->expanded());
    }
};

// Answers nothing: a delegate without the message.
class Bystander : public QObject {};

// The label has no parent until a section takes it. Its height is what the section reads as its
// expansion height: content(120) gives 120.0.
QWidget* content(int height) {
    auto* widget = new QLabel(QStringLiteral("Content"));
    widget->resize(200, height);
    return widget;
}

// Sends the event straight to the widget, so the real pointer can stay outside every window. The
// local, window and global positions all describe the same point, 5 pixels in from the widget's
// corner.
void enter(QWidget* widget) {
    QEnterEvent event(QPointF(5, 5), widget->mapTo(widget->window(), QPointF(5, 5)),
                      widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &event);
}

// Qt has no event class of its own for leaving, so a plain QEvent of that type is enough.
void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class CollapsibleViewTests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function, so a test that moved the pointer could not
    // disturb the next one.
    void init() {
        // The pointer rests away from every window, so only the tests' own events enter a title bar.
        QCursor::setPos(-1000, -1000);
    }

    void aSectionMadeInCodeHasItsDefaults() {
        CollapsibleView section;
        QCOMPARE(section.contentTitle(), QStringLiteral("Title goes here"));
        QVERIFY(section.expanded());
        QCOMPARE(section.buttonWidth(), 50);
        QCOMPARE(section.buttonHeight(), 24);
        QCOMPARE(section.buttonTopMargin(), 0);
        QCOMPARE(section.buttonLeftMargin(), 0);
        QCOMPARE(section.buttonRightMargin(), 4);
        QCOMPARE(section.titleTopMargin(), 4);
        QCOMPARE(section.titleBottomMargin(), 4);
        QCOMPARE(section.titleLeftMargin(), 8);
        QCOMPARE(section.titleRightMargin(), 8);
        QVERIFY(!section.contentView());
        QVERIFY(!section.expansionConstraint());
        section.resize(300, 100);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QCOMPARE(section.titleText()->text(), QStringLiteral("Title goes here"));
        QCOMPARE(section.titleDisclosureButton()->size(), QSize(50, 24));
        // QRect::right() is left + width - 1. With 300 wide, a margin of 4 and a 50 wide button,
        // the button covers columns 246 to 295, and 300 - 4 - 1 = 295.
        QCOMPARE(section.titleDisclosureButton()->geometry().right(), 300 - 4 - 1);
        QCOMPARE(section.titleDisclosureButton()->text(), QStringLiteral("Hide"));
        QVERIFY(section.titleDisclosureButton()->isHidden());
        QCOMPARE(section.titleText()->x(), 8);
        QCOMPARE(section.titleText()->y(), 4);
        QCOMPARE(section.titleView()->objectName(), QStringLiteral("titleView"));
        QCOMPARE(section.expansionView()->objectName(), QStringLiteral("expansionView"));
        // The margin to the button's left is stored but moves nothing.
        const QRect button = section.titleDisclosureButton()->geometry();
        section.setButtonLeftMargin(40);
        // A resize to the size the widget already has brings no resize event. Going to 301 and
        // back forces the layout to run again and ends at the width at which the button's place
        // was noted.
        section.resize(301, 100);
        section.resize(300, 100);
        QCOMPARE(section.titleDisclosureButton()->geometry(), button);
    }

    void theLayoutIsBuiltOnceFromTheValuesSetBeforeIt() {
        CollapsibleView section;
        section.setContentTitle(QStringLiteral("Properties"));
        section.setContentView(content(120));
        QCOMPARE(section.expansionHeight(), 120.0);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        // The constraint is empty in a section that was never shown and takes the content's height
        // when the layout is built.
        QCOMPARE(section.expansionConstraint(), std::optional<double>(120.0));
        QCOMPARE(section.height(), section.titleBarHeight() + 120);
        // Later values are stored only.
        section.setContentTitle(QStringLiteral("Other"));
        section.setExpanded(false);
        // Asks for the layout a second time. The title, the constraint and the button's text must
        // stay as first built, although the stored values now differ.
        section.updateConstraints();
        QCOMPARE(section.titleText()->text(), QStringLiteral("Properties"));
        QCOMPARE(section.expansionConstraint(), std::optional<double>(120.0));
        QCOMPARE(section.titleDisclosureButton()->text(), QStringLiteral("Hide"));
        // Puts the stored state back to open, so that the closing and opening below start from
        // what the section shows.
        section.setExpanded(true);
        // A new content view opens the section to its height only at the next opening.
        QWidget* first = section.contentView();
        section.setContentView(content(60));
        // The replaced content view is left without a parent, so nothing else deletes it and the
        // test has to.
        QVERIFY(!first->parentWidget());
        delete first;
        QCOMPARE(section.expansionHeight(), 60.0);
        QCOMPARE(section.expansionConstraint(), std::optional<double>(120.0));
        // The section must close first, because the new height is read when it opens. The results
        // are compared without any wait, so both calls have to finish before they return.
        section.animateExpansion(false);
        section.animateExpansion(true);
        QCOMPARE(section.expansionConstraint(), std::optional<double>(60.0));
        QCOMPARE(section.height(), section.titleBarHeight() + 60);
        delete section.contentView();
    }

    void hideClosesToTheTitleBarAndTellsTheDelegateOnceAfterTheAnimation() {
        // The checks right after the click need a running animation: the state has changed by
        // then, but the delegate has heard nothing yet.
        AnimationPolicy::setAnimationsEnabled(true);
        CollapsibleView section;
        QWidget* shown = content(100);
        section.setContentView(shown);
        Listener listener;
        section.setDelegate(&listener);
        section.resize(300, 200);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        // While the section is open the button is hidden until the pointer enters the title bar,
        // so it has to be brought up before it can be clicked.
        enter(section.titleView());
        QVERIFY(section.titleDisclosureButton()->isVisible());
        QTest::mouseClick(section.titleDisclosureButton(), Qt::LeftButton);
        // At once: the state and the button's title; the delegate waits for the animation.
        QVERIFY(!section.expanded());
        QCOMPARE(section.titleDisclosureButton()->text(), QStringLiteral("Show"));
        QVERIFY(listener.heard.empty());
        QTRY_COMPARE_WITH_TIMEOUT(listener.heard.size(), std::size_t(1), 3000);
        QCOMPARE(listener.heard.front(), false);
        QCOMPARE(listener.view, &section);
        QCOMPARE(section.expansionConstant(), 0.0);
        QTRY_COMPARE(section.height(), section.titleBarHeight());
        QVERIFY(!shown->isVisible());
        // The wait above ends as soon as one message has arrived. These further 100 ms give a
        // second, unwanted message time to show itself.
        QTest::qWait(100);
        QCOMPARE(listener.heard.size(), std::size_t(1));

        // No enter event is needed this time, because the button stays visible while the section
        // is closed.
        QTest::mouseClick(section.titleDisclosureButton(), Qt::LeftButton);
        QCOMPARE(section.titleDisclosureButton()->text(), QStringLiteral("Hide"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.heard.size(), std::size_t(2), 3000);
        QCOMPARE(listener.heard.back(), true);
        QCOMPARE(listener.expandedWhenTold, (std::vector<bool>{false, true}));
        QTRY_COMPARE(section.height(), section.titleBarHeight() + 100);
        AnimationPolicy::setAnimationsEnabled(false);

        // A delegate without the message is passed over.
        Bystander bystander;
        section.setDelegate(&bystander);
        // Bystander derives from QObject alone, so it can be set as the delegate yet has no method
        // to call. The section must still change its state.
        section.toggleExpand();
        QVERIFY(!section.expanded());
    }

    void theButtonShowsOnHoverWhileOpenAndStaysWhileClosed() {
        CollapsibleView section;
        section.setContentView(content(50));
        section.resize(300, 200);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QToolButton* button = section.titleDisclosureButton();
        enter(section.titleView());
        QVERIFY(button->isVisible());
        leave(section.titleView());
        QVERIFY(button->isHidden());
        enter(section.titleView());
        // Closes the section while the pointer is over the title bar. From here on, leaving must
        // no longer hide the button.
        section.toggleExpand();
        QVERIFY(button->isVisible());
        leave(section.titleView());
        QVERIFY(button->isVisible());
        enter(section.titleView());
        leave(section.titleView());
        QVERIFY(button->isVisible());
        // Reports of another header change nothing.
        CollapsibleHeaderView stranger;
        // Opening alone does not hide the button, even with the pointer gone. It goes when the
        // section's own title view reports that the pointer is outside.
        section.toggleExpand();
        section.updateDisclosureButton(&stranger, true);
        QVERIFY(button->isVisible());
        section.updateDisclosureButton(section.titleView(), false);
        QVERIFY(button->isHidden());
        delete section.contentView();
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc generates for it must be
// included here, after the definition.
SURFKIT_UI_TEST_MAIN(CollapsibleViewTests)
#include "CollapsibleViewTests.moc"
