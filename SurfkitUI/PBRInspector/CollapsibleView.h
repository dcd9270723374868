// The inspector's collapsible section: a title bar (a bold title on the left, a small "Hide"/"Show" button on the
// right) above an expansion area that holds one content view. The button animates the section open or closed by
// changing one value, the height the section gives its expansion area (its height constraint), and the section then
// tells its delegate. While the section is open the button shows only while the pointer is over the title bar;
// while it is closed the button stays visible.
//
// Life: made in code, then its title, layout numbers and content view are set; the layout is built once, when the
// section is first polished (before it is first shown) or at an explicit updateConstraints(), from the values set by
// then. Afterwards setting the title, expanded or a layout number only stores the value. The content view's height
// is taken when it is installed: the height it was given, or its size hint when it was never resized. The content
// view is not owned: a replaced one is taken out of the section and left to its owner. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

#include "SurfkitUI/PBRInspector/SimpleTrackingView.h"

namespace surfkit::ui {

class CollapsibleHeaderView;
class CollapsibleView;

// Optional messages: a delegate that does not adopt the interface is not told.
class CollapsibleHeaderViewDelegate {
public:
    virtual ~CollapsibleHeaderViewDelegate() = default;
    virtual void collapsibleHeaderViewDidEntered(CollapsibleHeaderView* headerView, bool entered) = 0;
};

class CollapsibleViewDelegate {
public:
    virtual ~CollapsibleViewDelegate() = default;
    // After the animation of the section opening (true) or closing (false) has ended.
    virtual void collapsibleViewDidExpand(CollapsibleView* view, bool expanded) = 0;
};

// The title bar: tells its delegate when the pointer enters or leaves it.
class CollapsibleHeaderView : public SimpleTrackingView {
    Q_OBJECT
public:
    explicit CollapsibleHeaderView(QWidget* parent = nullptr);

    // Held weakly.
    QObject* delegate() const { return delegate_; }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }

    void mouseEntered(const TrackingEvent& event) override;
    void mouseExited(const TrackingEvent& event) override;

private:
    void report(bool wasEntered);

    QPointer<QObject> delegate_;
};

class CollapsibleView : public QWidget, public CollapsibleHeaderViewDelegate {
    Q_OBJECT
    Q_PROPERTY(double expansionConstant READ expansionConstant WRITE setExpansionConstant)
public:
    // The length of the opening and closing animation, in seconds.
    static constexpr double animationDuration = 0.25;

    explicit CollapsibleView(QWidget* parent = nullptr);
    ~CollapsibleView() override;

    QString contentTitle() const { return contentTitle_; }
    void setContentTitle(const QString& title) { contentTitle_ = title; }
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded) { expanded_ = expanded; }

    int buttonWidth() const { return buttonWidth_; }
    void setButtonWidth(int value) { buttonWidth_ = value; }
    int buttonHeight() const { return buttonHeight_; }
    void setButtonHeight(int value) { buttonHeight_ = value; }
    int buttonTopMargin() const { return buttonTopMargin_; }
    void setButtonTopMargin(int value) { buttonTopMargin_ = value; }
    // Stored, not used by the layout.
    int buttonLeftMargin() const { return buttonLeftMargin_; }
    void setButtonLeftMargin(int value) { buttonLeftMargin_ = value; }
    int buttonRightMargin() const { return buttonRightMargin_; }
    void setButtonRightMargin(int value) { buttonRightMargin_ = value; }
    int titleTopMargin() const { return titleTopMargin_; }
    void setTitleTopMargin(int value) { titleTopMargin_ = value; }
    int titleBottomMargin() const { return titleBottomMargin_; }
    void setTitleBottomMargin(int value) { titleBottomMargin_ = value; }
    int titleLeftMargin() const { return titleLeftMargin_; }
    void setTitleLeftMargin(int value) { titleLeftMargin_ = value; }
    int titleRightMargin() const { return titleRightMargin_; }
    void setTitleRightMargin(int value) { titleRightMargin_ = value; }

    QWidget* contentView() const { return contentView_; }
    // Installs the view in the expansion area (none empties it; the section then opens to its title bar alone).
    void setContentView(QWidget* view);
    // Held weakly; told through CollapsibleViewDelegate when it adopts it.
    QObject* delegate() const { return delegate_; }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }

    // The parts, made on demand (names: "titleView", "disclosureButton", "titleText", "expansionView").
    CollapsibleHeaderView* titleView();
    QToolButton* titleDisclosureButton();
    QLabel* titleText();
    QWidget* expansionView();
    // The content view's height, taken when it was installed.
    double expansionHeight() const { return expansionHeight_; }
    // The height given to the expansion area: expansionHeight() while open, 0 while closed, in between while
    // animating; none until the layout is built.
    std::optional<double> expansionConstraint() const { return expansionConstraint_; }
    double expansionConstant() const { return expansionConstraint_.value_or(0); }
    void setExpansionConstant(double constant);

    void makeSubviews();
    void installContentView(QWidget* view, QWidget* previous);
    // Opens (true) or closes the section, animated; expanded() and the button's title change at once.
    void animateExpansion(bool expand);
    // "Hide" while expanded, else "Show".
    QString disclosureTitle() const;
    void updateDisclosureButton(CollapsibleHeaderView* headerView, bool entered);
    // The button's action.
    void toggleExpand();
    // Builds the layout when it is not built yet.
    void updateConstraints();

    void collapsibleHeaderViewDidEntered(CollapsibleHeaderView* headerView, bool entered) override;

    // The height of the title bar.
    int titleBarHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();
    void finishAnimation(bool expand);

    QString contentTitle_ = QStringLiteral("Title goes here");
    bool expanded_ = true;
    int buttonWidth_ = 50;
    int buttonHeight_ = 24;
    int buttonTopMargin_ = 0;
    int buttonLeftMargin_ = 0;
    int buttonRightMargin_ = 4;
    int titleTopMargin_ = 4;
    int titleBottomMargin_ = 4;
    int titleLeftMargin_ = 8;
    int titleRightMargin_ = 8;
    QPointer<QWidget> contentView_;
    QPointer<QObject> delegate_;
    QPointer<CollapsibleHeaderView> titleView_;
    QPointer<QToolButton> titleDisclosureButton_;
    QPointer<QLabel> titleText_;
    QPointer<QWidget> expansionView_;
    double expansionHeight_ = 0;
    std::optional<double> expansionConstraint_;
    QPointer<QVariantAnimation> animation_;
    bool animatingTo_ = false;
};

} // namespace surfkit::ui
