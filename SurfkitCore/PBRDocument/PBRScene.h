// The scene a document's material is previewed, thumbnailed and exported on. It takes the nodes of a loaded scene
// (in live view below an internal root node "LumatexRoot", else directly below its root), supplies the preview's
// default camera, grid floor and image-based lighting, names the node whose material is edited, and switches a
// geometry's displacement tessellation. Sources: PBRScene.cpp (making and copying), PBRSceneSetup.cpp (camera,
// grid, lighting, highlight, tessellation) and PBRSceneExtensions.cpp (the searches every scene offers).
//
// A scene may be built on a background thread (a project scene loads in the background) and is then used on the
// main thread; every structural change is made inside a scene transaction. Make scenes with the make functions.
#pragma once

#include <any>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Scene/Files/SceneLoadingOptions.h"
#include "Platform/Scene/Scene.h"
#include "SurfkitCore/PBRConfiguration/SceneHelpers.h"
#include "SurfkitCore/PBRDocument/PBRSceneDefaults.h"
#include "SurfkitCore/PBRFilter/ConfigurationDocument.h"
#include "SurfkitCore/PBRLibrary/MaterialTree.h"

namespace surfkit {

class PBRScene;
using PBRScenePtr = std::shared_ptr<PBRScene>;

class PBRScene : public platform::scene::Scene {
public:
    using NodePtr = platform::scene::NodePtr;
    using PreviewMode = PBRSceneDefaults::PreviewMode;
    using UserInfo = std::map<std::string, std::any>;

    // The keys of the user info that copying nodes and the loaders read: "rootNode" (a std::string, the node to
    // copy), "nodeConfig" (a NodeConfig, the rules to copy with) and "previewMode" (a PreviewMode).
    enum class UserInfoKey { rootNode, nodeConfig, previewMode };
    static const char* rawValue(UserInfoKey key);
    // Exact text, case included; none for any other.
    static std::optional<UserInfoKey> userInfoKeyFromRawValue(const std::string& text);

    // Declared for the application's views, which post and observe them.
    struct NotificationNames {
        static constexpr const char* materialSelectionChanged = "materialSelectionChangedNotification";
        static constexpr const char* nodeSelectionChanged = "nodeSelectionChangedNotification";
    };

    enum class TessellationMode { disabled, screen, edge };
    // Maximum edge lengths, each twice the one before.
    enum class TessellationFactor { high, normal, low };
    static double rawValue(TessellationFactor factor);
    // Exactly 0.0025, 0.005 or 0.01; none for any other number.
    static std::optional<TessellationFactor> tessellationFactorFromRawValue(double value);

    // "LumatexRoot" and "LumatexGrid".
    static constexpr const char* RootNodeName = kLumatexRootNodeName;
    static constexpr const char* GridNodeName = MaterialTree::gridNodeName;
    // Reserved for a light of the preview; the scene adds none (it is lit by its environment image and by the lights
    // the loaded scene brings).
    static constexpr const char* LightNodeName = "LumatexLight";

    // An empty scene for the mode; in live view its internal root "LumatexRoot" is the only child of the root node.
    // Sets the duration of the calling thread's implicit transaction: 0.25 s in live view, else 0.
    static PBRScenePtr make(PreviewMode mode = PreviewMode::liveView);
    // The scene for the mode with the nodes of a loaded scene copied in (copyNodes), then whatever is still below
    // the loaded scene's root is removed from it, last child first.
    static PBRScenePtr make(const platform::scene::ScenePtr& scene, PreviewMode mode,
                            const std::optional<UserInfo>& userInfo, std::weak_ptr<ConfigurationDocument> delegate);
    // The scene for the mode with the nodes of a scene file copied in. A file that cannot be read gives the scene
    // without content (in live view only "LumatexRoot"); nothing is thrown.
    static PBRScenePtr make(const std::filesystem::path& url, PreviewMode mode, const std::optional<UserInfo>& userInfo,
                            const platform::scene::SceneLoadingOptions& options,
                            std::weak_ptr<ConfigurationDocument> delegate);

    // Empty, every field at its initial value (live view, no internal root).
    PBRScene() = default;
    // As make(mode).
    explicit PBRScene(PreviewMode mode);
    // Removes the root node's children, last first, and lets go of the selected node and the grid.
    ~PBRScene();
    PBRScene(const PBRScene&) = delete;
    PBRScene& operator=(const PBRScene&) = delete;

    // The document whose configuration defaultNode() consults.
    std::shared_ptr<ConfigurationDocument> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ConfigurationDocument> delegate) { delegate_ = std::move(delegate); }

    // A default camera made for this scene asks for HDR; the environment image is also the background; the
    // environment image lights the scene.
    bool wantsHDRCamera = false;
    bool wantsHDRBackground = false;
    bool wantsHDRLighting = true;

    PreviewMode previewMode() const { return previewMode_; }
    void setPreviewMode(PreviewMode mode) { previewMode_ = mode; }
    // The scene defaults of the preview mode.
    PBRSceneDefaults currentSceneDefaults() const;

    // The node whose material is being edited.
    const NodePtr& selectedNode() const { return selectedNode_; }
    void setSelectedNode(NodePtr node) { selectedNode_ = std::move(node); }

    // Copies or moves the nodes of another scene into this one, inside one transaction. With a usable "rootNode"
    // (text) or "nodeConfig" (NodeConfig), the source's current root, or its first descendant of that name, is
    // copied under the rules directly below this scene's root node, which is named "root" when it has none; the
    // source stays as it was. Otherwise the source's top-level nodes move below this scene's "LumatexRoot" (its
    // root node when it has none). Values of another type count as absent.
    void copyNodes(platform::scene::Scene& scene, const std::optional<UserInfo>& userInfo);

    // The node whose material is edited, and its name. For the document's own materials (no scene selected): the
    // node the view setting "selectedGeometry" names, else the node "Box", named as found. Otherwise, or when
    // neither exists: the first visible node, else the root node's only child, with its own name; else nothing.
    std::pair<NodePtr, std::optional<std::string>> defaultNode() const;

    // --- Grid, camera, lighting (PBRSceneSetup.cpp) ---------------------------------------------------------------
    const NodePtr& gridNode() const { return gridNode_; }
    // Whether the grid exists, is not hidden and is fully opaque.
    bool gridIsVisible() const;
    bool wantsGrid() const { return gridIsVisible(); }
    // Shows or hides the grid as asked, at once; showing makes it fully opaque again (also after or during a fade).
    void setWantsGrid(bool wantsGrid);
    // Fades the grid in when it is hidden and out otherwise over 0.25 s, or flips it at once; nothing without one.
    void toggleGrid(bool animate);
    // Once: a 100 m x 100 m floor "LumatexGrid" with the one-metre grid tile repeated across it, just below y = 0,
    // hidden, below currentRootNode.
    void createGridNode();
    // A default camera (and in live view the grid) unless a default camera node holds a camera already; none in
    // export mode. Then setupDefaultLighting().
    void setupDefaultScene();
    // Without a GPU only a clear background. With one the mode's environment image lights the scene (unless it has
    // an environment image already) when wantsHDRLighting is set, and is the background (unless it has one) when
    // wantsHDRBackground is set; without wantsHDRBackground the background is clear. Neither flag: no change.
    void setupDefaultLighting();
    // The first material's emission turns red for 0.25 s, then goes back.
    void highlightNode(const NodePtr& node);

    // --- Tessellation ---------------------------------------------------------------------------------------------
    TessellationMode tessellationMode() const { return tessellationMode_; }
    std::optional<double> tessellationFactor() const { return tessellationFactor_; }
    void setTessellationMode(TessellationMode mode, std::optional<double> factor);
    void setTessellationFactor(std::optional<double> factor) { tessellationFactor_ = factor; }
    // Enabled for a node that needs it: an adaptive tessellator from the user default unless the mode is
    // disabled (which changes nothing); otherwise the tessellator is removed. Nothing for a node without geometry.
    void configTesselation(bool enable, const NodePtr& node);

    // --- Resources ------------------------------------------------------------------------------------------------
    // The file "<baseName>.<extension>" in the core package's resource folder; whether it exists is not tested.
    static std::optional<std::filesystem::path> resourceURL(const std::string& baseName, const std::string& extension);
    static std::optional<std::filesystem::path> resourceURL(const PBRResourceFile& file);

private:
    std::weak_ptr<ConfigurationDocument> delegate_;
    NodePtr gridNode_;
    NodePtr internalRootNode_;
    PreviewMode previewMode_ = PreviewMode::liveView;
    NodePtr selectedNode_;
    TessellationMode tessellationMode_ = TessellationMode::disabled;
    std::optional<double> tessellationFactor_;
};

} // namespace surfkit
