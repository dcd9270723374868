// The scrolling stack: panes inserted by index and as wide as the stack, inset panes in containers with their
// insets, removal, showing and hiding through the animation hook with each completion once, scrolling to a pane now
// or once the column can scroll (exactly once), and a border only once one is assigned.
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/ScrollingStackViewController.h"

using namespace surfkit::ui;

namespace {

// A pane of a fixed height with a label inside.
class Pane : public PropertyViewController {
public:
    explicit Pane(int height, QString name = {}) : height_(height), name_(std::move(name)) {}

protected:
    QWidget* loadView() override {
        auto* root = new QWidget;
        root->setObjectName(name_);
        root->setFixedHeight(height_);
        auto* layout = new QVBoxLayout(root);
        layout->addWidget(new QLabel(name_));
        return root;
    }

private:
    int height_;
    QString name_;
};

// Animations that keep their completions, so a test decides when each one finishes.
struct HeldAnimations {
    std::vector<ScrollingStackViewController::Completion> completions;
    ScrollingStackViewController::Animation hook() {
        return [this](std::function<void()> changes, ScrollingStackViewController::Completion completion) {
            if (changes) changes();
            completions.push_back(std::move(completion));
        };
    }
    void finishAll(bool finished = true) {
        auto pending = std::move(completions);
        completions.clear();
        for (auto& completion : pending)
            if (completion) completion(finished);
    }
};

void settle() {
    // Layout passes run on the event loop.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class ScrollingStackViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    void panesGoInAtTheirIndexAndSpanTheStack() {
        ScrollingStackViewController stack;
        auto* a = new Pane(40, QStringLiteral("a"));
        auto* b = new Pane(40, QStringLiteral("b"));
        auto* c = new Pane(40, QStringLiteral("c"));
        auto* d = new Pane(40, QStringLiteral("d"));
        stack.appendPane(a);
        QCOMPARE(stack.arrangedSubviews(), (std::vector<QWidget*>{a->view()}));
        stack.appendPane(c);
        stack.insertPane(b, 1);
        stack.insertPane(d, 0);
        QCOMPARE(stack.arrangedSubviews(), (std::vector<QWidget*>{d->view(), a->view(), b->view(), c->view()}));
        QCOMPARE(a->parentViewController(), &stack);
        QVERIFY(stack.isArrangedView(b->view()));

        stack.view()->resize(300, 400);
        stack.view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(stack.view()));
        for (auto* pane : {a, b, c, d})
            QCOMPARE(pane->view()->width(), stack.stackView()->width());
        QCOMPARE(d->view()->y(), 0);
        QCOMPARE(a->view()->y(), 40);
        stack.view()->resize(420, 400);
        settle();
        QCOMPARE(c->view()->width(), stack.stackView()->width());
        QCOMPARE(stack.stackView()->width(), 420);
    }

    void anInsetPaneSitsInAContainerWithItsInsets() {
        ScrollingStackViewController stack;
        auto* top = new Pane(30);
        auto* inset = new Pane(50);
        stack.appendPane(top);
        stack.insertPane(inset, 1, {8, 12, 8, 12});
        stack.view()->resize(300, 400);
        stack.view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(stack.view()));
        QWidget* container = inset->view()->parentWidget();
        QVERIFY(!stack.isArrangedView(inset->view()));
        QVERIFY(stack.isArrangedView(container));
        QCOMPARE(inset->view()->geometry(), QRect(12, 8, 300 - 24, 50));
        QCOMPARE(container->geometry(), QRect(0, 30, 300, 8 + 50 + 8));
    }

    void removingAPaneLeavesNoTraceInTheStack() {
        ScrollingStackViewController stack;
        auto* plain = new Pane(30);
        auto* inset = new Pane(30);
        stack.appendPane(plain);
        stack.insertPane(inset, 1, {4, 4, 4, 4});
        QWidget* insetContent = inset->view()->findChild<QLabel*>();
        ViewControllerPtr removed = stack.removePane(inset);
        QCOMPARE(removed.get(), inset);
        QCOMPARE(stack.arrangedSubviews(), (std::vector<QWidget*>{plain->view()}));
        QVERIFY(!inset->parentViewController());
        // The pane keeps what it holds, so it can go in again.
        QCOMPARE(inset->view()->findChild<QLabel*>(), insetContent);
        stack.appendPane(static_cast<PropertyViewController*>(removed.release()));
        QCOMPARE(stack.arrangedSubviews().size(), std::size_t(2));
        // A pane of another host is not taken.
        Pane stranger(1);
        QVERIFY(!stack.removePane(&stranger));
    }

    void showingAndHidingCompleteOnceWhenTheirAnimationFinishes() {
        ScrollingStackViewController stack;
        HeldAnimations animations;
        stack.setAnimate(animations.hook());
        auto* pane = new Pane(40);
        auto* inset = new Pane(40);
        stack.appendPane(pane);
        stack.insertPane(inset, 1, {8, 8, 8, 8});
        stack.view()->show();
        int hidden = 0, shown = 0;
        stack.hidePane(pane, [&hidden] { ++hidden; });
        stack.hidePane(inset, {});
        QVERIFY(pane->view()->isHidden());
        QVERIFY(inset->view()->parentWidget()->isHidden());
        QCOMPARE(hidden, 0);
        animations.finishAll(false);
        QCOMPARE(hidden, 0); // an animation that did not finish completes nothing
        stack.hidePane(pane, [&hidden] { ++hidden; });
        animations.finishAll();
        QCOMPARE(hidden, 1);
        stack.showPane(pane, [&shown] { ++shown; });
        stack.showPane(inset);
        QVERIFY(!pane->view()->isHidden());
        QVERIFY(!inset->view()->parentWidget()->isHidden());
        animations.finishAll();
        QCOMPARE(shown, 1);
        QCOMPARE(hidden, 1);
        QCOMPARE(stack.arrangedSubviews().size(), std::size_t(2));
    }

    void theDefaultAnimationsCompleteOnceAfterTheirTime() {
        AnimationPolicy::setAnimationsEnabled(true);
        ScrollingStackViewController stack;
        auto* pane = new Pane(40);
        stack.appendPane(pane);
        int done = 0;
        QElapsedTimer clock;
        clock.start();
        stack.hidePane(pane, [&done] { ++done; });
        QCOMPARE(done, 0);
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 3000);
        QVERIFY(clock.elapsed() >= 450);
        QTest::qWait(100);
        QCOMPARE(done, 1);
        AnimationPolicy::setAnimationsEnabled(false);
    }

    void scrollingToAPaneBringsItToTheTop() {
        ScrollingStackViewController stack;
        std::vector<Pane*> panes;
        for (int i = 0; i < 6; ++i) {
            panes.push_back(new Pane(100));
            stack.appendPane(panes.back());
        }
        stack.view()->resize(300, 250);
        stack.view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(stack.view()));
        settle();
        QCOMPARE(stack.scrollableExtent(), 600 - 250);
        int done = 0;
        stack.scrollToPane(panes[2], [&done] { ++done; });
        QCOMPARE(done, 1);
        QCOMPARE(stack.scrollView()->verticalScrollBar()->value(), 200);
        // The last pane cannot come to the top: the column scrolls only so far.
        stack.scrollToPane(panes[5], [&done] { ++done; });
        QCOMPARE(stack.scrollView()->verticalScrollBar()->value(), 350);
        QCOMPARE(done, 2);
        QVERIFY(!stack.viewDidLayoutSubviewsClosure());
    }

    void aDeferredScrollCompletesExactlyOnce() {
        ScrollingStackViewController stack;
        stack.appendPane(new Pane(100));
        stack.view()->resize(300, 250);
        stack.view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(stack.view()));
        settle();
        auto* late = new Pane(100);
        int done = 0;
        // Not in the column yet: the request waits for a layout pass that lets it scroll.
        stack.scrollToPane(late, [&done] { ++done; });
        QVERIFY(stack.viewDidLayoutSubviewsClosure());
        QCOMPARE(done, 0);
        stack.appendPane(late);
        settle();
        // In the column, but the column does not scroll yet: it waits again.
        QCOMPARE(done, 0);
        QVERIFY(stack.viewDidLayoutSubviewsClosure());
        for (int i = 0; i < 3; ++i)
            stack.appendPane(new Pane(100));
        settle();
        QCOMPARE(done, 1);
        QVERIFY(!stack.viewDidLayoutSubviewsClosure());
        QCOMPARE(stack.scrollView()->verticalScrollBar()->value(), 100);
        // More layout passes scroll and complete nothing more.
        stack.view()->resize(300, 220);
        settle();
        stack.appendPane(new Pane(100));
        settle();
        QCOMPARE(done, 1);
    }

    void theBorderShowsOnlyOnceAssigned() {
        ScrollingStackViewController stack;
        stack.appendPane(new Pane(60));
        stack.view()->resize(200, 120);
        stack.view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(stack.view()));
        QWidget* background = stack.stackViewBackgroundView();
        auto edge = [background] { return background->grab().toImage().pixelColor(0, 100); };
        const QColor before = edge();
        QVERIFY(!stack.drawsBorder());
        QCOMPARE(stack.borderColor(), QColor(Qt::gray));
        QCOMPARE(stack.borderWidth(), 1.0);
        // A colour alone does not draw: the border is still 0 wide.
        stack.setBorderColor(Qt::red);
        QCOMPARE(edge(), before);
        stack.setBorderWidth(2);
        QVERIFY(stack.drawsBorder());
        QCOMPARE(edge(), QColor(Qt::red));
        // A fresh stack given a width alone draws the background's own black, not the stored gray.
        ScrollingStackViewController other;
        other.view()->resize(200, 120);
        other.setBorderWidth(2);
        QCOMPARE(other.stackViewBackgroundView()->grab().toImage().pixelColor(0, 60), QColor(Qt::black));
    }
};

SURFKIT_UI_TEST_MAIN(ScrollingStackViewControllerTests)
#include "ScrollingStackViewControllerTests.moc"
