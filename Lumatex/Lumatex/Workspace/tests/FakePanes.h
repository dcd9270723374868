// What the workspace tests share: recording stand-ins of the panes that other parts of the application build (the 3D
// preview, the map collection, the inspector and its node materials table, beside the outlines of FakeOutlines.h),
// a workspace whose selection in the document the test completes itself, and small documents and scenes.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <thread>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/TreeViewController/tests/FakeOutlines.h"
#include "Lumatex/Lumatex/Workspace/MapCollectionPane.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Scene/Geometry.h"
#include "SurfkitUI/PBRInspector/InspectorPane.h"
#include "SurfkitUI/PBRInspector/NodeMaterialsSelection.h"

namespace lumatex::testing {

inline QString describe(const std::optional<std::vector<platform::scene::MaterialPtr>>& materials) {
    if (!materials) return QStringLiteral("nothing");
    QStringList names;
    for (const auto& material : *materials)
        names << QString::fromStdString(material ? material->name().value_or("unnamed") : "none");
    return QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']');
}

class FakePreviewSceneView : public PreviewSceneView {
public:
    bool picks = false;
    bool canSelectNode() const override { return picks; }
    void setCanSelectNode(bool canSelectNode) override {
        picks = canSelectNode;
        paneLog().add(QStringLiteral("sceneView.setCanSelectNode(%1)").arg(canSelectNode ? "true" : "false"));
    }
    // What hiresImage() renders, and how often it was asked.
    QImage image;
    int renders = 0;
    QImage hiresImage() override {
        ++renders;
        return image;
    }
    const void* object() const { return static_cast<const PreviewSceneView*>(this); }
};

class FakeSceneView : public FakePane, public SceneViewPane {
public:
    FakeSceneView() : FakePane(QStringLiteral("scene")) {}
    FakePreviewSceneView view3D;
    SceneViewDelegate* delegate = nullptr;
    // Builds the document's default scene when it arrives, as the real 3D preview does.
    static bool& buildsDefaultScene() {
        static bool builds = false;
        return builds;
    }

    void setRepresentedObject(surfkit::ui::RepresentedObject object) override {
        if (buildsDefaultScene())
            if (auto document = object.documentAs<surfkit::PBRDocument>();
                document && document->projectScenes().empty())
                document->defaultScene(surfkit::PBRSceneDefaults::PreviewMode::liveView, std::nullopt);
        FakePane::setRepresentedObject(std::move(object));
    }
    void setDelegate(SceneViewDelegate* newDelegate) override {
        delegate = newDelegate;
        record(newDelegate ? QStringLiteral("setDelegate(workspace)") : QStringLiteral("setDelegate(none)"));
    }
    PreviewSceneView* sceneView() const override { return const_cast<FakePreviewSceneView*>(&view3D); }
    // Runs after each showScene (a test's stand-in for what the real preview sets off).
    std::function<void()> onShowScene;
    void showScene(const surfkit::PBRScenePtr&, const platform::scene::NodePtr& node, bool applyViewSetting) override {
        record(QStringLiteral("showScene(%1, %2)").arg(describe(node), applyViewSetting ? "apply" : "keep"));
        if (onShowScene) onShowScene();
    }
    // What the menus read; what the camera resets to.
    MenuState state;
    std::optional<platform::scene::Transform> initial;
    MenuState menuState() const override { return state; }
    void resetCamera(const std::optional<platform::scene::Transform>& transform, double duration) override {
        record(QStringLiteral("resetCamera(%1, %2)")
                   .arg(transform ? QString::fromStdString(platform::scene::transformString(*transform))
                                  : QStringLiteral("default"))
                   .arg(duration));
    }
    std::optional<platform::scene::Transform> initialTransform() const override { return initial; }
    // The camera now and the node picked in the view.
    std::optional<platform::scene::Transform> camera;
    platform::scene::NodePtr picked;
    std::optional<platform::scene::Transform> cameraTransform() const override { return camera; }
    platform::scene::NodePtr selectedNode() const override { return picked; }
    void setBackgroundImage(const std::filesystem::path& url) override {
        record(QStringLiteral("setBackgroundImage(%1)").arg(QString::fromStdString(url.filename().string())));
    }
    const void* object() const { return static_cast<const SceneViewPane*>(this); }
};

class FakeMapCollection : public FakePane, public MapCollectionPane {
public:
    FakeMapCollection() : FakePane(QStringLiteral("maps")) {}
    SceneViewDelegate* delegate = nullptr;
    SceneViewPane* scene = nullptr;
    bool editing = false;
    bool editingMask = false;
    int inputView = 0;
    std::optional<std::vector<platform::scene::MaterialPtr>> materials;

    void updateItems() override { record(QStringLiteral("updateItems()")); }
    void removeMaskFiles(bool) override { record(QStringLiteral("removeMaskFiles()")); }
    void setDelegate(SceneViewDelegate* newDelegate) override {
        delegate = newDelegate;
        record(newDelegate ? QStringLiteral("setDelegate(workspace)") : QStringLiteral("setDelegate(none)"));
    }
    void setSceneViewController(SceneViewPane* controller) override {
        scene = controller;
        record(controller ? QStringLiteral("setSceneViewController(scene)")
                          : QStringLiteral("setSceneViewController(none)"));
    }
    void setMaterials(const std::optional<std::vector<platform::scene::MaterialPtr>>& newMaterials) override {
        materials = newMaterials;
        record(QStringLiteral("setMaterials(") + describe(newMaterials) + ')');
    }
    void setNeedsReset(bool needsReset) override {
        record(QStringLiteral("setNeedsReset(%1)").arg(needsReset ? "true" : "false"));
    }
    void configNode(const platform::scene::NodePtr& node, const std::optional<HintDictionary>& hint) override {
        record(QStringLiteral("configNode(%1, %2)").arg(describe(node), hint ? "hint" : "no hint"));
    }
    void clearMaterialContents() override { record(QStringLiteral("clearMaterialContents()")); }
    bool isEditingSelectedItem() const override { return editing; }
    bool isEditingMaskOfSelectedItem() const override { return editingMask; }
    void closePopover() override { record(QStringLiteral("closePopover()")); }
    void closeSharedPreviews() override { record(QStringLiteral("closeSharedPreviews()")); }
    const void* inputImageView() const override { return &inputView; }

    // The use boxes of the maps that have an item; the selected item.
    std::map<surfkit::FilterName, bool> useBoxes;
    bool selectedDiffuse = false;
    bool selectedMask = false;
    bool selectedFilterMask = false;
    std::optional<bool> useState(surfkit::FilterName map) const override {
        const auto found = useBoxes.find(map);
        return found == useBoxes.end() ? std::nullopt : std::optional(found->second);
    }
    void toggleUse(surfkit::FilterName map) override {
        record(QStringLiteral("toggleUse(%1)").arg(QString::fromStdString(surfkit::rawValue(map))));
        if (auto found = useBoxes.find(map); found != useBoxes.end()) found->second = !found->second;
    }
    bool selectedItemIsDiffuse() const override { return selectedDiffuse; }
    bool selectedItemUsesMask() const override { return selectedMask; }
    bool selectedFilterUsesMask() const override { return selectedFilterMask; }
    void editMaskInPreviewWindow(QAction*) override { record(QStringLiteral("editMaskInPreviewWindow()")); }
    void showPreviewWindow(QAction*) override { record(QStringLiteral("showPreviewWindow()")); }
    void updateHistograms() override { record(QStringLiteral("updateHistograms()")); }
};

class FakeInspector : public FakePane, public surfkit::ui::InspectorPane {
public:
    FakeInspector() : FakePane(QStringLiteral("inspector")) {}
    std::vector<std::shared_ptr<surfkit::ImageFile>> files;

    std::vector<std::shared_ptr<surfkit::ImageFile>> imageFiles() const override { return files; }
    void update(const std::optional<std::vector<platform::scene::MaterialPtr>>& materials,
                const std::optional<surfkit::FilterSet::HintDictionary>& hint) override {
        record(QStringLiteral("update(%1, %2)").arg(describe(materials), hint ? "hint" : "no hint"));
    }
};

// A node materials table; with a view of its own it lies in no window until a test places it.
class FakeNodeMaterialsTable : public surfkit::ui::NodeMaterialsSelection {
public:
    std::optional<std::vector<platform::scene::MaterialPtr>> selection;
    QWidget* view = nullptr;

    std::optional<std::vector<platform::scene::MaterialPtr>> selectedMaterials() const override { return selection; }
    QWidget* selectionView() const override { return view; }
    void post() const {
        platform::foundation::NotificationCenter::defaultCenter().post(
            selectionChangedNotification, static_cast<const surfkit::ui::NodeMaterialsSelection*>(this));
    }
};

// The workspace with the document's selection in the test's hands: each request is kept, and the test completes it
// (on whatever thread it likes).
class TestWorkspace : public WorkspaceController {
public:
    struct Request {
        QString node;
        std::optional<std::string> variant;
        surfkit::PBRProjectScenePtr scene;
        surfkit::PBRDocument::SelectCompletion completion;
    };
    std::vector<Request> requests;
    // Completes every request at once, on the calling thread, with its scene and no error.
    bool completesAtOnce = false;

    using WorkspaceController::viewDidAppear;

protected:
    void selectInDocument(surfkit::PBRDocument&, const platform::scene::NodePtr& node,
                          const std::optional<surfkit::MaterialVariant>& variant, const surfkit::PBRProjectScenePtr& in,
                          surfkit::PBRDocument::SelectCompletion completion) override {
        paneLog().add(QStringLiteral("document.select(%1, %2, %3)")
                          .arg(describe(node), variant ? QString::fromStdString(variant->name) : QStringLiteral("-"),
                               describe(in)));
        if (completesAtOnce) {
            completion(in, nullptr, false);
            return;
        }
        requests.push_back(
            {describe(node), variant ? std::optional(variant->name) : std::nullopt, in, std::move(completion)});
    }
};

// Every pane present (or, for the ones named absent, a scene that makes nothing); fakes are reached through
// lastMade<Fake>() once a workspace is made.
inline void installPanes(bool scene = true, bool maps = true, bool inspector = true, bool outline = true,
                         bool library = true, bool list = true) {
    installFake<FakeSceneView>(SceneViewPane::storyboardScene, scene);
    installFake<FakeMapCollection>(MapCollectionPane::storyboardScene, maps);
    installFake<FakeInspector>(surfkit::ui::InspectorPane::storyboardScene, inspector);
    installFake<FakeProjectOutline>(ProjectOutlinePane::storyboardScene, outline);
    installFake<FakeLibraryOutline>(LibraryOutlinePane::storyboardScene, library);
    installFake<FakeMaterialList>(MaterialListPane::storyboardScene, list);
    installFake<FakeVariantEditor>(VariantEditorPane::storyboardScene);
}

// A node with a geometry of materials of those names.
inline platform::scene::NodePtr makeNode(const std::string& name, const std::vector<std::string>& materials) {
    auto geometry = platform::scene::Geometry::make({}, {});
    std::vector<platform::scene::MaterialPtr> made;
    for (const std::string& materialName : materials) {
        auto material = platform::scene::Material::make();
        material->setName(materialName);
        made.push_back(material);
    }
    geometry->setMaterials(made);
    return platform::scene::Node::make(geometry, name);
}

// A built-in project scene labelled so, on a scene of its own whose selected node is the given one.
inline surfkit::PBRProjectScenePtr makeBuiltInScene(const std::string& label, const platform::scene::NodePtr& node) {
    auto scene = surfkit::PBRScene::make();
    if (node) {
        scene->rootNode()->addChildNode(node);
        scene->setSelectedNode(node);
    }
    return std::make_shared<surfkit::PBRProjectScene>(std::nullopt, scene, label, nullptr);
}

// A user project scene of a file (not loaded unless a scene is given).
inline surfkit::PBRProjectScenePtr makeUserScene(const std::string& file, const surfkit::PBRScenePtr& scene = nullptr) {
    return std::make_shared<surfkit::PBRProjectScene>(std::filesystem::path("/scenes") / file, scene,
                                                      std::filesystem::path(file).stem().string(), nullptr);
}

// An application document with one material of that name and the project scenes given.
inline std::shared_ptr<Document> makeDocument(std::vector<surfkit::PBRProjectScenePtr> scenes = {},
                                              const std::string& material = "Brick") {
    auto document = std::make_shared<Document>();
    document->setConfiguration(surfkit::Configuration::withName(material));
    document->setProjectScenes(std::move(scenes));
    return document;
}

} // namespace lumatex::testing
