// The export save panel: a non-native save dialog, window-modal on the document window, with the export accessory
// (file type, texture image type and quality, texture size, node) as a full-width row below it. The accessory keeps
// the name field's extension in step with the chosen type; confirming stores the format's choices and the scene's
// destination and starts the export in the export window.
#pragma once

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "Lumatex/Lumatex/Export/ExportChoices.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRConfiguration/NodeConfig.h"
#include "SurfkitCore/PBRLibrary/TextureSize.h"

namespace surfkit {
class PBRDocument;
class PBRProjectScene;
} // namespace surfkit

namespace lumatex {

class ExportViewController;

class ExportAccessoryViewController : public QWidget {
    Q_OBJECT
public:
    enum class FileTypePolicy { none, fileType, imageType };

    explicit ExportAccessoryViewController(QWidget* parent = nullptr);

    // The panel whose name field and filters follow the chosen type; held weakly.
    QPointer<QFileDialog> savePanel;
    FileTypePolicy fileTypePolicy = FileTypePolicy::none;

    QComboBox* fileTypePopup;
    QComboBox* imageFormatPopup;
    QLineEdit* qualityTextField;
    QSlider* qualitySlider;
    QComboBox* limitPopup;
    QComboBox* nodePopup;
    bool hasNodePopup = true;

    void setAllowedFileTypes(const std::vector<surfkit::PBRDocumentFileType>& types);
    void setAllowedImageTypes(const std::vector<surfkit::PBRDocumentFileType>& types);
    std::optional<surfkit::PBRDocumentFileType> selectedFileType() const { return selectedFileType_; }
    std::optional<surfkit::PBRDocumentFileType> selectedImageType() const { return selectedImageType_; }
    // Stores the type, then selects its popup item when there is one and re-synchronises the name field.
    void setSelectedFileType(std::optional<surfkit::PBRDocumentFileType> type);
    void setSelectedImageType(std::optional<surfkit::PBRDocumentFileType> type);
    // Selects the texture-size item of an ImageResize size; any other number changes nothing.
    void configureLimitPopup(int size);
    void configureNodePopup(const std::optional<std::string>& name);
    // The node tree, depth first, indented by depth, without the ignored nodes and what lies below them.
    void reloadNodes(const platform::scene::NodePtr& root, const surfkit::NodeConfig* rules);
    std::optional<std::string> selectedNodeName() const;
    surfkit::ImageResize selectedTextureSize() const;
    // The name field's extension and the panel's filters follow the policy's type; rows shown as they apply.
    void syncNameFieldExtension();

    // The panel's name field.
    static QString nameField(QFileDialog* panel);
    static void setNameField(QFileDialog* panel, const QString& name);

private:
    QWidget* qualityRow_;
    QWidget* fileTypeRow_;
    QWidget* nodeRow_;
    std::optional<surfkit::PBRDocumentFileType> selectedFileType_;
    std::optional<surfkit::PBRDocumentFileType> selectedImageType_;
    void updateQualityRow();
};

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

// Presets an accessory for the format, the scene and its stored export settings.
void setupExportAccessory(ExportAccessoryViewController& accessory, const std::string& format,
                          const std::shared_ptr<surfkit::PBRProjectScene>& projectScene,
                          const platform::scene::NodePtr& exportNode,
                          const std::optional<surfkit::SceneExport>& exportConfig, const surfkit::NodeConfig* rules);

} // namespace lumatex
