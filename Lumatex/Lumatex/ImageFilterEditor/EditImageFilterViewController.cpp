/*
 * Builds a map view with a row of zoom, edit and mask buttons and turns each press into a message
 * for the delegate. Edit and mask presses go through report, which reads the button's state and
 * sends it as an action text; zoom presses are passed on only to a delegate that is also a
 * ZoomControl. The button pointers stay null until loadView has called makeControlBar, and
 * updateImage returns early in that state.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/EditImageFilterViewController.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Lumatex/Lumatex/ImageFilterEditor/ImageEditingTools.h"

namespace lumatex {

using surfkit::FilterSet;

std::string EditImageFilterViewController::actionText(const char* prefix, Qt::CheckState state) {
    return std::string(prefix) + (state == Qt::Checked ? "on" : "off");
}

// isChecked is true for a partially checked box as well, so a check box is asked for its
// checkState first; otherwise a mixed box would be reported as on. A null button counts as off.
Qt::CheckState EditImageFilterViewController::stateOf(const QAbstractButton* button) {
    if (!button) return Qt::Unchecked;
    if (const auto* box = qobject_cast<const QCheckBox*>(button)) return box->checkState();
    return button->isChecked() ? Qt::Checked : Qt::Unchecked;
}

// For a checked edit button the action text becomes "Edit.on". Without a delegate the press is
// dropped.
void EditImageFilterViewController::report(const char* prefix, QAbstractButton* sender) {
    if (!delegate_) return;
    delegate_->processAction(
        this, FilterSet::action(FilterSet::ChangedHint::processAction, actionText(prefix, stateOf(sender))));
}

void EditImageFilterViewController::editButtonAction(QAbstractButton* sender) {
    report(editPrefix, sender);
}

void EditImageFilterViewController::maskButtonAction(QAbstractButton* sender) {
    report(maskPrefix, sender);
}

// The cast gives null both for a missing delegate and for one that is no ZoomControl, so either
// way the press does nothing.
void EditImageFilterViewController::plusControlAction(QObject*) {
    if (auto* zoom = dynamic_cast<ZoomControl*>(delegate_)) zoom->plusControlAction(this);
}

void EditImageFilterViewController::minusControlAction(QObject*) {
    if (auto* zoom = dynamic_cast<ZoomControl*>(delegate_)) zoom->minusControlAction(this);
}

QAbstractButton* EditImageFilterViewController::plusControl() const {
    return plusButton_;
}

QAbstractButton* EditImageFilterViewController::minusControl() const {
    return minusButton_;
}

void EditImageFilterViewController::processAction(QObject*, const ChangeDictionary& changeDict) {
    if (delegate_) delegate_->processAction(this, changeDict);
}

void EditImageFilterViewController::updateImage() {
    if (!maskButton_) return;
    const auto filter = imageFilter();
    const auto mask = filter && filter->useMask() ? filter->imageFilterMask() : nullptr;
    maskButton_->setVisible(mask && mask->cgImage());
}

QHBoxLayout* EditImageFilterViewController::makeControlBar() {
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 2);
    const auto button = [this](const QString& text, const QString& tip, bool checkable, const QString& name) {
        // Created without a parent; the buttons get one when the caller adds the returned bar to a
        // layout that belongs to a widget.
        auto* b = new QToolButton;
        b->setText(text);
        b->setToolTip(tip);
        b->setCheckable(checkable);
        b->setObjectName(name);
        b->setAutoRaise(true);
        return b;
    };
    minusButton_ = button(QStringLiteral("\u2212"), QStringLiteral("Zoom Out"), false, QStringLiteral("minusButton"));
    plusButton_ = button(QStringLiteral("+"), QStringLiteral("Zoom In"), false, QStringLiteral("plusButton"));
    editButton_ =
        button(QStringLiteral("Edit"), QStringLiteral("Edit Crop or Mask"), true, QStringLiteral("editButton"));
    maskButton_ = button(QStringLiteral("Mask"), QStringLiteral("Show Mask"), true, QStringLiteral("maskButton"));
    connect(minusButton_, &QToolButton::clicked, this, [this] { minusControlAction(minusButton_); });
    connect(plusButton_, &QToolButton::clicked, this, [this] { plusControlAction(plusButton_); });
    // Qt toggles a checkable button before it emits clicked, so the handler reads the new state.
    connect(editButton_, &QToolButton::clicked, this, [this] { editButtonAction(editButton_); });
    connect(maskButton_, &QToolButton::clicked, this, [this] { maskButtonAction(maskButton_); });
    bar->addWidget(minusButton_);
    bar->addWidget(plusButton_);
    bar->addStretch(1);
    bar->addWidget(editButton_);
    bar->addWidget(maskButton_);
    // Hidden explicitly, so that showing the parent does not bring it up; updateImage decides when
    // it appears.
    maskButton_->hide();
    return bar;
}

QWidget* EditImageFilterViewController::loadView() {
    auto* root = new QWidget;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* content = new QWidget(root);
    content->setObjectName(QStringLiteral("contentView"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    auto* image = new MagnifyImageView(content);
    image->setMinimumSize(256, 128);
    contentLayout->addWidget(image);
    setContentView(content);
    column->addWidget(content, 1);
    column->addLayout(makeControlBar());
    return root;
}

} // namespace lumatex
