// Showing a material: selecting a project scene, the node on display in it and the variant in force, loading the
// scene first when needed, and rebuilding exactly as much of the scene's material configuration as the change needs.
#include <cstdint>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace surfkit {

using platform::foundation::NotificationCenter;
using platform::scene::MaterialPtr;
using platform::scene::NodePtr;
using platform::scene::Transaction;

namespace {

// What one select call must rebuild beyond making the material current.
enum class UpdateMode : std::uint8_t { idle, configDefaultNode, configMaterial, configTree };

MaterialPtr firstMaterial(const NodePtr& node) {
    return node && node->geometry() ? node->geometry()->firstMaterial() : nullptr;
}

NodePtr selectedNodeOf(const PBRProjectScenePtr& projectScene) {
    return projectScene && projectScene->scene() ? projectScene->scene()->selectedNode() : nullptr;
}

// A variant without a name counts as none.
std::optional<std::string> nameOf(const std::optional<MaterialVariant>& variant) {
    if (!variant || variant->name.empty()) return std::nullopt;
    return variant->name;
}

std::optional<Index> variantIndexIn(const MaterialConfig& record, const std::optional<MaterialVariant>& variant) {
    if (!variant) return std::nullopt;
    const auto& variants = record.variants();
    for (std::size_t k = 0; k < variants.size(); ++k)
        if (variants[k].name == variant->name) return static_cast<Index>(k);
    return std::nullopt;
}

// Changes made at once, grouped, whatever the calling thread's transaction would animate.
void withoutAnimation(const std::function<void()>& changes) {
    Transaction::begin();
    Transaction::setAnimationDuration(0);
    Transaction::setCompletionBlock({});
    changes();
    Transaction::commit();
}

} // namespace

struct PBRDocument::SelectCall {
    // Captured before anything changes.
    std::optional<Index> sceneIndex;
    std::optional<std::string> materialName;
    std::optional<std::string> variantName;
    NodePtr node;
    std::optional<MaterialVariant> variant;
    ConfigurationSelection target;
    SelectionState state = SelectionState::idle;
    bool reloaded = false;
    // The scene was read from its file by this call: a new object took the place of the one passed in.
    bool loaded = false;
    // Shared by the phases, which may change them.
    NodePtr nodeToShow;
    UpdateMode mode = UpdateMode::idle;
    SelectCompletion completion;

    void complete(PBRProjectScenePtr scene, std::exception_ptr error, std::optional<bool> flag) const {
        if (completion) completion(std::move(scene), std::move(error), flag);
    }
};

ConfigurationSelection PBRDocument::selection(const NodePtr& node, const std::optional<MaterialVariant>& variant,
                                              const PBRProjectScenePtr& in) const {
    if (!in) return {};
    if (!in->url()) {
        if (!in->scene()) return {};
        const MaterialConfig* record = findMaterial(configuration_.materialConfig, in->label());
        const auto materialIndex = positionOf(configuration_.materials, in->label());
        if (!record || !materialIndex) return {};
        return ConfigurationSelection(std::nullopt, materialIndex, variantIndexIn(*record, variant));
    }
    const auto sceneIndex = configuration_.indexForPath(in->url()->string());
    if (!sceneIndex) return {};
    const ConfigurationSelection sceneOnly(sceneIndex, std::nullopt, std::nullopt);
    const MaterialPtr material = firstMaterial(node);
    if (!material || !material->name()) return sceneOnly;
    const SceneConfig& scene = (*configuration_.scenes)[static_cast<std::size_t>(*sceneIndex)];
    const MaterialConfig* record = findMaterial(scene.materialConfig, *material->name());
    const auto materialIndex = positionOf(scene.materials, *material->name());
    if (!record || !materialIndex) return sceneOnly;
    return ConfigurationSelection(sceneIndex, materialIndex, variantIndexIn(*record, variant));
}

void PBRDocument::select(const NodePtr& node, const std::optional<MaterialVariant>& variant,
                         const PBRProjectScenePtr& in, const std::optional<PBRScene::UserInfo>& userInfo,
                         SelectCompletion completionHandler) {
    auto call = std::make_shared<SelectCall>();
    call->sceneIndex = configuration_.selection.sceneIndex;
    call->materialName = configuration_.currentMaterialName();
    call->variantName = configuration_.currentVariantName();
    call->node = node;
    call->variant = variant;
    call->nodeToShow = node;
    call->completion = std::move(completionHandler);
    if (!in) {
        call->complete(nullptr, std::make_exception_ptr(ExporterError::internalError(CannotConfigProjectSceneMessage)),
                       std::nullopt);
        return;
    }
    call->target = selection(node, variant, in);
    call->state = selectionState(call->target);
    const auto displayed = selectedProjectScene();
    call->reloaded = in->url() && displayed && *displayed == *in && selectedNodeOf(displayed) != selectedNodeOf(in);

    if (!in->url() || in->isLoaded()) {
        applySelection(call, in);
        return;
    }
    NotificationCenter::defaultCenter().post(ProjectSceneStartLoadingNotification, this,
                                             {{ProjectScenesKey, std::vector<PBRProjectScenePtr>{in}}});
    std::weak_ptr<PBRDocument> weakSelf = shared_from_this();
    loadSceneFile(*in->url(), userInfo, [weakSelf, call, in](PBRProjectScenePtr loaded, std::exception_ptr error) {
        const auto self = weakSelf.lock();
        if (!error && (!loaded || !self)) {
            call->complete(in, std::make_exception_ptr(ExporterError::internalError(CannotConfigProjectSceneMessage)),
                           std::nullopt);
            return;
        }
        if (error || !self) {
            call->complete(in, error, std::nullopt);
            return;
        }
        self->adoptLoadedScene(loaded, in->label());
        call->loaded = true;
        self->applySelection(call, loaded);
    });
}

void PBRDocument::applySelection(const std::shared_ptr<SelectCall>& call, const PBRProjectScenePtr& projectScene) {
    determineUpdateMode(*call, projectScene);
    if (projectScene->materialTree()) {
        withoutAnimation([&] { configureSelection(*call, projectScene); });
        call->complete(projectScene, nullptr, call->reloaded);
        return;
    }
    if (!projectScene->scene()) {
        call->complete(nullptr, std::make_exception_ptr(ExporterError::internalError(CannotConfigProjectSceneMessage)),
                       std::nullopt);
        return;
    }
    // Builds the tree of the scene's current root and configures every material of it, animations off.
    configScene(projectScene, [this, call](const PBRProjectScenePtr& configured) {
        if (!configured) {
            call->complete(nullptr,
                           std::make_exception_ptr(ExporterError::internalError(CannotConfigProjectSceneMessage)),
                           std::nullopt);
            return;
        }
        installProjectScene(*call, configured);
    });
}

void PBRDocument::determineUpdateMode(SelectCall& call, const PBRProjectScenePtr& projectScene) {
    const NodePtr displayedNode = selectedNodeOf(selectedProjectScene());
    const bool keepsScene = call.sceneIndex == call.target.sceneIndex && selectedNodeOf(projectScene) == displayedNode;
    if (!keepsScene) {
        if (call.reloaded && displayedNode && displayedNode->name()) {
            call.nodeToShow = projectScene->scene()
                                  ? currentRootNode(*projectScene->scene())->childNode(*displayedNode->name())
                                  : nullptr;
            call.mode = UpdateMode::configMaterial;
        } else {
            call.mode = UpdateMode::configTree;
        }
        configuration_.setCurrentScene(projectScene->url() ? std::optional(projectScene->url()->string())
                                                           : std::nullopt);
    }
    if (projectScene->url()) {
        if (const MaterialPtr material = firstMaterial(call.node); material && material->name()) {
            if (!call.materialName || *call.materialName != *material->name() ||
                nameOf(call.variant) != call.variantName)
                call.mode = UpdateMode::configMaterial;
        }
        return;
    }
    if (!projectScene->scene()) return;
    call.nodeToShow = projectScene->scene()->selectedNode();
    // With nothing on display yet, the material shown so far is the current one: a material scene of another
    // material (or variant) must make its own current first, or its tree would be configured for the other one.
    const auto displayed = selectedProjectScene();
    const std::optional<std::string> shownMaterial = displayed ? std::optional(displayed->label()) : call.materialName;
    if (shownMaterial == projectScene->label() && nameOf(call.variant) == call.variantName) return;
    withoutAnimation([&] { restorePreviousMaterial(call, projectScene); });
    if (const NodePtr node = projectScene->scene()->defaultNode().first) call.nodeToShow = node;
    call.mode = UpdateMode::configDefaultNode;
}

void PBRDocument::restorePreviousMaterial(SelectCall& call, const PBRProjectScenePtr& projectScene) {
    MaterialPtr previous;
    if (!call.sceneIndex) previous = firstMaterial(selectedNodeOf(selectedProjectScene()));
    if (!previous && call.state == SelectionState::toggleScene) {
        previous = firstMaterial(call.node);
        if (!previous) previous = firstMaterial(selectedNodeOf(projectScene));
    }
    if (previous) {
        NotificationCenter::defaultCenter().post(MaterialSelectionWillChangeNotification, this);
        const MaterialBackupPtr backup =
            MaterialCache::shared().configuration(previous, call.target.materialKey(identifier()), this);
        surfkit::copyMaterial(*backup->backupMaterial(), *previous, this);
    }
    setCurrentMaterial(projectScene->label(), nameOf(call.variant), std::optional<bool>());
    updateDefaultMaterialName(projectScene->scene());
}

void PBRDocument::configureSelection(SelectCall& call, const PBRProjectScenePtr& projectScene) {
    const auto& tree = projectScene->materialTree();
    if (call.mode == UpdateMode::configMaterial) {
        if (call.reloaded)
            resetSelection();
        else if (filterSet_)
            filterSet_->reset();
    } else if (call.mode == UpdateMode::configTree && tree->state() != MaterialTree::TreeState::filtered) {
        configuration_.selection.materialIndex.reset();
        configuration_.setVariantIndex(std::nullopt);
        if (filterSet_) filterSet_->reset();
        const auto self = shared_from_this();
        FilterSet::configTree(*tree, self, self, false, std::nullopt);
    }
    setSelectedProjectScene(projectScene);

    const bool userScene = projectScene->url().has_value();
    const MaterialPtr material = firstMaterial(call.nodeToShow);
    if (material) {
        const bool resetCase = call.state == SelectionState::toggleScene || (!userScene && projectScene->scene()) ||
                               (userScene && call.state == SelectionState::toggleMaterial);
        const bool reset = call.mode == UpdateMode::configMaterial && resetCase ? true : call.reloaded;
        if (call.state != SelectionState::idle || call.mode != UpdateMode::idle)
            NotificationCenter::defaultCenter().post(MaterialSelectionWillChangeNotification, this);
        setCurrentMaterial(material, nameOf(call.variant), reset);
        if (reset && userScene && !call.reloaded) syncMaterialConfig(material, this, configuration_);
    } else if (!call.nodeToShow && call.state == SelectionState::toggleMaterial) {
        configuration_.selection = call.target;
    }
    if (projectScene->scene()) projectScene->scene()->setSelectedNode(call.nodeToShow);

    if (call.mode == UpdateMode::configMaterial) {
        const bool contents = userScene ? call.reloaded : (projectScene->scene() || call.reloaded);
        if (material && contents) resetContents(material, call.nodeToShow);
    } else if (call.mode == UpdateMode::configDefaultNode) {
        configDefaultNode(projectScene->scene());
    }
}

void PBRDocument::installProjectScene(SelectCall& call, const PBRProjectScenePtr& projectScene) {
    bool replaced = false;
    for (auto& entry : projectScenes_) {
        if (*entry == *projectScene) {
            entry = projectScene;
            replaced = true;
            break;
        }
    }
    if (!replaced) projectScenes_.push_back(projectScene);
    setSelectedProjectScene(projectScene);
    if (projectScene->scene()) projectScene->scene()->setSelectedNode(call.nodeToShow);
    // A node of a user scene asked for on the scene's first display makes its material current, as on any later
    // display: the tree is configured now, so the rest is what a scene with a tree goes through.
    if (projectScene->url() && firstMaterial(call.nodeToShow))
        withoutAnimation([&] { configureSelection(call, projectScene); });
    // Only a scene object that replaced another one (read by this call, or found reloaded) is told as such: the
    // first configuration of a scene on hand leaves its nodes, so the rows callers made of them still hold.
    call.complete(projectScene, nullptr, call.reloaded || call.loaded);
}

} // namespace surfkit
