// The preview scene: making it for a mode, from a loaded scene or a scene file, copying nodes in, and the default
// node.
#include "SurfkitCore/PBRDocument/PBRScene.h"

#include <array>
#include <exception>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Scene/Files/SceneSource.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/NodeConfig.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace surfkit {

namespace fs = std::filesystem;
using platform::scene::NodePtr;
using platform::scene::Transaction;

namespace {

constexpr std::array<std::pair<PBRScene::UserInfoKey, const char*>, 3> kUserInfoKeys{{
    {PBRScene::UserInfoKey::rootNode, "rootNode"},
    {PBRScene::UserInfoKey::nodeConfig, "nodeConfig"},
    {PBRScene::UserInfoKey::previewMode, "previewMode"},
}};

constexpr std::array<std::pair<PBRScene::TessellationFactor, double>, 3> kTessellationFactors{{
    {PBRScene::TessellationFactor::high, 0.0025},
    {PBRScene::TessellationFactor::normal, 0.005},
    {PBRScene::TessellationFactor::low, 0.01},
}};

// The node whose material is edited on the document's own scene when the view setting names none.
constexpr const char* kDefaultNodeName = "Box";

template <typename T>
const T* userInfoValue(const std::optional<PBRScene::UserInfo>& userInfo, PBRScene::UserInfoKey key) {
    if (!userInfo) return nullptr;
    const auto found = userInfo->find(PBRScene::rawValue(key));
    return found == userInfo->end() ? nullptr : std::any_cast<T>(&found->second);
}

// The scene as a shared pointer that owns nothing, for the helpers that take one while the scene is in a call.
platform::scene::ScenePtr unowned(platform::scene::Scene& scene) {
    return platform::scene::ScenePtr(platform::scene::ScenePtr(), &scene);
}

} // namespace

const char* PBRScene::rawValue(UserInfoKey key) {
    for (const auto& [k, text] : kUserInfoKeys)
        if (k == key) return text;
    return "";
}

std::optional<PBRScene::UserInfoKey> PBRScene::userInfoKeyFromRawValue(const std::string& text) {
    for (const auto& [key, raw] : kUserInfoKeys)
        if (text == raw) return key;
    return std::nullopt;
}

double PBRScene::rawValue(TessellationFactor factor) {
    for (const auto& [f, value] : kTessellationFactors)
        if (f == factor) return value;
    return 0;
}

std::optional<PBRScene::TessellationFactor> PBRScene::tessellationFactorFromRawValue(double value) {
    for (const auto& [factor, raw] : kTessellationFactors)
        if (value == raw) return factor;
    return std::nullopt;
}

PBRScene::PBRScene(PreviewMode mode) : internalRootNode_(platform::scene::Node::make()), previewMode_(mode) {
    if (mode == PreviewMode::liveView) {
        internalRootNode_->setName(std::string(RootNodeName));
        rootNode()->addChildNode(internalRootNode_);
    }
    Transaction::setAnimationDuration(mode == PreviewMode::liveView ? 0.25 : 0);
}

PBRScene::~PBRScene() {
    const std::vector<NodePtr> children = rootNode()->childNodes();
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        (*child)->removeFromParentNode();
    delegate_.reset();
    selectedNode_.reset();
    gridNode_.reset();
}

PBRScenePtr PBRScene::make(PreviewMode mode) {
    return std::make_shared<PBRScene>(mode);
}

PBRScenePtr PBRScene::make(const platform::scene::ScenePtr& scene, PreviewMode mode,
                           const std::optional<UserInfo>& userInfo, std::weak_ptr<ConfigurationDocument> delegate) {
    PBRScenePtr result = make(mode);
    result->setDelegate(std::move(delegate));
    if (!scene) return result;
    result->copyNodes(*scene, userInfo);
    const std::vector<NodePtr> left = scene->rootNode()->childNodes();
    for (auto child = left.rbegin(); child != left.rend(); ++child)
        (*child)->removeFromParentNode();
    return result;
}

PBRScenePtr PBRScene::make(const fs::path& url, PreviewMode mode, const std::optional<UserInfo>& userInfo,
                           const platform::scene::SceneLoadingOptions& options,
                           std::weak_ptr<ConfigurationDocument> delegate) {
    PBRScenePtr result = make(mode);
    result->setDelegate(std::move(delegate));
    platform::scene::ScenePtr loaded;
    try {
        loaded = platform::scene::SceneSource::read(url, options);
    } catch (const std::exception& error) {
        platform::foundation::logWarning("PBRScene", "scene file " + url.string() +
                                                         " not read: " + platform::foundation::reasonOf(error));
    } catch (...) {
        platform::foundation::logWarning("PBRScene", "scene file " + url.string() + " not read");
    }
    if (loaded) result->copyNodes(*loaded, userInfo);
    return result;
}

PBRSceneDefaults PBRScene::currentSceneDefaults() const {
    return PBRSceneDefaults::sceneDefaults().at(previewMode_);
}

void PBRScene::copyNodes(platform::scene::Scene& scene, const std::optional<UserInfo>& userInfo) {
    Transaction::begin();
    const std::string* rootName = userInfoValue<std::string>(userInfo, UserInfoKey::rootNode);
    const NodeConfig* nodeConfig = userInfoValue<NodeConfig>(userInfo, UserInfoKey::nodeConfig);
    if (rootName || nodeConfig) {
        NodePtr start = currentRootNode(scene);
        if (rootName)
            if (NodePtr named = start->childNode(*rootName)) start = named;
        sceneCopy(unowned(*this), start, nodeConfig ? std::optional<NodeConfig>(*nodeConfig) : std::nullopt);
    } else {
        NodePtr target = nodeWithName(RootNodeName);
        if (!target) target = rootNode();
        for (const NodePtr& child : scene.rootNode()->childNodes())
            target->addChildNode(child);
    }
    Transaction::commit();
}

std::pair<NodePtr, std::optional<std::string>> PBRScene::defaultNode() const {
    const NodePtr root = currentRootNode(*this);
    if (const auto document = delegate()) {
        const Configuration& configuration = document->configuration();
        if (!configuration.selection.sceneIndex) {
            if (const auto setting = configuration.currentSetting()) {
                if (const auto geometry = setting->property(PBRConfigurationSetting::SettingKey::selectedGeometry)) {
                    if (NodePtr node = root->childNode(geometry->stringValue)) return {node, geometry->stringValue};
                }
            }
            if (NodePtr box = root->childNode(kDefaultNodeName)) return {box, std::string(kDefaultNodeName)};
        }
    }
    NodePtr node = firstVisibleNode(*this);
    if (!node) {
        const std::vector<NodePtr> children = rootNode()->childNodes();
        if (children.size() == 1) node = children.front();
    }
    if (!node) return {nullptr, std::nullopt};
    return {node, node->name()};
}

std::optional<fs::path> PBRScene::resourceURL(const std::string& baseName, const std::string& extension) {
    return resourceURL(PBRResourceFile{baseName, extension});
}

} // namespace surfkit
