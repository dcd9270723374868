// The library's start-up steps: the "Library" and "Models" folders of the support folder copied from the program's
// resources when nothing is at their place yet, and the examples menu, whose two entries show the example scenes of
// the models folder in the file manager. A folder that cannot be made ends in the application's alert; start-up goes
// on, and the next start tries again. Main thread only.
#pragma once

#include <QString>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Lumatex/Lumatex/App/MaterialLibraryServices.h"

class QAction;
class QObject;

namespace lumatex {

class MaterialLibraryInstaller : public MaterialLibraryServices {
public:
    static constexpr const char* installFailedMessage = "An error occurred when trying to create the material library";
    static constexpr const char* libraryResource = "Library";
    static constexpr const char* modelsResource = "Models";
    // The examples menu's entries and the files they show.
    static constexpr const char* gltfExampleTitle = "glTF Example";
    static constexpr const char* objExampleTitle = "OBJ Example";
    static constexpr const char* gltfExampleName = "glTF Example";
    static constexpr const char* gltfExampleExtension = "gltf";
    static constexpr const char* objExampleName = "OBJ Example";
    static constexpr const char* objExampleExtension = "obj";

    using Alert = std::function<void(const std::string& message, std::exception_ptr error)>;
    // The resource folder of the name; none when the program has none.
    using ResourceFolder = std::function<std::optional<std::filesystem::path>(const std::string& name)>;

    // The process's folders, the "Lumatex" resources and the application's alert.
    MaterialLibraryInstaller();
    // Another support folder (empty: the user has none), resources and alert (tests).
    MaterialLibraryInstaller(std::filesystem::path supportFolder, ResourceFolder resources, Alert alert);

    void installMaterialLibraryIfNeeded() override;
    void installModelsFolderIfNeeded() override;
    // Replaces the menu's items with the two example entries; the target keeps them alive.
    void fillExamplesMenu(QMenu* examplesMenu, AppDelegate* target) override;
    void fillExamplesMenu(QMenu* examplesMenu, QObject* target) const;

    // Shows the models folder's file (the sender's data, a folder path, plus name and extension) selected in the
    // file manager; nothing for a sender without folder.
    static void revealExampleFile(const QAction* sender, const std::string& name, const std::string& extension);

    static std::optional<std::filesystem::path> bundledResourceFolder(const std::string& name);

private:
    void installFolder(const std::string& name);

    std::filesystem::path supportFolder_;
    ResourceFolder resources_;
    Alert alert_;
};

} // namespace lumatex
