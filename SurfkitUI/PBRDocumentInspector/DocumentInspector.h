// The document inspector of the debug window: two panes in a scrolling stack, the document's file, scene, node and
// material, then the material cache. Its represented object is the document it shows (or nothing); setting a
// document refreshes both panes on a later turn of the main queue. It observes nothing: the panes change only then
// or at refresh(). The panes come from the scenes "DocumentInfo" and "DocumentMaterialTree" of the storyboard
// "DocumentInspector" (registerDocumentInspectorScenes puts the package's own in place). The workspaces hand it their
// current materials as its DocumentInspectorPane. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <optional>
#include <vector>

#include "Platform/Scene/Material.h"
#include "SurfkitUI/PBRDocumentInspector/DocumentInfoViewController.h"
#include "SurfkitUI/PBRDocumentInspector/DocumentMaterialTreeViewController.h"
#include "SurfkitUI/PBRInspector/InspectorPane.h"
#include "SurfkitUI/PBRInspector/ScrollingStackViewController.h"

namespace surfkit {
class PBRDocument;
}

namespace surfkit::ui {

inline constexpr const char* documentInspectorStoryboard = "DocumentInspector";
inline constexpr const char* documentInfoScene = "DocumentInfo";
inline constexpr const char* documentMaterialTreeScene = "DocumentMaterialTree";

class DocumentInspector : public ScrollingStackViewController, public DocumentInspectorPane {
    Q_OBJECT
public:
    explicit DocumentInspector(QObject* parent = nullptr);
    ~DocumentInspector() override;

    // The represented object when it is a PBRDocument.
    std::shared_ptr<PBRDocument> document() const;
    void setRepresentedObject(RepresentedObject object) override;

    // The application keeps the current materials of the workspace here; the inspector does not show them.
    const std::optional<std::vector<platform::scene::MaterialPtr>>& materials() const { return materials_; }
    void setMaterials(const std::optional<std::vector<platform::scene::MaterialPtr>>& materials) override {
        materials_ = materials;
    }

    // The two panes, made when the view loads.
    DocumentInfoViewController* infoController() const { return infoController_; }
    DocumentMaterialTreeViewController* treeController() const { return treeController_; }
    QLabel* naLabel() const { return naLabel_; }

    // Refreshes the info pane, then the material pane, at once.
    void refresh() override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QPointer<QLabel> naLabel_;
    QPointer<DocumentInfoViewController> infoController_;
    QPointer<DocumentMaterialTreeViewController> treeController_;
    std::optional<std::vector<platform::scene::MaterialPtr>> materials_;
};

// Registers the package's scenes of the "DocumentInspector" storyboard (each only where a program has not put its
// own), and makes sure the package's resources are there.
void registerDocumentInspectorScenes();

} // namespace surfkit::ui
