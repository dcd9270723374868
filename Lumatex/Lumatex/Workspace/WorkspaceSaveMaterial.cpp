// Saving the current material of the window into a folder of the material library: the request from the library,
// the save panel with its accessory, and the write of the single-material package.
#include <QFileDialog>
#include <QGridLayout>
#include <QWidget>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryViewController.h"
#include "Lumatex/Lumatex/Workspace/SaveAccessoryViewController.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Scene/Transform.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitUI/Controls/NameIconProvider.h"

namespace fs = std::filesystem;

namespace lumatex {

namespace {

using SettingKey = surfkit::PBRConfigurationSetting::SettingKey;

// The error is optional: without one the alert shows the message alone. When no application
// delegate exists, nothing is shown.
void alert(const std::string& message, std::exception_ptr error = nullptr) {
    if (AppDelegate* app = AppDelegate::shared()) app->showAlert(message, std::move(error), {});
}

} // namespace

// Answers the library's request only if the document window named in it is the one this
// workspace's view lies in; a request meant for another window ends here. A missing value or a
// null window ends it as well, without an alert.
void WorkspaceController::saveMaterialRequested(const Notification& notification) {
    const auto* path = notification.value<fs::path>(MaterialLibraryViewController::pathKey);
    const auto* node = notification.value<surfkit::MaterialLibraryNode>(MaterialLibraryViewController::nodeKey);
    auto* const* window = notification.value<QWidget*>(MaterialLibraryViewController::windowKey);
    auto* const* documentWindow = notification.value<QWidget*>(MaterialLibraryViewController::documentWindowKey);
    if (!path || !node || !window || !*window || !documentWindow || !*documentWindow) return;
    if (!view() || view()->window() != *documentWindow) return;
    // The path is copied and the window held through a QPointer, since neither may outlast the
    // notification. If the window is gone when the block runs, target is null and no panel opens.
    onMainQueue([this, directory = *path, target = QPointer<QWidget>(*window)] {
        if (target) showSaveMaterialPanel(directory, target);
    });
}

// The selected configuration's name becomes the proposed file name, so without a document or a
// selected configuration the user gets an alert and no panel. The method returns while the panel
// is still open; the finished handler below carries on to saveMaterial.
void WorkspaceController::showSaveMaterialPanel(const fs::path& directory, QWidget* window) {
    const auto shown = document();
    const auto name = shown ? shown->selectedConfigurationName() : std::nullopt;
    if (!name) {
        alert(noMaterialSelectedMessage);
        return;
    }
    auto* panel = new QFileDialog(window);
    panel->setObjectName(QStringLiteral("SaveMaterialPanel"));
    // Qt's own dialog is required: the accessory is added to its grid layout further down, which a
    // native panel would not show.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    surfkit::ui::useNameIcons(panel);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setWindowModality(Qt::WindowModal);
    // Nobody waits for the panel or deletes it, so it frees itself on closing, along with the
    // accessory laid out in it.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setDirectory(QString::fromStdString(directory.string()));
    SavePanelAccessoryViewController::setNameField(panel, QString::fromStdString(*name));

    auto* accessory = new SaveAccessoryViewController(panel);
    accessory->savePanel = panel;
    // Adds a row below the dialog's own and spans all its columns: a grid of 4 rows and 3 columns
    // gets the accessory in row 4, counted from 0, across 3 columns.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    accessory->fileTypePolicy = SavePanelAccessoryViewController::AllowedFileTypePolicy::fileType;
    accessory->allowedFileTypes = {surfkit::PBRDocumentFileType::pbrPackage};
    accessory->setSelectedFileType(accessory->allowedFileTypes.front());
    accessory->updateOnMainQueue();
    accessory->updateFormatPopupAsync();

    const QPointer<QObject> self(this);
    // finished is emitted for cancelling too, hence the check of the result. With the panel as
    // context the handler cannot outlive it, while self covers a workspace destroyed with the
    // panel still open.
    QObject::connect(panel, &QFileDialog::finished, panel, [this, self, panel, accessory](int result) {
        const QStringList files = panel->selectedFiles();
        if (!self || result != QDialog::Accepted || files.isEmpty()) return;
        saveMaterial(files.front().toStdString(), accessory->setting);
    });
    panel->open();
}

// Builds a document holding the current material alone and writes it to url as a package. True is
// returned only after a successful write; each failure handled here shows an alert and gives
// false.
bool WorkspaceController::saveMaterial(const fs::path& url, const surfkit::PBRConfigurationSetting& panelSetting) {
    const auto shown = document();
    if (!shown) {
        alert(noMaterialSelectedMessage);
        return false;
    }
    // The material is named after the chosen file, not after the selected configuration. Only the
    // last extension goes: "Oak.v2.ext" gives "Oak.v2".
    const std::string name = url.stem().string();
    surfkit::PBRConfigurationSetting setting = panelSetting;
    SceneViewPane* scene = sceneViewController();

    // The panel delivers this property as a yes or no, while the saved setting needs the transform
    // itself. Yes with a known camera transform becomes its string; no, or no 3D view to ask,
    // removes the property, so the boolean never reaches the new document.
    if (const auto camera = setting.property(SettingKey::cameraTransform)) {
        const auto transform = camera->boolValue() && scene ? scene->cameraTransform() : std::nullopt;
        if (transform)
            setting.setProperty(surfkit::PBRProperty::withString(platform::scene::transformString(*transform)),
                                SettingKey::cameraTransform);
        else
            setting.removeProperty(SettingKey::cameraTransform);
    }
    // The same exchange for the geometry: the boolean gives way to the selected node's name. That
    // happens for built-in scenes only; for a user scene the property is removed even if the panel
    // said yes.
    if (const auto geometry = setting.property(SettingKey::selectedGeometry)) {
        std::optional<std::string> nodeName;
        const auto projectScene = shown->selectedProjectScene();
        if (geometry->boolValue() && scene && projectScene && projectScene->isBuildInScene())
            if (const auto node = scene->selectedNode()) nodeName = node->name();
        if (nodeName)
            setting.setProperty(surfkit::PBRProperty::withString(*nodeName), SettingKey::selectedGeometry);
        else
            setting.removeProperty(SettingKey::selectedGeometry);
    }

    const auto material = shown->documentForCurrentSelection(name, setting);
    if (!material) {
        alert(couldNotCreateMaterialMessage);
        return false;
    }
    bool written = true;
    try {
        material->writePBRDocument(url, surfkit::PBRDocument::PBRPackageDocumentType);
    } catch (...) {
        // A failed write does not return here, because the release of the shared parts below has
        // to run on this path too.
        written = false;
        alert(saveMaterialFailedMessage, std::current_exception());
    }
    // The new document shares the filter set of this one: let go of everything it holds.
    material->setSelectedProjectScene(nullptr);
    material->setProjectScenes({});
    material->setFilterSet(nullptr);
    material->setDocWrapper(nullptr);
    material->setConfiguration(surfkit::Configuration());
    return written;
}

} // namespace lumatex
