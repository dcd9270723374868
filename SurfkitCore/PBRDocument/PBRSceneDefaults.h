// What each kind of preview shows a material on: the resource scene (one for programs that render with a GPU, a
// simpler one carrying its own lights for those that do not) and the environment image that lights it.
#pragma once

#include <map>
#include <string>

namespace surfkit {

// A file of the core package's resource folder, by base name and extension.
struct PBRResourceFile {
    std::string baseName;
    std::string fileExtension;

    bool operator==(const PBRResourceFile&) const = default;
    // baseName + "." + fileExtension.
    std::string fileName() const { return baseName + "." + fileExtension; }
};

struct PBRSceneDefaults {
    // What a scene is for: the application's 3D view, the file manager's thumbnail and preview, an export.
    enum class PreviewMode { liveView, thumbnail, preview, export_ };

    // The scene used with a GPU and the one used without.
    struct SceneFile {
        PBRResourceFile defaultScene;
        PBRResourceFile fallbackScene;
        bool operator==(const SceneFile&) const = default;
    };

    PBRResourceFile lightingEnvironment;
    SceneFile sceneFile;

    bool operator==(const PBRSceneDefaults&) const = default;

    // The table of every mode, made anew on each call.
    static std::map<PreviewMode, PBRSceneDefaults> sceneDefaults();
    // The mode's default scene when the program can render with a GPU now (asked on every call), else its fallback.
    static PBRResourceFile defaultResource(PreviewMode mode);
    // The file name of defaultResource.
    static std::string defaultScene(PreviewMode mode);
};

} // namespace surfkit
