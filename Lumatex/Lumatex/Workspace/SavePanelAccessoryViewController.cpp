/*
 * Keeps a save dialog's name, name filter and default suffix in step with the chosen file or image
 * type. updateOnMainQueue() leads to syncNameFieldExtension(), which picks the type the policy
 * names and passes it with the current name to setNameFieldExtension(). Without a panel or a
 * chosen type the dialog stays as it is.
 */
#include "Lumatex/Lumatex/Workspace/SavePanelAccessoryViewController.h"

#include <QLineEdit>

#include "Platform/Foundation/MainQueue.h"

namespace lumatex {

std::string nameWithExtension(const std::string& name, surfkit::PBRDocumentFileType type) {
    std::string base = name;
    const auto slash = base.find_last_of('/');
    const auto dot = base.find_last_of('.');
    // A dot counts only after the last slash, so "a.b/Wall" with png becomes "a.b/Wall.png" and
    // the folder keeps its dot.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
    return base + "." + surfkit::fileTypes::fileExtension(type);
}

void SavePanelAccessoryViewController::updateOnMainQueue() {
    if (platform::foundation::MainQueue::isMain()) {
        syncNameFieldExtension();
        return;
    }
    // The weak pointer covers a view destroyed before the queued call runs; the call then does
    // nothing.
    platform::foundation::MainQueue::async([self = QPointer<SavePanelAccessoryViewController>(this)] {
        if (self) self->syncNameFieldExtension();
    });
}

void SavePanelAccessoryViewController::syncNameFieldExtension() {
    if (fileTypePolicy == AllowedFileTypePolicy::none || !savePanel) return;
    const auto type = fileTypePolicy == AllowedFileTypePolicy::fileType ? selectedFileType_ : selectedImageType_;
    setNameFieldExtension(type, nameField(savePanel).toStdString());
}

void SavePanelAccessoryViewController::setNameFieldExtension(std::optional<surfkit::PBRDocumentFileType> type,
                                                             const std::string& name) {
    if (!type || !savePanel) return;
    const QString extension = QString::fromStdString(surfkit::fileTypes::fileExtension(*type));
    setNameField(savePanel, QString::fromStdString(nameWithExtension(name, *type)));
    savePanel->setNameFilter(QStringLiteral("*.") + extension);
    savePanel->setDefaultSuffix(extension);
}

QString SavePanelAccessoryViewController::nameField(QFileDialog* panel) {
    if (!panel) return {};
    if (auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) return edit->text();
    return {};
}

void SavePanelAccessoryViewController::setNameField(QFileDialog* panel, const QString& name) {
    if (!panel) return;
    // "fileNameEdit" is a child of Qt's own dialog widget; a panel without it gets the name
    // through selectFile().
    if (auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(name);
    else
        panel->selectFile(name);
}

} // namespace lumatex
