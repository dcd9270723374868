// The base of the save panels' accessories: the file type and the texture image type the user chooses, and the
// panel's name field and filters kept in step with the one the policy names. A subclass calls
// syncNameFieldExtension() after it changes a chosen type. Main thread; updateOnMainQueue() may be called from any.
#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"

namespace lumatex {

// The name with the extension of its last component replaced by the type's ("Wall.old.gltf" and glTFBinary give
// "Wall.old.glb", "Wall" and png "Wall.png").
std::string nameWithExtension(const std::string& name, surfkit::PBRDocumentFileType type);

class SavePanelAccessoryViewController : public QWidget {
    Q_OBJECT
public:
    // Which chosen type the name field follows: none leaves it alone.
    enum class AllowedFileTypePolicy { none = 0, fileType = 1, imageType = 2 };

    explicit SavePanelAccessoryViewController(QWidget* parent = nullptr) : QWidget(parent) {}

    // The panel whose name field and filters follow the chosen type; held weakly.
    QPointer<QFileDialog> savePanel;
    AllowedFileTypePolicy fileTypePolicy = AllowedFileTypePolicy::none;
    std::vector<surfkit::PBRDocumentFileType> allowedFileTypes;
    std::vector<surfkit::PBRDocumentFileType> allowedImageTypes{surfkit::PBRDocumentFileType::jpg,
                                                                surfkit::PBRDocumentFileType::png};

    std::optional<surfkit::PBRDocumentFileType> selectedFileType() const { return selectedFileType_; }
    std::optional<surfkit::PBRDocumentFileType> selectedImageType() const { return selectedImageType_; }
    virtual void setSelectedFileType(std::optional<surfkit::PBRDocumentFileType> type) { selectedFileType_ = type; }
    virtual void setSelectedImageType(std::optional<surfkit::PBRDocumentFileType> type) { selectedImageType_ = type; }

    // syncNameFieldExtension now on the main thread, else later on the main queue.
    void updateOnMainQueue();
    // The name field takes the extension of the type the policy names, and the panel allows only that extension.
    virtual void syncNameFieldExtension();
    // The name without its last extension, then "." and the type's extension; the panel's filter that extension.
    void setNameFieldExtension(std::optional<surfkit::PBRDocumentFileType> type, const std::string& name);

    // The panel's name field.
    static QString nameField(QFileDialog* panel);
    static void setNameField(QFileDialog* panel, const QString& name);

private:
    std::optional<surfkit::PBRDocumentFileType> selectedFileType_;
    std::optional<surfkit::PBRDocumentFileType> selectedImageType_;
};

} // namespace lumatex
