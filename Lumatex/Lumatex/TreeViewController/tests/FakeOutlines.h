// Recording stand-ins of the outlines and the material list for the tests of the left pane and the workspace: every
// call they receive is written, in order, into one log that all fakes of a test share ("outline.selectNode(Box)"),
// marked with a trailing "*" when the workspace had its selection suppressed at that moment.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "Lumatex/Lumatex/TreeViewController/LibraryOutlinePane.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialListPane.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectOutlinePane.h"
#include "Lumatex/Lumatex/TreeViewController/VariantEditorPane.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex::testing {

// The entries pile up until take() is called. As the log outlives a single test, a test should
// empty it before its first check.
struct PaneLog {
    QStringList entries;
    // Answers whether the workspace suppresses selections now; none leaves entries unmarked.
    std::function<bool()> suppressed;

    // The mark is decided when the call arrives, not when the log is read. The first test of
    // suppressed guards against calling an empty std::function, which would throw.
    void add(const QString& entry) { entries << (suppressed && suppressed() ? entry + QLatin1Char('*') : entry); }
    QStringList take() {
        // Copied before the clearing, so the caller gets the entries and the next take() returns
        // only what came later. The suppressed function stays set.
        QStringList all = entries;
        entries.clear();
        return all;
    }
    // The entries that start with the prefix, in order.
    QStringList of(const QString& prefix) const {
        // Leaves the log as it is, unlike take(). "outline." picks all calls of one pane,
        // "outline.select" just those whose names start that way; a trailing "*" doesn't matter to
        // the match.
        QStringList matching;
        for (const QString& entry : entries)
            if (entry.startsWith(prefix)) matching << entry;
        return matching;
    }
};

inline PaneLog& paneLog() {
    // A static in an inline function exists once in the whole program, so fakes and tests in
    // different source files write to and read from the same log.
    static PaneLog log;
    return log;
}

// The describe() overloads turn arguments into the short text of the log entries. Tests compare
// these strings literally, so a changed wording changes the expected values too.
inline QString describe(const surfkit::ui::RepresentedObject& object) {
    if (object.isEmpty()) return QStringLiteral("nothing");
    if (object.document()) return QStringLiteral("document");
    // Only the number of materials is told: a list of two gives "materials(2)", whichever they
    // are.
    if (const auto* list = object.value<std::vector<platform::scene::MaterialPtr>>())
        return QStringLiteral("materials(%1)").arg(list->size());
    return QStringLiteral("other");
}

inline QString describe(const platform::scene::NodePtr& node) {
    // A missing node gives "none", a node without a name "unnamed", so the two can be told apart
    // in the log.
    return node ? QString::fromStdString(node->name().value_or("unnamed")) : QStringLiteral("none");
}

inline QString describe(const surfkit::PBRProjectScenePtr& scene) {
    return scene ? QString::fromStdString(scene->label()) : QStringLiteral("none");
}

// Written as scene/material/variant with "-" for an absent index: no scene, material 0 and variant
// 1 give "-/0/1".
inline QString describe(const surfkit::ConfigurationSelection& selection) {
    auto index = [](const std::optional<surfkit::Index>& value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    return index(selection.sceneIndex) + QLatin1Char('/') + index(selection.materialIndex) + QLatin1Char('/') +
           index(selection.variantIndex);
}

// Dots join the numbers within a path and commas join the paths, so {0, 2} and {1} give "0.2,1".
// An empty selection gives an empty string, and the log then shows "()".
inline QString describe(const std::vector<IndexPath>& paths) {
    QStringList parts;
    for (const IndexPath& path : paths) {
        QStringList numbers;
        for (int n : path)
            numbers << QString::number(n);
        parts << numbers.join(QLatin1Char('.'));
    }
    return parts.join(QLatin1Char(','));
}

// A view controller whose view names it, so screenshots and focus tests can find it.
class FakePane : public surfkit::ui::ViewController {
public:
    explicit FakePane(QString name) : name_(std::move(name)) {}
    const QString& name() const { return name_; }
    void setRepresentedObject(surfkit::ui::RepresentedObject object) override {
        // Logged before the base class acts, so the entry precedes any that the base call sets
        // off. It also has to come before the move below, which gives the object away.
        paneLog().add(name_ + QStringLiteral(".setRepresentedObject(") + describe(object) + QLatin1Char(')'));
        ViewController::setRepresentedObject(std::move(object));
    }
    void record(const QString& call) { paneLog().add(name_ + QLatin1Char('.') + call); }

protected:
    QWidget* loadView() override {
        auto* view = new QWidget;
        // The name is the log prefix with "fake." before it, for example "fake.outline".
        view->setObjectName(QStringLiteral("fake.") + name_);
        // Lets the plain widget take focus by Tab and by click, which a bare QWidget refuses by
        // default.
        view->setFocusPolicy(Qt::StrongFocus);
        return view;
    }

private:
    QString name_;
};

// The selection is held in two public fields that are not tied together: setSelectionIndexPaths()
// changes paths only, so a test that needs matching objects must set them itself.
class FakeTreeController : public OutlineTreeController {
public:
    std::vector<std::any> objects;
    std::vector<IndexPath> paths;
    // Whether setting the selection announces it, as the real tree controller does.
    bool postsChanges = true;

    std::vector<std::any> selectedObjects() const override { return objects; }
    std::vector<IndexPath> selectionIndexPaths() const override { return paths; }
    void setSelectionIndexPaths(const std::vector<IndexPath>& newPaths) override {
        paneLog().add(QStringLiteral("outline.setSelectionIndexPaths(") + describe(newPaths) + QLatin1Char(')'));
        // Stored before the notification goes out, so an observer that asks for
        // selectionIndexPaths() already gets the new paths.
        paths = newPaths;
        if (postsChanges) postChange();
    }
    // Public and not logged, so a test can set objects and paths by hand and then announce the
    // change as if the user had made it.
    void postChange() const {
        platform::foundation::NotificationCenter::defaultCenter().post(selectionChangedNotification,
                                                                       static_cast<const OutlineTreeController*>(this));
    }
};

// Joins the two sides a pane needs: FakePane makes it a view controller with a view,
// ProjectOutlinePane is the interface it is called through. The select, insert, rename and update
// calls are only recorded; none of them changes tree or the fields.
class FakeProjectOutline : public FakePane, public ProjectOutlinePane {
public:
    FakeProjectOutline() : FakePane(QStringLiteral("outline")) {}

    FakeTreeController tree;
    // Not owned. Kept so that a test can call the delegate as the outline would.
    NodeViewControllerDelegate* delegate = nullptr;
    // Changed only by the test, whereas backup is also overwritten by setBackupSelection().
    std::vector<IndexPath> saved;
    std::vector<IndexPath> backup;
    surfkit::PBRProjectScenePtr enclosing;
    // The scene node rows, by the address a variant pop-up posts with.
    std::map<const void*, std::shared_ptr<surfkit::SceneNode>> sceneNodes;

    // Points into this object, so it is valid only as long as the fake lives.
    OutlineTreeController* treeController() override { return &tree; }
    QWidget* outlineView() override { return view(); }
    void setDelegate(NodeViewControllerDelegate* newDelegate) override {
        delegate = newDelegate;
        // "workspace" stands for any delegate that isn't null; which one it is has to be checked
        // through the delegate field.
        record(newDelegate ? QStringLiteral("setDelegate(workspace)") : QStringLiteral("setDelegate(none)"));
    }
    std::vector<IndexPath> savedSelection() const override { return saved; }
    std::vector<IndexPath> backupSelection() const override { return backup; }
    void setBackupSelection(std::vector<IndexPath> selection) override {
        // Must come before the move in the next line, which empties the argument.
        record(QStringLiteral("setBackupSelection(") + describe(selection) + QLatin1Char(')'));
        backup = std::move(selection);
    }
    void searchAction(const QString& text) override { record(QStringLiteral("searchAction(") + text + ')'); }
    void insertProjectScenes(const std::vector<surfkit::PBRProjectScenePtr>& scenes) override {
        // Only the count is logged, so a wrong order or a wrong scene would not show here.
        record(QStringLiteral("insertProjectScenes(%1)").arg(scenes.size()));
    }
    void rebuildProjectScene(const surfkit::PBRProjectScenePtr& scene, bool deep) override {
        // The flag is spelled out in the entry, as in "outline.rebuildProjectScene(Box, deep)".
        record(QStringLiteral("rebuildProjectScene(") + describe(scene) + (deep ? ", deep)" : ", flat)"));
    }
    void removeProjectScenes(const std::vector<surfkit::PBRProjectScenePtr>& scenes) override {
        record(QStringLiteral("removeProjectScenes(%1)").arg(scenes.size()));
    }
    void renameItem(const surfkit::ConfigurationSelection& at, const std::string& from,
                    const std::string& to) override {
        // All the texts go into one arg() call, which fills the places at once. With chained calls
        // a name containing "%1" would itself be filled in.
        record(QStringLiteral("renameItem(%1, %2, %3)")
                   .arg(describe(at), QString::fromStdString(from), QString::fromStdString(to)));
    }
    void selectProjectScene(const surfkit::PBRProjectScenePtr& scene) override {
        record(QStringLiteral("selectProjectScene(") + describe(scene) + ')');
    }
    void selectNode(const platform::scene::NodePtr& node, const surfkit::PBRProjectScenePtr& in) override {
        // Leaves the tree's selection untouched; a test that needs the node selected afterwards
        // sets tree.paths and tree.objects.
        record(QStringLiteral("selectNode(%1, %2)").arg(describe(node), describe(in)));
    }
    void selectMaterialVariant(const platform::scene::NodePtr& node, const surfkit::ConfigurationSelection& selection,
                               const surfkit::PBRProjectScenePtr& in) override {
        record(
            QStringLiteral("selectMaterialVariant(%1, %2, %3)").arg(describe(node), describe(selection), describe(in)));
    }
    void updateVariants(const platform::scene::NodePtr& node, const surfkit::ConfigurationSelection& selection,
                        const surfkit::PBRProjectScenePtr& in) override {
        record(QStringLiteral("updateVariants(%1, %2, %3)").arg(describe(node), describe(selection), describe(in)));
    }
    surfkit::PBRProjectScenePtr enclosingProjectScene() const override { return enclosing; }
    // Scene, material and variant index, -1 for each that is absent.
    std::optional<IndexPath> indexPath(const surfkit::ConfigurationSelection& selection) const override {
        auto index = [](const std::optional<surfkit::Index>& value) { return value ? int(*value) : -1; };
        // Always holds a value, even for an empty selection: scene 0 alone gives {0, -1, -1}.
        return IndexPath{index(selection.sceneIndex), index(selection.materialIndex), index(selection.variantIndex)};
    }
    std::shared_ptr<surfkit::SceneNode> sceneNodeFor(const void* object,
                                                     const surfkit::PBRProjectScenePtr&) const override {
        // Looks up by address alone and ignores the scene. An address the test didn't enter in
        // sceneNodes gives null.
        auto found = sceneNodes.find(object);
        return found == sceneNodes.end() ? nullptr : found->second;
    }
};

class FakeLibraryOutline : public FakePane, public LibraryOutlinePane {
public:
    FakeLibraryOutline() : FakePane(QStringLiteral("library")) {}
    QWidget* outlineView() override { return view(); }
    void searchAction(const QString& text) override { record(QStringLiteral("searchAction(") + text + ')'); }
    // Runs for each paste (may throw, as a failed write does).
    std::function<void()> onPaste;
    void pasteMaterial(const platform::foundation::FileWrapperPtr& wrapper) override {
        // A null wrapper is logged as "none", one without a preferred file name as "unnamed".
        record(QStringLiteral("pasteMaterial(%1)")
                   .arg(QString::fromStdString(wrapper ? wrapper->preferredFilename().value_or("unnamed") : "none")));
        // Runs after the recording, so the entry is there even when onPaste throws. An unset
        // function is skipped.
        if (onPaste) onPaste();
    }
};

class FakeMaterialList : public FakePane, public MaterialListPane {
public:
    FakeMaterialList() : FakePane(QStringLiteral("list")) {}
    // Handed out unchanged by selectedNodesInBrowser(). It starts absent, which is a different
    // answer from a list with no nodes.
    std::optional<std::vector<platform::scene::NodePtr>> browserSelection;

    // Only recorded: nothing is scheduled, so a test has no later reload to wait for.
    void reloadBrowserAsync() override { record(QStringLiteral("reloadBrowserAsync()")); }
    std::optional<std::vector<platform::scene::NodePtr>> selectedNodesInBrowser() const override {
        return browserSelection;
    }
    void selectMaterials(const std::vector<platform::scene::MaterialPtr>& materials) override {
        record(QStringLiteral("selectMaterials(%1)").arg(materials.size()));
    }
    void selectMaterialsOfNode(const platform::scene::NodePtr& node) override {
        record(QStringLiteral("selectMaterialsOfNode(") + describe(node) + ')');
    }
    void postSelection() const {
        // Sent from the MaterialListPane part, which is the second base and so lies at another
        // address than the start of the object. The cast gives the sender the address that holders
        // of a MaterialListPane pointer know.
        platform::foundation::NotificationCenter::defaultCenter().post("nodeSelectionChangedNotification",
                                                                       static_cast<const MaterialListPane*>(this));
    }
};

class FakeVariantEditor : public FakePane, public VariantEditorPane {
public:
    FakeVariantEditor() : FakePane(QStringLiteral("editor")) {}
    void setSceneNode(const std::shared_ptr<surfkit::SceneNode>& sceneNode) override {
        // Logs the node inside the scene node, and "none" when there is no scene node.
        record(QStringLiteral("setSceneNode(") + describe(sceneNode ? sceneNode->node() : nullptr) + ')');
    }
    void reloadVariants() override { record(QStringLiteral("reloadVariants()")); }

protected:
    QWidget* loadView() override {
        // Builds on the base view, which keeps the object name "fake.editor" and the focus policy.
        QWidget* view = FakePane::loadView();
        // A fixed size keeps the layout around the editor the same from run to run, whatever the
        // empty widget would ask for.
        view->setFixedSize(120, 80);
        return view;
    }
};

// The controllers the storyboard scenes made last, so tests reach the fakes inside a window.
template <class Fake> Fake*& lastMade() {
    // One pointer for each fake class, returned by reference so that installFake() can assign to
    // it. It doesn't own the fake and isn't reset when that goes, so use it only while the window
    // or pane holding the fake is alive.
    static Fake* made = nullptr;
    return made;
}

// Registers the fake under its storyboard scene in "Main" (present) or a scene that makes nothing (absent).
template <class Fake> void installFake(const char* scene, bool present = true) {
    // Forgets the fake of an earlier test. The pointer stays null until the storyboard really
    // makes the scene, so a null also tells that it was never made.
    lastMade<Fake>() = nullptr;
    // Tests install the same scene again and again, with other values of present, and count on the
    // latest registration being the one used.
    surfkit::ui::Storyboard::registerScene(QStringLiteral("Main"), QLatin1String(scene),
                                           [present]() -> std::unique_ptr<QObject> {
                                               // The absent case: the scene is known but yields no
                                               // controller, and lastMade() stays null.
                                               if (!present) return nullptr;
                                               auto fake = std::make_unique<Fake>();
                                               // The address is noted while the unique_ptr still
                                               // holds the fake; the return then passes ownership
                                               // to the storyboard's caller.
                                               lastMade<Fake>() = fake.get();
                                               return fake;
                                           });
}

} // namespace lumatex::testing
