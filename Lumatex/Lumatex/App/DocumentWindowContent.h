// What a document window shows: the controller the window makes through the storyboard scene
// ("Main" / "WorkspaceController") and gives the document to, as its represented object. Until the workspace
// registers itself under that scene, the window shows EmptyWindowContent, an empty, disabled place.
//
// The workspace registers itself with
//     surfkit::ui::Storyboard::registerScene("Main", "WorkspaceController", [] { return std::make_unique<...>(); });
// and answers here: the commands of the key window (CommandTarget, asked after the focused panes and before the
// window, its document and the application), its map collection and its 3D view, which the application document
// uses when its file moves, when it closes untitled and when it prints.
#pragma once

#include <QImage>

#include "SurfkitUI/Controls/CommandTarget.h"
#include "SurfkitUI/Controls/ViewController.h"
#include "SurfkitUI/PBRInspector/PBRDocumentController.h"

namespace lumatex {

// The map collection of a window, as the document needs it.
class MapCollection {
public:
    virtual ~MapCollection() = default;
    // The map items load their images again (the document's location changed).
    virtual void updateItems() = 0;
    // Deletes the mask files that the map items wrote outside any package (untitled documents that close).
    virtual void removeMaskFiles(bool untitled) = 0;
};

// The 3D view of a window, as printing needs it.
class PrintableSceneView {
public:
    virtual ~PrintableSceneView() = default;
    // A rendering of the current view at twice the view's size.
    virtual QImage hiresImage() = 0;
};

class DocumentWindowContent : public surfkit::ui::ViewController,
                              public surfkit::ui::PBRDocumentController,
                              public surfkit::ui::CommandTarget {
    Q_OBJECT
public:
    static constexpr const char* storyboardName = "Main";
    static constexpr const char* sceneIdentifier = "WorkspaceController";

    explicit DocumentWindowContent(QObject* parent = nullptr);

    // The document given as represented object, a copy of its configuration and its filter set.
    std::shared_ptr<surfkit::PBRDocument> document() const override;
    std::optional<surfkit::Configuration> configuration() const override;
    std::shared_ptr<surfkit::FilterSet> filterSet() const override;

    // None until the window has them.
    virtual MapCollection* filterViewController() const { return nullptr; }
    virtual PrintableSceneView* sceneView() const { return nullptr; }
    // The window is about to close (its close button was pressed): the content puts its popovers away. The base
    // does nothing.
    virtual void willCloseWindow() {}

    // The base answers no command.
    bool respondsToCommand(const QString& selector) const override;
    void performCommand(const QString& selector, QAction* sender) override;
};

// The content of a window before the workspace exists: an empty, disabled place.
class EmptyWindowContent : public DocumentWindowContent {
    Q_OBJECT
public:
    using DocumentWindowContent::DocumentWindowContent;

protected:
    QWidget* loadView() override;
};

// Registers EmptyWindowContent under the content scene unless something is registered there already.
void registerDefaultWindowContent();

} // namespace lumatex
