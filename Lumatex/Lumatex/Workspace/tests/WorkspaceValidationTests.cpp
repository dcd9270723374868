// The workspace's menu rules as one table: an item (selector, title, identifier) and a state in, what the item then
// shows out. Each row changes the state it needs from a base where every pane is present and nothing is set.
#include <QTest>

#include "Lumatex/Lumatex/Workspace/WorkspaceValidation.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using Validation = MenuItemValidation;
using State = WorkspaceMenuState;
using surfkit::FilterName;

namespace {

// Gives each row and each loop pass its own fresh state, so changes made for one case cannot leak
// into the next. Fields not set here keep the defaults of WorkspaceMenuState, and rows that change
// nothing rest on those defaults: "level 1" expects Normal to be ticked and "inspector shown"
// expects "Hide Inspector". Changing a default in the header can therefore fail rows here.
State base() {
    State state;
    state.hasDocument = true;
    // This field can also be empty, which stands for an absent pane. It is set to false so that
    // "map editor absent" has to reset it to reach that third case.
    state.bottomCollapsed = false;
    // Scene and maps must both hold a value, because many row lambdas write through them with ->
    // and would dereference an empty optional otherwise.
    state.scene = State::Scene{};
    state.maps = State::Maps{};
    return state;
}

// The other builders start from this one. Title, mark, shortcut and submenu stay unset, which
// means the rule has nothing to say about them.
Validation enabled(bool on) {
    Validation v;
    v.enabled = on;
    return v;
}
// Pass false for on when the item is renamed and greyed at once, as in "copy in the outline, user
// scene", which expects "Copy" disabled.
Validation title(const char* text, bool on = true) {
    Validation v = enabled(on);
    v.title = QString::fromUtf8(text);
    return v;
}
// The tick and the enabled state are independent: "levels while off" expects checked(true, false),
// a ticked item that cannot be chosen.
Validation checked(bool mark, bool on = true) {
    Validation v = enabled(on);
    v.checked = mark;
    return v;
}
// An empty sequence still counts as a set shortcut, which is different from no shortcut. With
// "dae" remembered, the "gltf" item expects key(QKeySequence()), so its key is cleared; with
// nothing remembered, the "scn" item expects a plain Validation and its key is left alone.
Validation key(const QKeySequence& sequence) {
    Validation v;
    v.shortcut = sequence;
    return v;
}
Validation submenu(Validation::Submenu kind, bool on) {
    Validation v = enabled(on);
    v.submenu = kind;
    return v;
}

// Builds the text for failure messages only. Unset parts print nothing, so a missing mark reads
// differently from " off", and title("Copy", false) comes out as: disabled title="Copy".
QString describe(const Validation& v) {
    QString text = v.enabled ? QStringLiteral("enabled") : QStringLiteral("disabled");
    if (v.title) text += QStringLiteral(" title=\"%1\"").arg(*v.title);
    if (v.checked) text += *v.checked ? QStringLiteral(" on") : QStringLiteral(" off");
    // A cleared shortcut prints as key="" while an unset one is left out, which keeps the two
    // cases apart in a failure message.
    if (v.shortcut) text += QStringLiteral(" key=\"%1\"").arg(v.shortcut->toString());
    if (v.submenu != Validation::Submenu::keep)
        text += v.submenu == Validation::Submenu::make ? QStringLiteral(" +submenu") : QStringLiteral(" -submenu");
    return text;
}

// One case of the table. The fields are filled by position in rows(), so their order here must
// match the order used there.
struct Row {
    const char* name;
    MenuItemFacts item;
    // Called without a check for emptiness, and an empty std::function would throw. Rows that need
    // no change pass nothing() instead.
    std::function<void(State&)> change;
    Validation expected;
};

// Title and identifier default to empty for rows whose rule does not need them. The title goes
// through UTF-8, while the selector and identifier are read as Latin-1.
MenuItemFacts item(const char* selector, const char* itemTitle = "", const char* identifier = "") {
    return {QString::fromLatin1(selector), QString::fromUtf8(itemTitle), QString::fromLatin1(identifier)};
}

void nothing(State&) {}

// The key expected on the export item whose identifier equals lastExportMenuItem.
const QKeySequence lastKey(QStringLiteral("Ctrl+Shift+E"));

// Each row is applied to its own base(), so the order of rows carries no meaning. Groups pair a
// case with its near misses. For tessellation, level 0 ticks Smooth, 1 ticks Normal, 2 and 5 both
// tick Low, and a missing scene ticks Smooth just as level 0 does.
std::vector<Row> rows() {
    using Focus = State::Focus;
    using Kind = Validation::Submenu;
    return {
        // A running edit disables everything and leaves every title and key as it is.
        {"edit: copy", item("copy:", "Copy Material"), [](State& s) { s.editingSessionActive = true; }, enabled(false)},
        {"edit: export", item("exportGLTF:", "", "gltf"),
         [](State& s) {
             s.editingSessionActive = true;
             // Matches the item's identifier, which outside an edit would give it lastKey.
             // Expecting no shortcut shows that the edit rule wins.
             s.lastExportMenuItem = "gltf";
         },
         enabled(false)},
        {"edit: bottom toggle", item("toggleBottomSplitViewItem:"), [](State& s) { s.editingSessionActive = true; },
         enabled(false)},
        {"edit: open with", item("openWith:"),
         [](State& s) {
             s.editingSessionActive = true;
             // Would ask for a submenu if no edit were running; the expected result leaves the
             // submenu as it is.
             s.openWithMenuAvailable = true;
         },
         enabled(false)},
        {"edit: unknown", item("frobnicate:"), [](State& s) { s.editingSessionActive = true; }, enabled(false)},

        {"photo shown", item("showImageInFinder:"), [](State& s) { s.currentMaterialHasSourcePhoto = true; },
         enabled(true)},
        {"no photo", item("showImageInFinder:"), nothing, enabled(false)},
        {"photo import", item("importPhoto:"), nothing, enabled(true)},
        {"photo import without document", item("importPhoto:"), [](State& s) { s.hasDocument = false; },
         enabled(false)},
        {"photo import while editing", item("importPhoto:"), [](State& s) { s.editingSessionActive = true; },
         enabled(false)},
        {"photo without document", item("showImageInFinder:"),
         [](State& s) {
             // The photo alone would enable the item, so only the missing document can account for
             // the disabled result.
             s.currentMaterialHasSourcePhoto = true;
             s.hasDocument = false;
         },
         enabled(false)},

        {"inspector shown", item("toggleRightSplitViewItem:"), nothing, title("Hide Inspector")},
        {"inspector collapsed", item("toggleRightSplitViewItem:"), [](State& s) { s.rightCollapsed = true; },
         title("Show Inspector")},
        {"sidebar shown", item("toggleLeftSplitViewItem:"), nothing, title("Hide Sidebar")},
        {"sidebar collapsed", item("toggleLeftSplitViewItem:"), [](State& s) { s.leftCollapsed = true; },
         title("Show Sidebar")},
        {"map editor shown", item("toggleBottomSplitViewItem:"), nothing, title("Hide Map Editor")},
        {"map editor collapsed", item("toggleBottomSplitViewItem:"), [](State& s) { s.bottomCollapsed = true; },
         title("Show Map Editor")},
        {"map editor absent", item("toggleBottomSplitViewItem:"), [](State& s) { s.bottomCollapsed.reset(); },
         title("Show Map Editor")},

        {"geometry shown", item("sceneMenuAction:", "Sphere"), [](State& s) { s.scene->shownNodeName = "Sphere"; },
         checked(true)},
        {"other geometry", item("sceneMenuAction:", "Box"), [](State& s) { s.scene->shownNodeName = "Sphere"; },
         checked(false)},
        {"geometry without scene", item("sceneMenuAction:", "Box"), [](State& s) { s.scene.reset(); }, checked(false)},

        {"camera moved", item("resetScene:"), [](State& s) { s.scene->canResetToDefault = true; }, enabled(true)},
        {"camera at rest", item("resetScene:"), nothing, enabled(false)},
        {"camera without scene", item("resetScene:"), [](State& s) { s.scene.reset(); }, enabled(false)},

        {"cached material", item("resetMaterial:"),
         [](State& s) {
             // Both flags are needed: the two rows after this one set one flag each and expect the
             // item disabled.
             s.hasMaterials = true;
             s.materialCacheHoldsState = true;
         },
         enabled(true)},
        {"uncached material", item("resetMaterial:"), [](State& s) { s.hasMaterials = true; }, enabled(false)},
        {"cache without materials", item("resetMaterial:"), [](State& s) { s.materialCacheHoldsState = true; },
         enabled(false)},

        {"tessellation on", item("toggleTesselation:"), nothing, checked(true)},
        {"tessellation off", item("toggleTesselation:"), [](State& s) { s.disableTesselation = true; }, checked(false)},
        {"level 0", item("smoothness:", "Smooth"), [](State& s) { s.scene->defaultTesselation = 0; }, checked(true)},
        {"level 1", item("smoothness:", "Normal"), nothing, checked(true)},
        {"level 1, other item", item("smoothness:", "Smooth"), nothing, checked(false)},
        {"level 2", item("smoothness:", "Low"), [](State& s) { s.scene->defaultTesselation = 2; }, checked(true)},
        {"level 5 reads Low", item("smoothness:", "Low"), [](State& s) { s.scene->defaultTesselation = 5; },
         checked(true)},
        {"levels while off", item("smoothness:", "Normal"), [](State& s) { s.disableTesselation = true; },
         checked(true, false)},
        {"level without scene", item("smoothness:", "Smooth"), [](State& s) { s.scene.reset(); }, checked(true)},
        {"unknown level title", item("smoothness:", "Fine"), nothing, checked(false)},

        {"HDR camera", item("toggleHDRCamera:"),
         [](State& s) {
             // The renderer decides whether the item is enabled, and usesHDRCamera decides the
             // tick. The next row drops the renderer and expects the tick to stay on a disabled
             // item.
             s.scene->hasFullRenderer = true;
             s.scene->usesHDRCamera = true;
         },
         checked(true)},
        {"HDR camera without renderer", item("toggleHDRCamera:"), [](State& s) { s.scene->usesHDRCamera = true; },
         checked(true, false)},
        {"HDR camera without scene", item("toggleHDRCamera:"), [](State& s) { s.scene.reset(); },
         checked(false, false)},
        {"background shown", item("toggleBackground:"), nothing, title("Hide HDR Background")},
        {"background hidden", item("toggleBackground:"), [](State& s) { s.scene->showHDRBackground = false; },
         title("Show HDR Background")},
        {"background without scene", item("toggleBackground:"), [](State& s) { s.scene.reset(); },
         title("Show HDR Background")},
        {"grid shown", item("toggleGrid:"), [](State& s) { s.scene->gridIsVisible = true; }, title("Hide Grid")},
        {"grid hidden", item("toggleGrid:"), nothing, title("Show Grid")},

        {"Diffuse selected", item("editItemAction:"), [](State& s) { s.maps->selectedItemIsDiffuse = true; },
         title("Edit Crop")},
        {"masked map selected", item("editItemAction:"), [](State& s) { s.maps->selectedItemUsesMask = true; },
         title("Dogde & Burn")},
        {"unmasked map selected", item("editItemAction:"), nothing, title("Dogde & Burn", false)},
        {"edit without maps", item("editItemAction:"), [](State& s) { s.maps.reset(); }, title("Dogde & Burn", false)},
        {"mask in preview", item("editMaskInPreviewWindow:"), [](State& s) { s.maps->selectedFilterUsesMask = true; },
         enabled(true)},
        {"no mask in preview", item("editMaskInPreviewWindow:"), nothing, enabled(false)},

        {"last export is this item", item("exportCollada:", "", "dae"), [](State& s) { s.lastExportMenuItem = "dae"; },
         key(lastKey)},
        {"last export is another item", item("exportGLTF:", "", "gltf"), [](State& s) { s.lastExportMenuItem = "dae"; },
         key(QKeySequence())},
        {"maps item remembered", item("exportMaps:", "", "png"), [](State& s) { s.lastExportMenuItem = "png"; },
         key(lastKey)},
        {"no export remembered", item("exportScene:", "", "scn"), nothing, Validation{}},

        {"copy in the outline, built-in scene", item("copy:"),
         [](State& s) {
             // In the outline, either a built-in scene or a single row with materials is enough
             // for "Copy Material"; with neither, the item reads "Copy" and is disabled. The "copy
             // elsewhere" row sets the materials flag without this focus and still expects plain
             // "Copy", so the flag counts only in the outline.
             s.focus = Focus::projectOutline;
             s.selectedProjectSceneIsBuiltIn = true;
         },
         title("Copy Material")},
        {"copy in the outline, one node with materials", item("copy:"),
         [](State& s) {
             s.focus = Focus::projectOutline;
             s.singleSelectedRowHasMaterials = true;
         },
         title("Copy Material")},
        {"copy in the outline, user scene", item("copy:"), [](State& s) { s.focus = Focus::projectOutline; },
         title("Copy", false)},
        {"copy in the map collection", item("copy:"), [](State& s) { s.focus = Focus::mapCollection; },
         title("Copy Filter Setting")},
        {"copy elsewhere", item("copy:"), [](State& s) { s.singleSelectedRowHasMaterials = true; }, title("Copy")},

        {"open with applications", item("openWith:"), [](State& s) { s.openWithMenuAvailable = true; },
         submenu(Kind::make, true)},
        {"open with none", item("openWith:"), nothing, submenu(Kind::remove, false)},

        {"any other command", item("newMaterial:"),
         [](State& s) {
             // Takes away document, scene and maps together, to show that a selector without a
             // rule of its own stays enabled. Only a running edit turns such an item off, as
             // "edit: unknown" checks.
             s.hasDocument = false;
             s.scene.reset();
             s.maps.reset();
         },
         enabled(true)},
    };
}

} // namespace

// Qt Test runs each private slot as a separate test function, so a new check belongs under that
// section to be picked up.
class WorkspaceValidationTests : public QObject {
    Q_OBJECT
private slots:
    // Runs the whole table in one slot. QVERIFY2 returns from the slot at the first mismatch, so
    // later rows are not tried until that one passes; the row name in the message tells which one
    // failed.
    void eachRuleGivesTheItemsStateTitleCheckMarkAndKey() {
        for (const Row& row : rows()) {
            State state = base();
            row.change(state);
            const Validation got = validateWorkspaceMenuItem(row.item, state);
            QVERIFY2(got == row.expected,
                     qPrintable(QStringLiteral("%1: got %2, expected %3")
                                    .arg(QLatin1String(row.name), describe(got), describe(row.expected))));
        }
    }

    // Catches a toggle wired to the wrong map. The titles stay empty, so the selector alone has to
    // lead to the right box.
    void eachMapToggleShowsTheUseBoxOfItsOwnMap() {
        const std::pair<const char*, FilterName> toggles[] = {
            {"toggleDiffuse:", FilterName::diffuse},
            {"toggleNormal:", FilterName::normal},
            {"toggleMetallic:", FilterName::metallic},
            {"toggleRoughness:", FilterName::roughness},
            {"toggleOcclusion:", FilterName::occlusion},
            {"toggleDisplacementMap:", FilterName::displacement},
            {"toggleCoat:", FilterName::coat},
            {"toggleCoatNormalMap:", FilterName::coatNormal},
            {"toggleCoatRoughnessMap:", FilterName::coatRoughness},
        };
        for (const auto& [selector, map] : toggles) {
            // Rebuilt for each toggle, because the end of the previous pass removed the maps.
            State state = base();
            // Every other box on, this one off: only its own box may decide.
            for (auto& box : state.maps->useBox)
                box = true;
            // The enumerator's value is used as the index, so the order of FilterName and the
            // slots of useBox must agree. If "toggleCoat:" read the coatNormal slot, it would find
            // true here and the next comparison would fail.
            state.maps->useBox[static_cast<std::size_t>(map)] = false;
            QCOMPARE(validateWorkspaceMenuItem(item(selector), state), checked(false));
            // With the box on again the tick must follow; a rule that always answered off would
            // pass the check above but fail here.
            state.maps->useBox[static_cast<std::size_t>(map)] = true;
            QCOMPARE(validateWorkspaceMenuItem(item(selector), state), checked(true));
            // No item for the map, or no collection: off, and still enabled.
            state.maps->useBox[static_cast<std::size_t>(map)].reset();
            QCOMPARE(validateWorkspaceMenuItem(item(selector), state), checked(false));
            // Has to come last, since the boxes live inside maps and cannot be reached once it is
            // empty.
            state.maps.reset();
            QCOMPARE(validateWorkspaceMenuItem(item(selector), state), checked(false));
        }
    }
};

// The .moc include after this line brings in the meta-object code that Q_OBJECT needs when the
// class is declared in a .cpp file; without it the test does not link.
SURFKIT_UI_TEST_MAIN(WorkspaceValidationTests)
#include "WorkspaceValidationTests.moc"
