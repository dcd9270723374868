// The material inspector, the right-hand pane of a document window: a stack of panes for the materials of the
// selected node (its represented object, a std::vector<platform::scene::MaterialPtr>): the material table, the
// name pane, the lighting-model pane, one row per property of the chosen lighting model, and the settings pane. It
// keeps the rows in step with the lighting model, hands the table's selection to the other panes, gathers and
// caches the image files the rows offer (the configuration's, then those beside the document and its scenes), and
// refreshes itself when the document renames a material, moves to another folder, or changes a map. It reaches the
// document only through the window that shows it. Without materials it shows naLabel in place of the stack.
// Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"
#include "SurfkitUI/PBRInspector/CollapsibleView.h"
#include "SurfkitUI/PBRInspector/DefaultController.h"
#include "SurfkitUI/PBRInspector/InspectorPane.h"
#include "SurfkitUI/PBRInspector/MaterialPropertyViewController.h"
#include "SurfkitUI/PBRInspector/NodeMaterialsViewController.h"
#include "SurfkitUI/PBRInspector/PropertiesViewController.h"
#include "SurfkitUI/PBRInspector/ScrollingStackViewController.h"
#include "SurfkitUI/PBRInspector/SettingsController.h"

class QLabel;

namespace surfkit {
class PBRDocument;
}

namespace surfkit::ui {

// Puts the inspector's panes in place in the "Inspector" storyboard (each only where a program has not put its own).
void registerMaterialInspectorScenes();

class MaterialViewController : public ScrollingStackViewController,
                               public InspectorPane,
                               public CollapsibleViewDelegate {
    Q_OBJECT
public:
    using MaterialList = std::vector<platform::scene::MaterialPtr>;
    using ImageFiles = std::vector<std::shared_ptr<ImageFile>>;

    static constexpr const char* setShadingModeActionName = "Set Shading Mode";
    // The folder key of the document's own folder in imageFileCache.
    static constexpr const char* ownFolderKey = ".";
    // The size at which previews of offered image files are made.
    static constexpr int previewSize = 160;

    // The storyboard of the document window, whose scene InspectorPane::storyboardScene this controller is.
    static constexpr const char* storyboardName = "Main";

    explicit MaterialViewController(QObject* parent = nullptr);
    ~MaterialViewController() override;

    // Puts this controller in the document window's inspector scene.
    static void registerScene();

    QLabel* naLabel();
    NodeMaterialsViewController* nodeMaterialsController() const { return nodeMaterialsController_; }
    DefaultController* defaultController() const { return defaultController_; }
    PropertiesViewController* propertiesViewController() const { return propertiesViewController_; }
    SettingsController* settingsController() const { return settingsController_; }
    // The lighting model the rows were last built for; none before the first build.
    std::optional<MaterialLightingMode> currentLightingMode() const { return currentLightingMode_; }
    const std::optional<std::map<std::string, ImageFiles>>& imageFileCache() const { return imageFileCache_; }
    const std::optional<std::filesystem::path>& cachedURL() const { return cachedURL_; }
    const ImageFiles& configurationImageFiles() const { return configurationImageFiles_; }
    // The property rows, in child order.
    std::vector<MaterialPropertyViewController*> propertyRows() const;

    // The represented object when it is a list of materials.
    std::optional<MaterialList> materials() const;
    // The document of the window that shows the inspector, or none.
    std::shared_ptr<PBRDocument> document() const;

    // Registers an image file the configuration refers to (once per resolved URL), with its bytes from the document.
    void addConfigurationImageFile(const std::filesystem::path& url);
    // configurationImageFiles, then folderImageFiles() of the document's own folder.
    ImageFiles imageFiles() const override;
    // The images (".jpg", ".jpeg", ".png") of the document's folder or its subfolder and of its scenes' folders,
    // sorted by file name; cached per subfolder until the document's folder changes. Empty without a saved document.
    ImageFiles folderImageFiles(const std::optional<std::string>& subfolder) const;
    // Orders by file name (with extension), comparing Unicode scalar values of the composed names; stable.
    static void sortImageFilesByName(ImageFiles& files);

    void update(const std::optional<MaterialList>& materials,
                const std::optional<FilterSet::HintDictionary>& hint) override;
    void refresh() override;
    void updatePropertyRows();
    // Stores the lighting model for the single selected material, with undo, and rebuilds the rows.
    void applyLightingMode(const QString& named);
    // The lighting pop-up's choice: its item's title.
    void lightingAction(const QString& title);
    void collapsibleViewDidExpand(CollapsibleView* view, bool expanded) override;

    // Stores the object, empties every pane's selection cache and refreshes.
    void setRepresentedObject(RepresentedObject object) override;
    void prepareForDestruction() override;

    // The notification handlers.
    void materialNameChanged(const platform::foundation::Notification& notification);
    void fileURLDidChanged(const platform::foundation::Notification& notification);
    void materialSelectionDidChanged(const platform::foundation::Notification& notification);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void insertStackPane(PropertyViewController* pane, int index);
    void scheduleRefresh();
    void teardown();

    QPointer<QLabel> naLabel_;
    QPointer<NodeMaterialsViewController> nodeMaterialsController_;
    QPointer<DefaultController> defaultController_;
    QPointer<PropertiesViewController> propertiesViewController_;
    std::optional<MaterialLightingMode> currentLightingMode_;
    QPointer<SettingsController> settingsController_;
    mutable std::optional<std::map<std::string, ImageFiles>> imageFileCache_;
    mutable std::optional<std::filesystem::path> cachedURL_;
    ImageFiles configurationImageFiles_;
    std::vector<platform::foundation::ObserverToken> observers_;
    bool tornDown_ = false;
};

} // namespace surfkit::ui
