// The host of an inspector's panes, one above the other in a vertical stack inside a scroll area, so that a column
// of panes of any height scrolls. It adds, removes, shows, hides and scrolls to panes; showing, hiding and scrolling
// run through two replaceable animation callbacks (tests make them immediate).
//
// The view: a frameless QScrollArea (scrollView) whose content is the background view (stackViewBackgroundView,
// which draws the column's border once a border width is assigned) holding the stack (stackView, a
// widget with a QVBoxLayout whose widgets are the "arranged views"; hidden ones take no room) and, below it, the
// free space. Every pane spans the stack's width. The column starts at the top. Main thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <functional>

#include "SurfkitUI/PBRInspector/PropertyViewController.h"

class QScrollArea;
class QVBoxLayout;

namespace surfkit::ui {

class StackBackgroundView;

class ScrollingStackViewController : public PropertyViewController {
    Q_OBJECT
public:
    // Runs changes, then the completion (when given) with finished = true once the animation is over.
    using Completion = std::function<void(bool finished)>;
    using Animation = std::function<void(std::function<void()> changes, Completion completion)>;

    struct Insets {
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
    };

    explicit ScrollingStackViewController(QObject* parent = nullptr);
    ~ScrollingStackViewController() override;

    // The three parts of the view (built with it).
    QScrollArea* scrollView();
    QWidget* stackViewBackgroundView();
    QWidget* stackView();
    // The stack's arranged views, in order.
    std::vector<QWidget*> arrangedSubviews();

    QColor spacingColor() const { return spacingColor_; }
    void setSpacingColor(const QColor& colour) { spacingColor_ = colour; }
    // The border of the background view. Neither is applied before it is assigned: a fresh background has a black
    // border 0 wide (none), so assigning a width alone draws it black.
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& colour);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    // Whether the background view draws a border (its width is above 0).
    bool drawsBorder() const;

    const Animation& animate() const { return animate_; }
    void setAnimate(Animation animation) { animate_ = std::move(animation); }
    const Animation& scrollAnimate() const { return scrollAnimate_; }
    void setScrollAnimate(Animation animation) { scrollAnimate_ = std::move(animation); }
    // Run after every layout pass of the view, while set; only its owner clears it.
    const std::function<void()>& viewDidLayoutSubviewsClosure() const { return viewDidLayoutSubviewsClosure_; }
    void setViewDidLayoutSubviewsClosure(std::function<void()> closure) {
        viewDidLayoutSubviewsClosure_ = std::move(closure);
    }

    // The default animations: the changes at once, then the completion with true after 0.5 s (0.75 s for
    // scrolling) or at once while animations are off.
    static void animateChanges(std::function<void()> changes, Completion completion);
    static void animateScrolling(std::function<void()> changes, Completion completion);

    // Inserts at the end, through insertPane(pane, index), so an override of that is used.
    virtual void appendPane(PropertyViewController* pane);
    // Makes the pane a child controller and inserts its view among the arranged views at the index (clamped).
    virtual void insertPane(PropertyViewController* pane, int index);
    // The same, the pane's view wrapped in a new plain container with these insets around it.
    virtual void insertPane(PropertyViewController* pane, int index, Insets insets);
    // Takes the pane's view out of the stack (an inset container goes with it), and the pane out of this
    // controller: the caller gets the pane, which is destroyed when the result is dropped. Null for a pane that is
    // not a child of this controller.
    virtual ViewControllerPtr removePane(PropertyViewController* pane);
    // Show or hide the pane's view (and an inset pane's container with it) through animate(); the completion runs
    // once the animation reports it finished.
    virtual void showPane(PropertyViewController* pane, std::function<void()> completion = {});
    virtual void hidePane(PropertyViewController* pane, std::function<void()> completion = {});
    // Scrolls the column so that the pane (or its inset container) comes to the top, as far as the column scrolls,
    // through scrollAnimate(). A pane that is not in the column yet, or a column that cannot scroll yet, is tried
    // again after each layout pass until it can; the completion then runs once.
    virtual void scrollToPane(PropertyViewController* pane, std::function<void()> completion = {});
    // Whether the view is one of the stack's arranged views (by identity).
    virtual bool isArrangedView(const QWidget* view);

    // How far the column can scroll: content height less the visible height (0 or less when all is visible).
    int scrollableExtent();

protected:
    QWidget* loadView() override;
    // Runs after every layout pass of the view; the base runs viewDidLayoutSubviewsClosure().
    virtual void viewDidLayout();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleLayoutPass();
    QVBoxLayout* stackLayout();

    QPointer<QScrollArea> scrollView_;
    QPointer<StackBackgroundView> background_;
    QPointer<QWidget> stackView_;
    QColor spacingColor_ = Qt::transparent;
    QColor borderColor_ = Qt::gray;
    double borderWidth_ = 1.0;
    Animation animate_;
    Animation scrollAnimate_;
    std::function<void()> viewDidLayoutSubviewsClosure_;
    bool layoutPassPending_ = false;
};

} // namespace surfkit::ui
