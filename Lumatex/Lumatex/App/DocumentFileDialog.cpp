/*
 * Lets a package folder be picked in Qt's file dialog as if it were a file. Two routes lead to a
 * choice: accept() judges the current selection, and packageEntered() catches a package that the
 * dialog has already entered and steps back out of it. When opening, both routes end in
 * finishWith(), which stores the paths and closes the dialog. When saving, an entered package only
 * fills in the name, so accept() still has to run.
 */
#include "Lumatex/Lumatex/App/DocumentFileDialog.h"

#include <QFileInfo>
#include <QTimer>

#include "SurfkitUI/Controls/Alert.h"
#include "SurfkitUI/Controls/NameIconProvider.h"

namespace lumatex {

namespace {

// The path with the extension added when it has another one (or none).
QString withExtension(const QString& path, const QString& extension) {
    // QFileInfo::suffix() is the text after the last dot, compared case-sensitively, and an
    // existing suffix is kept: with "pbr", "Brick.v2" becomes "Brick.v2.pbr" and "Brick.PBR"
    // becomes "Brick.PBR.pbr".
    if (extension.isEmpty() || QFileInfo(path).suffix() == extension) return path;
    return path + QLatin1Char('.') + extension;
}

} // namespace

DocumentFileDialog::DocumentFileDialog(QWidget* parent) : QFileDialog(parent), mode_(Mode::open) {
    setObjectName(QStringLiteral("OpenPanel"));
    setOption(QFileDialog::DontUseNativeDialog);
    surfkit::ui::useNameIcons(this);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    setWindowTitle(QStringLiteral("Open"));
    setNameFilters({QStringLiteral("Lumatex documents (*.pbr *.pbrp)"), QStringLiteral("glTF models (*.gltf *.glb)"),
                    QStringLiteral("All files (*)")});
    connect(this, &QFileDialog::directoryEntered, this, &DocumentFileDialog::packageEntered);
}

DocumentFileDialog::DocumentFileDialog(const std::vector<SaveType>& types, const QString& folder, const QString& name,
                                       QWidget* parent)
    : QFileDialog(parent), mode_(Mode::save), types_(types) {
    setObjectName(QStringLiteral("SavePanel"));
    setOption(QFileDialog::DontUseNativeDialog);
    surfkit::ui::useNameIcons(this);
    // Replacing is asked here, for packages as for files.
    setOption(QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setWindowTitle(QStringLiteral("Save As"));
    QStringList filters;
    for (const SaveType& type : types_)
        filters << type.filter;
    setNameFilters(filters);
    if (!types_.empty()) setDefaultSuffix(types_.front().extension);
    // Keeps the default suffix in step with the filter, since accept() adds that suffix to names
    // without a known extension.
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        for (const SaveType& type : types_)
            if (type.filter == filter) setDefaultSuffix(type.extension);
    });
    setDirectory(folder);
    selectFile(withExtension(name, types_.empty() ? QString() : types_.front().extension));
    connect(this, &QFileDialog::directoryEntered, this, &DocumentFileDialog::packageEntered);
}

bool DocumentFileDialog::isPackage(const QString& path) {
    const QFileInfo info(path);
    // isDir() needs the folder to exist on disk, so a new name ending in the package extension is
    // not yet a package.
    return info.isDir() && info.suffix() == QLatin1String(packageExtension);
}

QString DocumentFileDialog::chosenExtension() const {
    if (chosen_.isEmpty()) return {};
    return QFileInfo(chosen_.front()).suffix();
}

void DocumentFileDialog::packageEntered(const QString& folder) {
    if (!isPackage(folder)) return;
    // The package was opened like a folder: go back to where it lies, and take it as the choice.
    const QFileInfo package(folder);
    setDirectory(package.absolutePath());
    if (mode_ == Mode::open) {
        // Closing waits for the next event loop pass, so the dialog can finish handling the folder
        // change first. With this as context, the call is dropped if the dialog is destroyed
        // before then.
        QTimer::singleShot(0, this, [this, path = package.absoluteFilePath()] { finishWith({path}); });
    } else {
        // Only proposes the name; the replace question still comes from accept().
        selectFile(package.fileName());
    }
}

void DocumentFileDialog::accept() {
    const QStringList selected = selectedFiles();
    if (selected.isEmpty()) {
        QFileDialog::accept();
        return;
    }
    if (mode_ == Mode::open) {
        // One unsuitable path hands the whole selection to Qt, even if the others could be opened.
        bool allChoosable = true;
        for (const QString& path : selected) {
            const QFileInfo info(path);
            allChoosable = allChoosable && ((info.isFile() && info.exists()) || isPackage(path));
        }
        if (allChoosable)
            finishWith(selected);
        else
            QFileDialog::accept(); // a plain folder is entered, a missing file refused, as Qt does
        return;
    }
    // Saving: the type follows the extension typed, else the filter chosen.
    QString path = selected.front();
    const QString suffix = QFileInfo(path).suffix();
    bool known = false;
    for (const SaveType& type : types_)
        known = known || type.extension == suffix;
    // With "pbr" and "glb" offered and "pbr" the default, "Brick.glb" keeps its name, while
    // "Brick.v2" becomes "Brick.v2.pbr".
    if (!known) path = withExtension(path, defaultSuffix());
    const QFileInfo target(path);
    if (target.isDir() && !isPackage(path)) {
        QFileDialog::accept(); // a folder is entered
        return;
    }
    if (target.exists()) {
        surfkit::ui::Alert alert;
        alert.messageText = QStringLiteral("\"%1\" already exists. Do you want to replace it?").arg(target.fileName());
        alert.informativeText = QStringLiteral("A file or folder with the same name already exists in \"%1\". "
                                               "Replacing it will overwrite its current contents.")
                                    .arg(target.dir().dirName());
        alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
        // Cancel leaves the panel open and chosen_ untouched, so another name can be tried.
        if (alert.runModal(this) != surfkit::ui::Alert::firstButtonReturn) return;
    }
    finishWith({target.absoluteFilePath()});
}

void DocumentFileDialog::finishWith(const QStringList& paths) {
    chosen_ = paths;
    // QFileDialog::accept() would enter a package folder, and this class's accept() would judge
    // the selection again, so the base QDialog version closes the panel.
    QDialog::accept();
}

} // namespace lumatex
