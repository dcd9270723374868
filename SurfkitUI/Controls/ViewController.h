// The base of the interface's controllers: one controller owns one root widget (its view), built on first use by
// loadView() and then announced to viewDidLoad(); it shows a represented object and may have child controllers.
//
// Life: a controller is made with its plain constructor (by code or through a Storyboard scene), its owner sets the
// represented object, and its view is placed in a window. It is destroyed through ViewControllerPtr (or as the child
// of another controller): both first set the represented object to nothing through the overridable setter, so a
// subclass's setter runs once more, with nothing, and can detach what it attached, before any destructor runs.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "SurfkitUI/Controls/RepresentedObject.h"

class QWidget;

namespace surfkit::ui {

class ViewController;

// Deletes a controller after setting its represented object to nothing (see the header comment).
struct ViewControllerDeleter {
    void operator()(ViewController* controller) const;
};
using ViewControllerPtr = std::unique_ptr<ViewController, ViewControllerDeleter>;

class ViewController : public QObject {
    Q_OBJECT
public:
    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // The root widget: built by loadView() on the first call, then viewDidLoad() runs. The controller owns it and
    // deletes it with itself, unless something else has deleted it first.
    QWidget* view();
    bool isViewLoaded() const { return viewLoaded_; }

    const RepresentedObject& representedObject() const { return representedObject_; }
    // Subclasses override to react to a new object (attach observers, reload) and call this base.
    virtual void setRepresentedObject(RepresentedObject object);

    // Whether the view takes keyboard focus (and with it the commands of its controller).
    virtual bool acceptsFirstResponder() const { return false; }

    // Child controllers: owned by this controller, in order. A child is destroyed with its parent.
    const std::vector<ViewController*>& childViewControllers() const { return children_; }
    void addChildViewController(ViewController* child);
    void insertChildViewController(ViewController* child, std::size_t index);
    // Gives up the child (and its ownership) without destroying it.
    void removeChildViewController(ViewController* child);
    ViewController* parentViewController() const { return parent_; }

    // The document of the window the view is in (a window that implements WindowDocumentProvider), or none.
    std::shared_ptr<platform::foundation::Document> windowDocument() const;

    // The controller whose root view is the widget, or null.
    static ViewController* controllerOfView(const QWidget* widget);
    // The nearest controller of the widget or of one of its ancestors (within its window), or null.
    static ViewController* enclosingController(const QWidget* widget);

    // Sets the represented object of this controller and its children (children first) to nothing once; called by
    // ViewControllerDeleter and by a parent that is being destroyed. A controller whose teardown has an order of its
    // own overrides it, runs that teardown and then calls this base.
    virtual void prepareForDestruction();

protected:
    // Builds the view; the base makes an empty widget. Called once, by view().
    virtual QWidget* loadView();
    // Runs once after loadView(); the base does nothing.
    virtual void viewDidLoad() {}

private:
    QPointer<QWidget> view_;
    bool viewLoaded_ = false;
    bool preparedForDestruction_ = false;
    RepresentedObject representedObject_;
    std::vector<ViewController*> children_;
    ViewController* parent_ = nullptr;
};

// Implemented by top-level windows that belong to a document, so that controllers inside them find it.
class WindowDocumentProvider {
public:
    virtual ~WindowDocumentProvider() = default;
    virtual std::shared_ptr<platform::foundation::Document> windowDocument() const = 0;
};

} // namespace surfkit::ui
