/*
 * Copies the bundled "Library" and "Models" folders into the user's support folder and fills the
 * menu that reveals the example files. Both install steps run through installFolder, which turns
 * every exception into a call of the alert, so a failure does not stop the caller. The support
 * folder, the resource lookup and the alert are injected, and the default constructor supplies the
 * application's own.
 */
#include "Lumatex/Lumatex/App/MaterialLibraryInstaller.h"

#include <QAction>
#include <QMenu>
#include <system_error>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/LibraryFolders.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileError.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitUI/Controls/FileRevealer.h"

namespace lumatex {

namespace fs = std::filesystem;

MaterialLibraryInstaller::MaterialLibraryInstaller()
    : MaterialLibraryInstaller(applicationSupportFolderURL(), &bundledResourceFolder,
                               [](const std::string& message, std::exception_ptr error) {
                                   // The delegate is looked up when an error occurs, not at
                                   // construction, so the installer may exist before it. Without a
                                   // delegate the message is dropped.
                                   if (AppDelegate* delegate = AppDelegate::shared())
                                       delegate->showAlert(message, std::move(error), nullptr);
                               }) {}

MaterialLibraryInstaller::MaterialLibraryInstaller(fs::path supportFolder, ResourceFolder resources, Alert alert)
    : supportFolder_(std::move(supportFolder)), resources_(std::move(resources)), alert_(std::move(alert)) {}

std::optional<fs::path> MaterialLibraryInstaller::bundledResourceFolder(const std::string& name) {
    auto bundle = platform::foundation::Bundle::forPackage("Lumatex");
    if (!bundle) return std::nullopt;
    const fs::path folder = bundle->resourcePath() / name;
    std::error_code error;
    // With the error_code overload a missing or unreadable folder gives false instead of an
    // exception, and so ends as "no such resource".
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return folder;
}

void MaterialLibraryInstaller::installMaterialLibraryIfNeeded() {
    installFolder(libraryResource);
}

void MaterialLibraryInstaller::installModelsFolderIfNeeded() {
    installFolder(modelsResource);
}

void MaterialLibraryInstaller::installFolder(const std::string& name) {
    try {
        if (supportFolder_.empty())
            throw platform::foundation::FileError(name, "There is no data folder for this user.");
        const fs::path target = supportFolder_ / name;
        // symlink_status does not follow links, so even a link whose target is gone counts as
        // present and is left alone.
        std::error_code error;
        // Anything at the target's place, also a file or an emptied folder, is taken as the folder.
        if (fs::exists(fs::symlink_status(target, error))) return;
        // A new user may have no data home yet: the support folder is made with its parents.
        if (!fs::exists(fs::symlink_status(supportFolder_, error))) fs::create_directories(supportFolder_);
        const std::optional<fs::path> resource = resources_ ? resources_(name) : std::nullopt;
        if (!resource) throw surfkit::ExporterError::templateDirectory();
        // Links inside the resources are copied as links, not as the files they point to.
        fs::copy(*resource, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    } catch (...) {
        if (alert_) alert_(installFailedMessage, std::current_exception());
    }
}

void MaterialLibraryInstaller::fillExamplesMenu(QMenu* examplesMenu, AppDelegate* target) {
    // The cast selects the QObject overload; without it this method would call itself without end.
    fillExamplesMenu(examplesMenu, static_cast<QObject*>(target));
}

void MaterialLibraryInstaller::fillExamplesMenu(QMenu* examplesMenu, QObject* target) const {
    if (!examplesMenu) return;
    examplesMenu->clear();
    // Without a support folder the data is an empty string rather than a relative "Models", and
    // revealExampleFile then does nothing.
    const QString folder =
        QString::fromStdString((supportFolder_.empty() ? fs::path() : supportFolder_ / modelsResource).string());
    struct Entry {
        const char* title;
        const char* name;
        const char* extension;
    };
    for (const Entry& entry : {Entry{gltfExampleTitle, gltfExampleName, gltfExampleExtension},
                               Entry{objExampleTitle, objExampleName, objExampleExtension}}) {
        QAction* action = examplesMenu->addAction(QString::fromLatin1(entry.title));
        action->setData(folder);
        // The entry is captured by value because the loop's list is gone when the click comes; its
        // pointers refer to the class's string constants, which last. Without a target the menu
        // itself serves as context.
        QObject::connect(action, &QAction::triggered, target ? target : examplesMenu,
                         [action, entry] { revealExampleFile(action, entry.name, entry.extension); });
    }
}

void MaterialLibraryInstaller::revealExampleFile(const QAction* sender, const std::string& name,
                                                 const std::string& extension) {
    // An action whose data was never set holds an invalid variant and is turned away here.
    if (!sender || sender->data().typeId() != QMetaType::QString) return;
    const QString folder = sender->data().toString();
    if (folder.isEmpty()) return;
    // The extension is appended, giving for example "Models/OBJ Example.obj" below the support
    // folder.
    const fs::path file = fs::path(folder.toStdString()) / (name + "." + extension);
    surfkit::ui::FileRevealer::reveal(QString::fromStdString(file.string()));
}

} // namespace lumatex
