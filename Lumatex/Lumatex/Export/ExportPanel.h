// The export save panel: a non-native save dialog, window-modal on the document window, with the export accessory
// (file type, texture image type and quality, texture size, node) as a full-width row below it. The accessory keeps
// the name field's extension in step with the chosen type; confirming stores the format's choices and the scene's
// destination and starts the export in the export window, whose job remembers the folder once it has succeeded.
#pragma once

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Lumatex/Lumatex/Export/ExportChoices.h"
#include "Lumatex/Lumatex/Export/MapsExport.h"
#include "Lumatex/Lumatex/Workspace/SavePanelAccessoryViewController.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRConfiguration/NodeConfig.h"
#include "SurfkitCore/PBRLibrary/TextureSize.h"

namespace surfkit {
class PBRDocument;
class PBRProjectScene;
} // namespace surfkit

namespace lumatex {

class ExportViewController;

class ExportAccessoryViewController : public SavePanelAccessoryViewController {
    Q_OBJECT
public:
    using FileTypePolicy = AllowedFileTypePolicy;

    explicit ExportAccessoryViewController(QWidget* parent = nullptr);

    QComboBox* fileTypePopup;
    QComboBox* imageFormatPopup;
    QLineEdit* qualityTextField;
    QSlider* qualitySlider;
    QComboBox* limitPopup;
    QComboBox* nodePopup;
    bool hasLimitPopup = true;
    bool hasNodePopup = true;
    bool hasFileTypePopup = true;
    bool hasImageFormatPopup = true;

    // Store the types offered and fill their popups.
    void setAllowedFileTypes(const std::vector<surfkit::PBRDocumentFileType>& types);
    void setAllowedImageTypes(const std::vector<surfkit::PBRDocumentFileType>& types);
    // Stores the type, then selects its popup item when there is one and re-synchronises the name field.
    void setSelectedFileType(std::optional<surfkit::PBRDocumentFileType> type) override;
    void setSelectedImageType(std::optional<surfkit::PBRDocumentFileType> type) override;
    // Selects the texture-size item of an ImageResize size; any other number changes nothing.
    void configureLimitPopup(int size);
    void configureNodePopup(const std::optional<std::string>& name);
    // The node tree, depth first, indented by depth, without the ignored nodes and what lies below them.
    void reloadNodes(const platform::scene::NodePtr& root, const surfkit::NodeConfig* rules);
    std::optional<std::string> selectedNodeName() const;
    surfkit::ImageResize selectedTextureSize() const;
    // The base's synchronisation, then each row shown as it applies.
    void syncNameFieldExtension() override;

private:
    QWidget* qualityRow_;
    QWidget* fileTypeRow_;
    QWidget* imageFormatRow_;
    QWidget* limitRow_;
    QWidget* nodeRow_;
    void updateQualityRow();
};

// The save dialog both export panels use: non-native, window-modal, with a message line, a check of the chosen
// file that keeps the panel open with the check's error, and icons by name.
class ExportSavePanel : public QFileDialog {
    Q_OBJECT
public:
    explicit ExportSavePanel(QWidget* parent);
    void setMessage(const QString& message);
    QString message() const;
    // The error that refuses the file; none accepts it.
    std::function<std::optional<std::string>(const std::filesystem::path& file)> validateURL;

    void accept() override;

private:
    QLabel* message_;
};

// Folder rules of Cheetah 3D material exports: materials go into a subfolder of Cheetah 3D's materials folder, never
// into that folder itself or into a material package. Messages for a folder the panel enters; the refusal of a
// chosen file. Without a materials folder (no data folder) nothing can be classified: every file is refused.
namespace cheetahFolderRules {
std::optional<std::filesystem::path> materialFolder();
// None when the folder cannot be classified.
std::optional<std::string> message(const std::filesystem::path& folder,
                                   const std::optional<std::filesystem::path>& materialFolder);
std::optional<std::string> refusal(const std::filesystem::path& file,
                                   const std::optional<std::filesystem::path>& materialFolder);
} // namespace cheetahFolderRules

// The panel on its way: what was captured when it opened.
struct ExportPanelContext {
    std::shared_ptr<surfkit::PBRDocument> document;
    std::shared_ptr<surfkit::PBRProjectScene> projectScene;
    platform::scene::NodePtr exportNode;
    std::string format;
    ExportViewController* exportViewController = nullptr;
};

// Opens the panel for the format on the window. The finished callback (tests) runs after the panel ended.
QFileDialog* showExportPanel(QWidget* window, ExportPanelContext context, std::function<void()> finished = nullptr);

// The maps export panel's inputs, captured when it opens: the maps it counts, in order.
struct MapsPanelContext {
    std::shared_ptr<surfkit::PBRDocument> document;
    std::shared_ptr<surfkit::PBRProjectScene> projectScene;
    platform::scene::NodePtr node;
    ExportViewController* exportViewController = nullptr;
    std::vector<MapsExportSource> maps;
};

// Opens the maps panel; none (and no panel) when no counted map has a map name.
QFileDialog* showExportMapsPanel(QWidget* window, MapsPanelContext context, std::function<void()> finished = nullptr);
// One job per map that has an image, replacing earlier jobs of the same files, then the maps written on a utility
// thread.
void startMapsExport(ExportViewController& exports, const std::vector<MapsExportSource>& maps,
                     const std::filesystem::path& folder, const std::string& baseName,
                     surfkit::PBRDocumentFileType imageType);

// Presets an accessory for the format, the scene and its stored export settings.
void setupExportAccessory(ExportAccessoryViewController& accessory, const std::string& format,
                          const std::shared_ptr<surfkit::PBRProjectScene>& projectScene,
                          const platform::scene::NodePtr& exportNode,
                          const std::optional<surfkit::SceneExport>& exportConfig, const surfkit::NodeConfig* rules);

} // namespace lumatex
