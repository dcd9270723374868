/*
 * Builds a controller's widget on demand, keeps the tree of owned child controllers, and tears
 * both down in order. The widget carries its controller in a dynamic property, which is how the
 * lookups from a widget find their way back. A child sits in one parent's list at a time, and its
 * parent pointer and that list are changed together. Teardown clears represented objects first,
 * then destroys the children, then the widget.
 */
#include "SurfkitUI/Controls/ViewController.h"

#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace surfkit::ui {

namespace {
// The dynamic property by which a root view names its controller.
constexpr const char* controllerProperty = "surfkit.viewController";
} // namespace

void ViewControllerDeleter::operator()(ViewController* controller) const {
    if (!controller) return;
    // Must come before delete: once the base destructor runs, a virtual call no longer reaches a
    // subclass's override.
    controller->prepareForDestruction();
    delete controller;
}

ViewController::ViewController(QObject* parent) : QObject(parent) {}

ViewController::~ViewController() {
    // Children are still whole here (QObject deletes them only after this body), so their overridden setters run.
    prepareForDestruction();
    // The list is emptied and each child's parent pointer cleared first, so a child's destructor
    // does not come back to erase itself from a list being walked.
    std::vector<ViewController*> children = std::move(children_);
    children_.clear();
    for (ViewController* child : children) {
        child->parent_ = nullptr;
        delete child;
    }
    if (parent_) parent_->removeChildViewController(this);
    delete view_.data();
}

QWidget* ViewController::view() {
    if (!viewLoaded_) {
        // Set before loadView() so that a call to view() from inside it returns null instead of
        // building again; a widget deleted later is not rebuilt either.
        viewLoaded_ = true;
        QWidget* root = loadView();
        root->setProperty(controllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
        if (acceptsFirstResponder()) root->setFocusPolicy(Qt::StrongFocus);
        view_ = root;
        viewDidLoad();
    }
    return view_.data();
}

QWidget* ViewController::loadView() {
    return new QWidget;
}

void ViewController::setRepresentedObject(RepresentedObject object) {
    representedObject_ = std::move(object);
}

void ViewController::addChildViewController(ViewController* child) {
    insertChildViewController(child, children_.size());
}

void ViewController::insertChildViewController(ViewController* child, std::size_t index) {
    if (!child || child == this) return;
    // Detaching comes first, so within one parent the index counts the list without the child: in
    // A, B, C, moving A to index 2 gives B, C, A.
    if (child->parent_) child->parent_->removeChildViewController(child);
    child->parent_ = this;
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(std::min(index, children_.size())), child);
}

void ViewController::removeChildViewController(ViewController* child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    children_.erase(it);
    child->parent_ = nullptr;
}

std::shared_ptr<platform::foundation::Document> ViewController::windowDocument() const {
    if (!view_) return nullptr;
    const auto* provider = dynamic_cast<const WindowDocumentProvider*>(view_->window());
    return provider ? provider->windowDocument() : nullptr;
}

ViewController* ViewController::controllerOfView(const QWidget* widget) {
    if (!widget) return nullptr;
    return qobject_cast<ViewController*>(widget->property(controllerProperty).value<QObject*>());
}

ViewController* ViewController::enclosingController(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (ViewController* controller = controllerOfView(w)) return controller;
    return nullptr;
}

void ViewController::prepareForDestruction() {
    if (preparedForDestruction_) return;
    preparedForDestruction_ = true;
    for (ViewController* child : children_)
        child->prepareForDestruction();
    setRepresentedObject(RepresentedObject());
}

} // namespace surfkit::ui
