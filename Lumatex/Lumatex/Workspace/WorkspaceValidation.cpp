/*
 * Turns a menu item's selector and a snapshot of the workspace's state into what the item should
 * show: enabled flag, title, check mark, shortcut and submenu action. validateWorkspaceMenuItem
 * compares the selector with one rule after another and returns from the first that matches; the
 * map and export commands go through the header's tables by way of mapForToggle and
 * isExportCommand. Rules start from a default MenuItemValidation, which is enabled with its
 * optional fields empty, so a field that a rule leaves alone changes nothing on the item. No state
 * is kept between calls.
 */
#include "Lumatex/Lumatex/Workspace/WorkspaceValidation.h"

namespace lumatex {

namespace {

bool is(const QString& selector, const char* name) {
    return selector == QLatin1String(name);
}

MenuItemValidation enabledIf(bool enabled) {
    MenuItemValidation result;
    result.enabled = enabled;
    return result;
}

MenuItemValidation titled(const char* title) {
    MenuItemValidation result;
    result.title = QString::fromUtf8(title);
    return result;
}

// Only the project outline can disable Copy, when there is no material to copy; with the focus
// anywhere else the item keeps the default, enabled.
MenuItemValidation copyRule(const WorkspaceMenuState& state) {
    using Focus = WorkspaceMenuState::Focus;
    if (state.focus == Focus::projectOutline) {
        const bool material = state.selectedProjectSceneIsBuiltIn || state.singleSelectedRowHasMaterials;
        MenuItemValidation result = titled(material ? "Copy Material" : "Copy");
        result.enabled = material;
        return result;
    }
    return titled(state.focus == Focus::mapCollection ? "Copy Filter Setting" : "Copy");
}

} // namespace

std::optional<surfkit::FilterName> mapForToggle(const QString& selector) {
    for (const MapToggle& toggle : mapToggles)
        if (is(selector, toggle.selector)) return toggle.map;
    return std::nullopt;
}

bool isExportCommand(const QString& selector) {
    for (const ExportCommand& command : exportCommands)
        if (is(selector, command.selector)) return true;
    return false;
}

QKeySequence lastExportShortcut() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
}

// The "smoothness:" rule finds the checked item by comparing its title with this text, so the
// menu's titles must match these words exactly.
QString tessellationTitle(int level) {
    if (level == 0) return QStringLiteral("Smooth");
    if (level == 1) return QStringLiteral("Normal");
    return QStringLiteral("Low");
}

MenuItemValidation validateWorkspaceMenuItem(const MenuItemFacts& item, const WorkspaceMenuState& state) {
    // While a crop or mask is edited nothing may change the material under the editor.
    if (state.editingSessionActive) return enabledIf(false);

    const QString& s = item.selector;
    using Scene = WorkspaceMenuState::Scene;
    // Points into the caller's state and is null without a 3D preview, so each rule tests it
    // before reading a field.
    const Scene* scene = state.scene ? &*state.scene : nullptr;

    if (is(s, "showImageInFinder:")) return enabledIf(state.hasDocument && state.currentMaterialHasSourcePhoto);
    if (is(s, "importPhoto:")) return enabledIf(state.hasDocument);
    if (is(s, "toggleRightSplitViewItem:")) return titled(state.rightCollapsed ? "Show Inspector" : "Hide Inspector");
    if (is(s, "toggleLeftSplitViewItem:")) return titled(state.leftCollapsed ? "Show Sidebar" : "Hide Sidebar");
    // Without a bottom split item the pane counts as collapsed, and the title offers to show it.
    if (is(s, "toggleBottomSplitViewItem:"))
        return titled(state.bottomCollapsed.value_or(true) ? "Show Map Editor" : "Hide Map Editor");
    if (is(s, "sceneMenuAction:")) {
        MenuItemValidation result;
        result.checked = scene && scene->shownNodeName && QString::fromStdString(*scene->shownNodeName) == item.title;
        return result;
    }
    if (is(s, "resetScene:")) return enabledIf(scene && scene->canResetToDefault);
    if (is(s, "resetMaterial:"))
        return enabledIf(state.hasDocument && state.hasMaterials && state.materialCacheHoldsState);
    if (is(s, "toggleTesselation:")) {
        MenuItemValidation result;
        result.checked = !state.disableTesselation;
        return result;
    }
    if (is(s, "smoothness:")) {
        MenuItemValidation result = enabledIf(!state.disableTesselation);
        // Level 2 checks the item titled "Low". Without a scene the level falls back to 0, which
        // checks "Smooth".
        result.checked = item.title == tessellationTitle(scene ? scene->defaultTesselation : 0);
        return result;
    }
    if (is(s, "toggleHDRCamera:")) {
        MenuItemValidation result = enabledIf(scene && scene->hasFullRenderer);
        result.checked = scene && scene->usesHDRCamera;
        return result;
    }
    if (is(s, "toggleBackground:"))
        return titled(scene && scene->showHDRBackground ? "Hide HDR Background" : "Show HDR Background");
    if (is(s, "toggleGrid:")) return titled(scene && scene->gridIsVisible ? "Hide Grid" : "Show Grid");
    if (is(s, "editItemAction:")) {
        const auto& maps = state.maps;
        MenuItemValidation result = titled(maps && maps->selectedItemIsDiffuse ? "Edit Crop" : "Dogde & Burn");
        result.enabled = maps && (maps->selectedItemIsDiffuse || maps->selectedItemUsesMask);
        return result;
    }
    if (const auto map = mapForToggle(s)) {
        MenuItemValidation result;
        // The map's enum value is the index into useBox. No collection and no item for the map
        // both give false, which clears the check mark instead of leaving an old one.
        result.checked = state.maps && state.maps->useBox[static_cast<std::size_t>(*map)].value_or(false);
        return result;
    }
    if (isExportCommand(s)) {
        MenuItemValidation result;
        // With a stored identifier the matching export item gets the key and the others an empty
        // sequence, so the key moves instead of staying on two items. Without one the shortcuts
        // are left as they are.
        if (state.lastExportMenuItem)
            result.shortcut = item.identifier == QString::fromStdString(*state.lastExportMenuItem)
                                  ? lastExportShortcut()
                                  : QKeySequence();
        return result;
    }
    if (is(s, "copy:")) return copyRule(state);
    if (is(s, "editMaskInPreviewWindow:")) return enabledIf(state.maps && state.maps->selectedFilterUsesMask);
    if (is(s, "openWith:")) {
        MenuItemValidation result = enabledIf(state.openWithMenuAvailable);
        result.submenu =
            state.openWithMenuAvailable ? MenuItemValidation::Submenu::make : MenuItemValidation::Submenu::remove;
        return result;
    }
    // A selector without a rule leaves the item enabled and otherwise as it is.
    return {};
}

} // namespace lumatex
