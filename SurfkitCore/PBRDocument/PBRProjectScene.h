// One 3D scene of a document that its materials are shown on: a built-in scene (no file; it stands for one material
// and shows it on the document's default preview scene, which all built-in scenes share) or a user scene (a scene
// file the user added, loaded in the background into a preview scene of its own). Sources: PBRProjectScene.cpp
// (the object, its watch, info and material renaming) and PBRProjectSceneLoading.cpp (the loader and the material
// configuration).
//
// Used on the thread that works with the document (the main thread in the application). Make project scenes with
// std::make_shared: configuring one hands it on to its completion.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"
#include "SurfkitCore/PBRDocument/Thumbnailing.h"
#include "SurfkitCore/PBRFilter/ConfigurationDocument.h"
#include "SurfkitCore/PBRLibrary/MaterialTree.h"

namespace surfkit {

class PBRProjectScene;
class SceneFileWatch;
using PBRProjectScenePtr = std::shared_ptr<PBRProjectScene>;

class PBRProjectScene : public Thumbnailing, public std::enable_shared_from_this<PBRProjectScene> {
public:
    // Receives the new project scene and no error, or no scene and the error.
    using LoadCompletion = std::function<void(PBRProjectScenePtr scene, std::exception_ptr error)>;
    using ConfigCompletion = std::function<void(PBRProjectScenePtr scene)>;

    // Not watched, not loaded, no thumbnail, info not yet worked out.
    PBRProjectScene(std::optional<std::filesystem::path> url, PBRScenePtr scene, std::string label,
                    std::shared_ptr<MaterialTree> materialTree);
    // Withdraws the scene file's watch, when it has one.
    ~PBRProjectScene() override;
    PBRProjectScene(const PBRProjectScene&) = delete;
    PBRProjectScene& operator=(const PBRProjectScene&) = delete;

    // The scene file of a user scene; none for a built-in scene.
    const std::optional<std::filesystem::path>& url() const { return url_; }
    // The preview scene; none for a user scene that is not loaded.
    const PBRScenePtr& scene() const { return scene_; }
    void setScene(PBRScenePtr scene) { scene_ = std::move(scene); }
    // The material's name for a built-in scene; the stored scene name or the file name without extension for a
    // user scene.
    std::string label() const override { return label_; }
    void setLabel(std::string label) override { label_ = std::move(label); }
    platform::imaging::BitmapPtr thumbnail() const override { return thumbnail_; }
    void setThumbnail(platform::imaging::BitmapPtr thumbnail) override { thumbnail_ = std::move(thumbnail); }

    // Whether the scene file is watched for changes. Setting true on a loaded user scene watches its file through
    // the folder monitor, once however often it is set; the watch lasts until the project scene or its document
    // (the preview scene's delegate) goes away. Setting false withdraws nothing.
    bool installWatcher() const { return installWatcher_; }
    void setInstallWatcher(bool installWatcher);
    bool isWatching() const;

    bool isLoaded() const { return isLoaded_; }
    void setLoaded(bool loaded) { isLoaded_ = loaded; }
    bool isBuildInScene() const { return !url_ && scene_; }
    bool isUserScene() const { return url_.has_value(); }

    // The scene's materials grouped by name; none until the document configured the scene for its materials.
    const std::shared_ptr<MaterialTree>& materialTree() const { return materialTree_; }
    void setMaterialTree(std::shared_ptr<MaterialTree> tree) { materialTree_ = std::move(tree); }

    // Size and kind of the scene file ("12 KB (.obj)", or ".obj" without a size), worked out on the first read and
    // kept; none without a file or when its size cannot be read. Setting replaces the kept value.
    const std::optional<std::string>& info() const;
    void setInfo(std::optional<std::string> info);

    // Follows a material's new name: only the built-in scene labelled with the old name whose tree files the
    // material under it takes the new label, renames the material's named images ("<new>@" and the part after the
    // last "@" of the old name) and files the material under the new name.
    void renameMaterial(const platform::scene::MaterialPtr& material, const std::string& from, const std::string& to);

    // "loaded"/"unloaded", then " build-in scene: " and the label, or " user scene: ", the label and the file.
    std::string description() const;

    // Two user scenes are equal when their files are; otherwise the preview scenes must be the same object (or both
    // none) and the labels equal.
    friend bool operator==(const PBRProjectScene& a, const PBRProjectScene& b);

    // Loads a scene file in the background into a new, loaded user scene whose preview scene has the document as
    // delegate. userInfo may hold the preview mode (live view without one) and what copying nodes reads. ".gltf" and
    // ".glb" (exactly so) are read by the glTF reader, and any failure of it is ExporterError::fileError with the
    // file's path; every other file is read as a scene file (an OBJ with the "textures" folder beside it, when that
    // is a folder), and one that cannot be read gives a scene without the file's nodes. The completion runs on the
    // main queue.
    static void loadScene(const std::filesystem::path& url, std::shared_ptr<ConfigurationDocument> document,
                          std::optional<PBRScene::UserInfo> userInfo, LoadCompletion completionHandler);

    // Builds the tree of the loaded preview scene's current root and configures every material of it through the
    // filter set (the stored configuration applied, the maps written) with the document's animations off; the tree
    // becomes the scene's, filtered. The completion gets this scene, or none when it is not loaded.
    void config(const std::shared_ptr<ConfigurationDocument>& document,
                const std::shared_ptr<PBRImageProvider>& imageProvider, const ConfigCompletion& completionHandler);

private:
    std::optional<std::filesystem::path> url_;
    PBRScenePtr scene_;
    std::string label_;
    bool installWatcher_ = false;
    bool isLoaded_ = false;
    std::shared_ptr<MaterialTree> materialTree_;
    platform::imaging::BitmapPtr thumbnail_;
    mutable std::optional<std::optional<std::string>> info_;
    std::shared_ptr<SceneFileWatch> watch_;
};

// The size of the file as text ("12 KB"); empty when it cannot be read or has no size (a folder).
std::string sizeString(const std::filesystem::path& url);
// Whether two file URLs name the same file: equal once made absolute and lexically normal (nothing is looked up).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace surfkit
