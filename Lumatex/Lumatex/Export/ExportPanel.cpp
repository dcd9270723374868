/*
 * Builds and runs the two save panels of the export side: one for a scene or material, one for a
 * set of maps. Each is an ExportSavePanel with an accessory view added to its layout;
 * setupExportAccessory fills and presets that view, later presets overriding earlier ones. Nothing
 * blocks: the show functions return the open panel, and a handler on its finished signal reads the
 * choices, stores the preferences, adds rows to the export list and starts the work. Maps go
 * through a queue of their own, other exports through the export view controller.
 */
#include "Lumatex/Lumatex/Export/ExportPanel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QMessageBox>

#include "Lumatex/Lumatex/Export/DocumentExportLock.h"
#include "Lumatex/Lumatex/Export/ExportViewController.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineItemDelegate.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/Export/ExportErrorRecord.h"
#include "SurfkitCore/Export/ExportNames.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRDocument/ExportSaveFormat.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRLibrary/ExportOptions.h"
#include "SurfkitUI/Controls/NameIconProvider.h"

namespace fs = std::filesystem;
using surfkit::PBRDocumentFileType;

// These let the popups keep typed values as item data inside a QVariant. The macro has to stand
// outside any namespace and ahead of the first fromValue or value call for the type.
Q_DECLARE_METATYPE(surfkit::PBRDocumentFileType)
Q_DECLARE_METATYPE(surfkit::ImageResize)
Q_DECLARE_METATYPE(platform::scene::NodePtr)

namespace lumatex {

namespace {

// Label and field side by side. The widgets are created without a parent; adding them to the
// layout makes the box their owner. The common minimum label width lines the fields of the rows
// up.
QWidget* row(const QString& title, QWidget* field, QWidget* extra = nullptr) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title);
    label->setMinimumWidth(110);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(label);
    layout->addWidget(field, 1);
    if (extra) layout->addWidget(extra);
    return box;
}

// Qt makes the first item added to an empty popup current, so after a refill the popup shows the
// first type although no selection has been set yet. Callers select a type afterwards.
void fill(QComboBox* popup, const std::vector<PBRDocumentFileType>& types) {
    popup->clear();
    for (const auto type : types)
        popup->addItem(QString::fromStdString(surfkit::fileTypes::localizedString(type)), QVariant::fromValue(type));
}

// The type the popup shows, or none when it is empty or has no current entry.
std::optional<PBRDocumentFileType> typeOf(const QComboBox* popup) {
    const QVariant data = popup->currentData();
    if (!data.canConvert<PBRDocumentFileType>() || popup->currentIndex() < 0) return std::nullopt;
    return data.value<PBRDocumentFileType>();
}

int indexOfType(const QComboBox* popup, PBRDocumentFileType type) {
    for (int i = 0; i < popup->count(); ++i)
        if (popup->itemData(i).value<PBRDocumentFileType>() == type) return i;
    return -1;
}

} // namespace

// Wires the controls so that neither direction of the slider and text pair overwrites the other.
// Stored quality is loaded before the signals are connected, and the rows stay members because
// their visibility changes later.
ExportAccessoryViewController::ExportAccessoryViewController(QWidget* parent)
    : SavePanelAccessoryViewController(parent), fileTypePopup(new QComboBox), imageFormatPopup(new QComboBox),
      qualityTextField(new QLineEdit), qualitySlider(new QSlider(Qt::Horizontal)), limitPopup(new QComboBox),
      nodePopup(new QComboBox) {
    setObjectName(QStringLiteral("ExportAccessory"));
    fileTypePopup->setObjectName(QStringLiteral("fileTypePopup"));
    imageFormatPopup->setObjectName(QStringLiteral("imageFormatPopup"));
    qualityTextField->setObjectName(QStringLiteral("qualityTextField"));
    limitPopup->setObjectName(QStringLiteral("limitPopup"));
    nodePopup->setObjectName(QStringLiteral("nodePopup"));
    qualitySlider->setRange(1, 100);
    qualityTextField->setMaximumWidth(60);
    for (const auto size : surfkit::imageResizes::allCases())
        limitPopup->addItem(QString::fromStdString(surfkit::imageResizes::title(size)), QVariant::fromValue(size));
    limitPopup->setCurrentIndex(0);

    const auto stored = platform::foundation::UserDefaults::standard().object("JPGQuality");
    // A stored value that is not a number counts as absent, so the default is shown.
    std::optional<double> quality;
    if (stored && stored->is_number()) quality = stored->get<double>();
    const int shown = shownQuality(quality);
    qualityTextField->setText(QString::number(shown));
    // Set before the connection below exists: a stored 150 is clamped to 100 by the slider's
    // range, and with the connection in place that would rewrite the text, which now keeps 150.
    qualitySlider->setValue(shown);
    connect(qualitySlider, &QSlider::valueChanged, this,
            [this](int value) { qualityTextField->setText(QString::number(value)); });
    // textEdited reports typing only, not setText, so the slider's own updates of the text do not
    // come back here.
    connect(qualityTextField, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok) {
            // Without the blocker, typing 150 would move the slider to 100 and its signal would
            // replace the text under the user's cursor. Text that is no whole number, such as
            // "72.5", leaves the slider where it is; the export still reads the text.
            const QSignalBlocker block(qualitySlider);
            qualitySlider->setValue(value);
        }
    });

    fileTypeRow_ = row(tr("Format:"), fileTypePopup);
    imageFormatRow_ = row(tr("Texture Format:"), imageFormatPopup);
    qualityRow_ = row(tr("Quality:"), qualitySlider, qualityTextField);
    limitRow_ = row(tr("Texture Size:"), limitPopup);
    nodeRow_ = row(tr("Node:"), nodePopup);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    for (QWidget* w : {fileTypeRow_, imageFormatRow_, qualityRow_, limitRow_, nodeRow_})
        layout->addWidget(w);

    // activated fires for a choice made by the user, not for setCurrentIndex, so the setters can
    // move the popups without being called again.
    connect(fileTypePopup, &QComboBox::activated, this, [this] { setSelectedFileType(typeOf(fileTypePopup)); });
    connect(imageFormatPopup, &QComboBox::activated, this, [this] { setSelectedImageType(typeOf(imageFormatPopup)); });
}

// Replaces the list and the popup together but passes no selection on; setupExportAccessory
// selects a type right after.
void ExportAccessoryViewController::setAllowedFileTypes(const std::vector<PBRDocumentFileType>& types) {
    allowedFileTypes = types;
    fill(fileTypePopup, types);
}

void ExportAccessoryViewController::setAllowedImageTypes(const std::vector<PBRDocumentFileType>& types) {
    allowedImageTypes = types;
    fill(imageFormatPopup, types);
    // The refill may have made another type current, and the quality row depends on the popup's
    // current entry.
    updateQualityRow();
}

void ExportAccessoryViewController::updateQualityRow() {
    const auto type = typeOf(imageFormatPopup);
    // An empty popup hides the row as well. This matches exportOptions, which reads the quality
    // text for "jpg" alone.
    qualityRow_->setVisible(type && *type == PBRDocumentFileType::jpg);
}

void ExportAccessoryViewController::setSelectedFileType(std::optional<PBRDocumentFileType> type) {
    // The base class gets the value first, even when it is none or not in the popup. The popup and
    // the name field's extension follow only if the popup has the type.
    SavePanelAccessoryViewController::setSelectedFileType(type);
    if (!type) return;
    const int index = indexOfType(fileTypePopup, *type);
    if (index < 0) return;
    fileTypePopup->setCurrentIndex(index);
    syncNameFieldExtension();
}

void ExportAccessoryViewController::setSelectedImageType(std::optional<PBRDocumentFileType> type) {
    SavePanelAccessoryViewController::setSelectedImageType(type);
    if (!type) return;
    const int index = indexOfType(imageFormatPopup, *type);
    if (index < 0) return;
    imageFormatPopup->setCurrentIndex(index);
    syncNameFieldExtension();
}

// Takes a size as its raw value. A number that is no known size, or one not in the popup, leaves
// the current choice alone.
void ExportAccessoryViewController::configureLimitPopup(int size) {
    const auto resize = surfkit::imageResizes::fromRawValue(size);
    if (!resize) return;
    for (int i = 0; i < limitPopup->count(); ++i)
        if (limitPopup->itemData(i).value<surfkit::ImageResize>() == *resize) {
            limitPopup->setCurrentIndex(i);
            return;
        }
}

void ExportAccessoryViewController::configureNodePopup(const std::optional<std::string>& name) {
    if (!name) return;
    // Compares with the plain title kept under a second role, since the visible text is indented.
    // Where several nodes share a name, the first in tree order is chosen; an unknown name changes
    // nothing.
    for (int i = 0; i < nodePopup->count(); ++i)
        if (nodePopup->itemData(i, Qt::UserRole + 1).toString() == QString::fromStdString(*name)) {
            nodePopup->setCurrentIndex(i);
            return;
        }
}

// Lists the tree depth first, parents before children, so the popup reads like an outline. Without
// a root it ends up empty; without rules no node is left out. The rules are used during the call
// and not kept.
void ExportAccessoryViewController::reloadNodes(const platform::scene::NodePtr& root,
                                                const surfkit::NodeConfig* rules) {
    nodePopup->clear();
    std::function<void(const platform::scene::NodePtr&, int)> visit = [&](const platform::scene::NodePtr& node,
                                                                          int depth) {
        const auto& name = node->name();
        // Returning here drops the node's whole subtree, not just the node. An unnamed node cannot
        // match and is listed under the untitled name.
        if (name && rules &&
            std::find(rules->ignoreNodes.begin(), rules->ignoreNodes.end(), *name) != rules->ignoreNodes.end())
            return;
        const QString title = QString::fromStdString(name.value_or(surfkit::Configuration::UntitledNodeName));
        // Four blanks a level: a grandchild of the root gets eight. The node itself is the item's
        // data, so two nodes with equal titles remain distinct choices.
        nodePopup->addItem(QString(depth * 4, QLatin1Char(' ')) + title, QVariant::fromValue(node));
        nodePopup->setItemData(nodePopup->count() - 1, title, Qt::UserRole + 1);
        for (const auto& child : node->childNodes())
            visit(child, depth + 1);
    };
    if (root) visit(root, 0);
}

std::optional<std::string> ExportAccessoryViewController::selectedNodeName() const {
    if (!hasNodePopup || nodePopup->currentIndex() < 0) return std::nullopt;
    const auto node = nodePopup->currentData().value<platform::scene::NodePtr>();
    if (!node) return std::nullopt;
    // The node's real name, not the title shown: an unnamed node gives none instead of the
    // untitled placeholder, and showExportPanel then keeps the export node's name.
    return node->name();
}

surfkit::ImageResize ExportAccessoryViewController::selectedTextureSize() const {
    if (limitPopup->currentIndex() < 0) return surfkit::ImageResize::none;
    return limitPopup->currentData().value<surfkit::ImageResize>();
}

// Brings the rows in line with the flags. Assigning a flag such as hasNodePopup shows or hides
// nothing by itself, which is why setupExportAccessory ends with this call. The format row also
// stays hidden while its popup has no entries.
void ExportAccessoryViewController::syncNameFieldExtension() {
    SavePanelAccessoryViewController::syncNameFieldExtension();
    limitRow_->setVisible(hasLimitPopup);
    updateQualityRow();
    imageFormatRow_->setVisible(hasImageFormatPopup);
    nodeRow_->setVisible(hasNodePopup);
    fileTypeRow_->setVisible(hasFileTypePopup && fileTypePopup->count() > 0);
}

ExportSavePanel::ExportSavePanel(QWidget* parent) : QFileDialog(parent), message_(new QLabel) {
    // Has to come before the layout is used: the grid that the message and the accessory are added
    // to belongs to Qt's own dialog, not to a native one.
    setOption(QFileDialog::DontUseNativeDialog);
    surfkit::ui::useNameIcons(this);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setWindowModality(Qt::WindowModal);
    // The panel deletes itself once closed, and with it the accessory and the connections made on
    // it. A pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    message_->setObjectName(QStringLiteral("PanelMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->hide();
    // Rows count from 0, so rowCount() is the first free row: with four rows the message goes into
    // row 4, across all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(message_, grid->rowCount(), 0, 1, grid->columnCount());
}

void ExportSavePanel::setMessage(const QString& message) {
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}

QString ExportSavePanel::message() const {
    return message_->text();
}

// Puts validateURL ahead of the dialog's own acceptance. On a refusal the base class is not
// called, so the panel stays open, finished is not emitted and the user can choose again.
void ExportSavePanel::accept() {
    const QStringList files = selectedFiles();
    if (validateURL && !files.isEmpty()) {
        const fs::path file = files.front().toStdString();
        // A folder typed in the name field is entered, not checked.
        std::error_code ignored;
        // The error_code form does not throw; if the lookup fails, the path counts as a file and
        // is checked.
        if (!fs::is_directory(file, ignored)) {
            if (const auto refusal = validateURL(file)) {
                auto* alert = new QMessageBox(QMessageBox::Warning, QString(), QString::fromStdString(*refusal),
                                              QMessageBox::Ok, this);
                alert->setObjectName(QStringLiteral("PanelRefusal"));
                alert->setTextFormat(Qt::PlainText);
                alert->setAttribute(Qt::WA_DeleteOnClose);
                // open() returns at once, so the warning runs without a nested event loop and
                // deletes itself when closed.
                alert->open();
                return;
            }
        }
    }
    QFileDialog::accept();
}

namespace cheetahFolderRules {

namespace {
std::string describe(const surfkit::ExporterError& error) {
    const auto record = surfkit::ExportErrorRecord::from(error);
    return record.localizedFailureReason ? record.localizedDescription + "\n" + *record.localizedFailureReason
                                         : record.localizedDescription;
}
} // namespace

std::optional<fs::path> materialFolder() {
    const auto data = platform::foundation::dataHome();
    if (!data) return std::nullopt;
    return *data / "Cheetah3D" / "Materials";
}

// Guidance for the folder being shown. None means there is nothing to say, and the caller then
// leaves the panel's message as it was. For a material folder M, M itself asks for a subfolder,
// M/Oak.c3dmat warns, and M/Wood gets the general line.
std::optional<std::string> message(const fs::path& folder, const std::optional<fs::path>& materialFolder) {
    if (!materialFolder || folder.empty()) return std::nullopt;
    if (folder.string() == materialFolder->string()) return "Please select a material subfolder or create a new one.";
    if (folder.extension() == ".c3dmat") return "Please don't save a material inside a '.c3dmat' folder.";
    return "Export a Cheetah3D material.";
}

// Judges the folder the file would land in, not the file's own name. For a material folder M,
// M/Oak.c3dmat is refused because its parent is M, M/Wood/Oak.c3dmat passes, and anything directly
// inside M/Wood/Oak.c3dmat is refused again. Without a known material folder every file is
// refused.
std::optional<std::string> refusal(const fs::path& file, const std::optional<fs::path>& materialFolder) {
    const fs::path parent = file.parent_path();
    if (!materialFolder || parent.empty()) return describe(surfkit::ExporterError::directoryWarning(std::nullopt));
    if (parent.string() == materialFolder->string() || parent.extension() == ".c3dmat")
        return describe(surfkit::ExporterError::directoryWarning(parent.string()));
    return std::nullopt;
}

} // namespace cheetahFolderRules

// The order matters: the allowed types fill the popups before a type is looked up in them, stored
// preferences replace the defaults, and a user scene's own export settings replace the stored
// texture size. A format that is not known skips the types, but the node part still runs.
void setupExportAccessory(ExportAccessoryViewController& accessory, const std::string& format,
                          const std::shared_ptr<surfkit::PBRProjectScene>& projectScene,
                          const platform::scene::NodePtr& exportNode,
                          const std::optional<surfkit::SceneExport>& exportConfig, const surfkit::NodeConfig* rules) {
    if (const auto saveFormat = surfkit::fromRawValue<surfkit::ExportSaveFormat>(format)) {
        namespace formats = surfkit::exportSaveFormats;
        accessory.setAllowedFileTypes(formats::fileTypes(*saveFormat));
        accessory.setAllowedImageTypes(formats::imageTypes(*saveFormat));
        // Set before the selections below, since selecting a type already syncs the name field's
        // extension.
        accessory.fileTypePolicy = format == "png" ? ExportAccessoryViewController::FileTypePolicy::imageType
                                                   : ExportAccessoryViewController::FileTypePolicy::fileType;
        const std::optional<std::string> destination =
            exportConfig ? std::optional(exportConfig->destinationFileName) : std::nullopt;
        accessory.setSelectedFileType(presetFileType(format, destination));
        const auto imageTypes = formats::imageTypes(*saveFormat);
        // The first type the format lists is the default; a stored preference on the next line
        // replaces it.
        accessory.setSelectedImageType(imageTypes.empty() ? std::nullopt : std::optional(imageTypes.front()));
        if (const auto stored = formats::preferredExportImageType(*saveFormat)) accessory.setSelectedImageType(stored);
        if (const auto size = formats::preferredExportTextureSize(*saveFormat)) accessory.configureLimitPopup(*size);
    }
    if (projectScene && projectScene->isUserScene()) {
        accessory.hasNodePopup = true;
        accessory.reloadNodes(exportNode, rules);
        if (exportConfig) {
            accessory.configureNodePopup(exportConfig->node);
            accessory.configureLimitPopup(static_cast<int>(exportConfig->textureSize));
        } else if (exportNode) {
            // Without saved settings the export node itself is preselected. It is the root of the
            // listed tree, so an unnamed one is simply left as the first entry.
            accessory.configureNodePopup(exportNode->name());
        }
    } else {
        accessory.hasNodePopup = false;
    }
    accessory.syncNameFieldExtension();
}

// Returns null, opening nothing and not calling finished, when a needed part of the context is
// missing. Otherwise the panel is open on return and finished is called once it closes, whether
// confirmed or cancelled.
QFileDialog* showExportPanel(QWidget* window, ExportPanelContext context, std::function<void()> finished) {
    if (!context.document || !context.exportNode || !context.projectScene || !context.exportViewController)
        return nullptr;
    auto* panel = new ExportSavePanel(window);
    panel->setObjectName(QStringLiteral("ExportPanel"));
    const auto sceneConfig = context.document->configuration().currentSceneConfig();
    // Copied out of the configuration, because the handler below needs the rules when the panel
    // closes, long after this function has returned.
    const std::optional<surfkit::NodeConfig> rules =
        sceneConfig ? std::optional(sceneConfig->nodeConfig) : std::nullopt;
    const std::optional<surfkit::SceneExport> exportConfig = sceneConfig ? sceneConfig->exportConfig : std::nullopt;
    QStringList filters;
    // Gives one filter of the form "*.a *.b", so files of all the format's types are listed
    // together.
    for (const auto& extension : surfkit::exportSaveFormats::allowedFileTypes(context.format))
        filters << QStringLiteral("*.") + QString::fromStdString(extension);
    panel->setNameFilter(filters.join(QLatin1Char(' ')));
    if (const auto folder = surfkit::exportSaveFormats::exportFolder(context.format))
        panel->setDirectory(QString::fromStdString(folder->string()));
    ExportAccessoryViewController::setNameField(
        panel, QString::fromStdString(context.document->exportFileName(context.format)));

    auto* accessory = new ExportAccessoryViewController(panel);
    // Assigned ahead of setupExportAccessory, which already syncs the name field of this panel.
    accessory->savePanel = panel;
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    setupExportAccessory(*accessory, context.format, context.projectScene, context.exportNode, exportConfig,
                         rules ? &*rules : nullptr);
    // Cheetah 3D materials: guidance for each folder entered and the refusal of unsuitable ones, while the chosen
    // type is a Cheetah 3D material.
    const auto choosesCheetahMaterial = [accessory] {
        // Asked anew at every use, so changing the type while the panel is open switches the
        // folder rules on or off. No selected type compares unequal.
        return accessory->selectedFileType() == std::optional(PBRDocumentFileType::c3dmat);
    };
    const auto guide = [panel, choosesCheetahMaterial](const QString& folder) {
        if (!choosesCheetahMaterial()) return;
        if (const auto text = cheetahFolderRules::message(folder.toStdString(), cheetahFolderRules::materialFolder()))
            panel->setMessage(QString::fromStdString(*text));
    };
    QObject::connect(panel, &QFileDialog::directoryEntered, panel, guide);
    // The starting folder was set before the connection was made, so its guidance is asked for
    // directly.
    guide(panel->directory().absolutePath());
    panel->validateURL = [choosesCheetahMaterial](const fs::path& file) -> std::optional<std::string> {
        if (!choosesCheetahMaterial()) return std::nullopt;
        return cheetahFolderRules::refusal(file, cheetahFolderRules::materialFolder());
    };

    // Captures the context by value: the shared pointers in it keep the document, scene and node
    // alive while the panel is open.
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, accessory, context, rules, finished](int result) {
        const QStringList files = panel->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            const fs::path url = files.front().toStdString();
            auto fileType = accessory->selectedFileType();
            if (!fileType) {
                // The selected type comes first, then the typed extension, then scn. substr drops
                // the dot: ".glb" is looked up as "glb", and with no extension the offset is 0 on
                // an empty string.
                const auto byExtension =
                    surfkit::fromRawValue<PBRDocumentFileType>(url.extension().string().substr(url.has_extension()));
                fileType = byExtension.value_or(PBRDocumentFileType::scn);
            }
            ExportChoices choices;
            choices.nodeName = context.exportNode->name();
            choices.textureSize = surfkit::rawValue(accessory->selectedTextureSize());
            surfkit::exportOptions::setMaxImageSize(choices.textureSize);
            // The export node's name set above stays in force unless the node popup is in use and
            // its node has a name.
            if (const auto node = accessory->selectedNodeName()) choices.nodeName = node;
            choices.imageType = accessory->selectedImageType();
            choices.qualityText = accessory->qualityTextField->text().toStdString();
            // A user scene with a file goes by its path; anything else goes by the current variant
            // or, failing that, the scene's label. exportOptions passes on one of the two.
            if (context.projectScene->isUserScene() && context.projectScene->url())
                choices.projectScenePath = context.projectScene->url()->string();
            else
                choices.material = context.document->currentVariant().value_or(context.projectScene->label());
            // The folder only once the export has succeeded (the job remembers it).
            surfkit::exportSaveFormats::registerExport(std::nullopt, fileType,
                                                       choices.imageType.value_or(PBRDocumentFileType::png),
                                                       choices.textureSize, context.format);
            context.document->updateExportDestination(url, choices.textureSize, choices.nodeName);
            const auto options = exportOptions(choices);
            ExportViewController& exports = *context.exportViewController;
            ExportStateItem item;
            item.url = url;
            item.fileType = *fileType;
            item.icon = QIcon(QPixmap::fromImage(imageOf(context.document->currentThumbnail())));
            item.exportState = ExportState::started;
            item.folderFormat = context.format;
            // The row enters the list before the export starts and names the same file.
            exports.insertExportItem(item);
            exports.startExport(context.document, context.projectScene, url, *fileType, options,
                                DocumentExportLock::of(context.document), rules ? &*rules : nullptr);
        }
        if (finished) finished();
    });
    panel->open();
    return panel;
}

namespace {

// The maps are written one export after another on their own threads, never on the main thread.
platform::foundation::OperationQueue& mapsQueue() {
    static auto* queue = new platform::foundation::OperationQueue("Maps Export Queue");
    return *queue;
}

std::string delimiter() {
    return surfkit::exportDelimiter();
}

} // namespace

// Adds one row for each item of the record, then queues a single operation that writes them all.
// The size limit is read from the stored export options, so a caller has to store the chosen size
// first.
void startMapsExport(ExportViewController& exports, const std::vector<MapsExportSource>& maps, const fs::path& folder,
                     const std::string& baseName, PBRDocumentFileType imageType) {
    MapsExport record(maps, folder, baseName, surfkit::fileTypes::fileExtension(imageType),
                      surfkit::exportOptions::maxImageSize());
    for (const auto& [mapName, image] : record.items) {
        ExportStateItem item;
        // The record itself makes the file name, so the rows and the operation work from the same
        // naming.
        item.url = record.fileURL(mapName, delimiter());
        item.fileType = imageType;
        item.icon = QIcon(QPixmap::fromImage(imageOf(image)));
        item.exportState = ExportState::started;
        item.folderFormat = "png";
        exports.insertExportItem(std::move(item));
    }
    // Queued after the loop because the record moves into the operation here. The operation holds
    // the listener, not the view controller. It is mutable since running it moves both captures
    // on, so it can run once.
    mapsQueue().addOperation([record = std::move(record), listener = exports.listener()]() mutable {
        MapsExportOperation(std::move(record), std::move(listener)).execute();
    });
}

// Refuses like showExportPanel when the context is incomplete, and also when no map has a name,
// since the proposed file name is built from the first named one.
QFileDialog* showExportMapsPanel(QWidget* window, MapsPanelContext context, std::function<void()> finished) {
    if (!context.document || !context.projectScene || !context.node || !context.exportViewController) return nullptr;
    std::optional<std::string> firstMapName;
    for (const auto& map : context.maps)
        if (map.mapName) {
            firstMapName = map.mapName;
            break;
        }
    if (!firstMapName || context.maps.empty()) return nullptr;

    auto* panel = new ExportSavePanel(window);
    panel->setObjectName(QStringLiteral("ExportMapsPanel"));
    if (const auto folder = surfkit::exportSaveFormats::preferredExportFolder(surfkit::ExportSaveFormat::maps))
        panel->setDirectory(QString::fromStdString(folder->string()));
    // The stem drops the extension: "Wood.png" gives "Wood". With a delimiter "_" and a first map
    // "Normal" the field would propose "Wood_Normal.jpg".
    const std::string base = fs::path(context.document->exportFileName("png")).stem().string();
    if (const auto message = mapsPanelMessage(static_cast<int>(context.maps.size())))
        panel->setMessage(QString::fromStdString(*message));
    QStringList filters;
    for (const auto& extension : surfkit::exportSaveFormats::allowedFileTypes("png"))
        filters << QStringLiteral("*.") + QString::fromStdString(extension);
    panel->setNameFilter(filters.join(QLatin1Char(' ')));
    ExportAccessoryViewController::setNameField(panel,
                                                QString::fromStdString(base + delimiter() + *firstMapName + ".jpg"));

    auto* accessory = new ExportAccessoryViewController(panel);
    accessory->savePanel = panel;
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    // No saved export settings and no rules are passed: no stored destination affects the preset
    // type, and the node popup of a user scene leaves no node out.
    setupExportAccessory(*accessory, "png", context.projectScene, context.node, std::nullopt, nullptr);

    QObject::connect(
        panel, &QFileDialog::finished, panel, [panel, accessory, context, firstMapName, finished](int result) {
            const QStringList files = panel->selectedFiles();
            if (result == QDialog::Accepted && !files.isEmpty()) {
                const fs::path url = files.front().toStdString();
                auto fileType = accessory->selectedFileType();
                if (!fileType) {
                    const auto byExtension = surfkit::fromRawValue<PBRDocumentFileType>(
                        url.extension().string().substr(url.has_extension()));
                    fileType = byExtension.value_or(PBRDocumentFileType::scn);
                }
                const int textureSize = surfkit::rawValue(accessory->selectedTextureSize());
                // Has to precede startMapsExport, which reads this limit back instead of taking it
                // as a parameter.
                surfkit::exportOptions::setMaxImageSize(textureSize);
                const PBRDocumentFileType imageType = accessory->selectedImageType().value_or(PBRDocumentFileType::png);
                const double quality = imageType == PBRDocumentFileType::jpg
                                           ? qualityFromText(accessory->qualityTextField->text().toStdString())
                                           : 100;
                // The panel asks for one name, that of the first map, while the export needs the
                // part all maps share; the delimiter and the first map's name are passed to work
                // it out.
                const std::string baseName = mapsBaseName(url.filename().string(), delimiter(), *firstMapName);
                const fs::path folder = url.parent_path();
                surfkit::exportSaveFormats::registerExport(std::nullopt, fileType, imageType, textureSize, "png");
                // The next accessory reads this value as its starting quality. The detour through
                // float rounds it to single precision: 84 stays 84, 72.3 becomes about 72.300003.
                if (storesJPEGQuality(url))
                    platform::foundation::UserDefaults::standard().setDouble(
                        "JPGQuality", static_cast<double>(static_cast<float>(quality)));
                startMapsExport(*context.exportViewController, context.maps, folder, baseName, imageType);
            }
            // Outside the test for acceptance, so a cancelled panel reports its end too.
            if (finished) finished();
        });
    panel->open();
    return panel;
}

} // namespace lumatex
