// The workspace's menu rules as pure functions: the state the rules read (gathered from the panes, the document and
// the user defaults by the workspace) goes in, and what the item should show comes out, so the whole rule set is
// checked without widgets and the workspace only applies the answer to its QAction.
#pragma once

#include <QKeySequence>
#include <QString>
#include <array>
#include <optional>
#include <string>

#include "SurfkitCore/PBRConfiguration/FilterName.h"

namespace lumatex {

// The maps the Material menu toggles, in the map collection's fixed order, with their commands.
struct MapToggle {
    surfkit::FilterName map;
    const char* selector;
};
inline constexpr MapToggle mapToggles[] = {
    {surfkit::FilterName::diffuse, "toggleDiffuse:"},
    {surfkit::FilterName::normal, "toggleNormal:"},
    {surfkit::FilterName::roughness, "toggleRoughness:"},
    {surfkit::FilterName::metallic, "toggleMetallic:"},
    {surfkit::FilterName::occlusion, "toggleOcclusion:"},
    {surfkit::FilterName::displacement, "toggleDisplacementMap:"},
    {surfkit::FilterName::coat, "toggleCoat:"},
    {surfkit::FilterName::coatNormal, "toggleCoatNormalMap:"},
    {surfkit::FilterName::coatRoughness, "toggleCoatRoughnessMap:"},
};
// The map a toggle command names; none for any other selector.
std::optional<surfkit::FilterName> mapForToggle(const QString& selector);

// The export commands and the format (the export item's identifier) each opens the panel with; "png" is the maps.
struct ExportCommand {
    const char* selector;
    const char* format;
};
inline constexpr ExportCommand exportCommands[] = {
    {"exportGLTF:", "gltf"},        {"exportUniversalFormat:", "usdz"}, {"exportScene:", "scn"},
    {"exportObjectFormat:", "obj"}, {"exportCollada:", "dae"},          {"exportC3DMaterial:", "c3dmat"},
    {"exportMaps:", "png"},
};
inline constexpr const char* mapsExportFormat = "png";
bool isExportCommand(const QString& selector);

// The key the export item used last shows.
QKeySequence lastExportShortcut();

// The tessellation level titles of the "smoothness:" items: level 0, 1, and any other level.
QString tessellationTitle(int level);

struct WorkspaceMenuState {
    // A crop or mask edit is open somewhere in the application.
    bool editingSessionActive = false;

    bool hasDocument = false;
    // The current material's filter configuration names a source photo.
    bool currentMaterialHasSourcePhoto = false;
    // The workspace's materials hold at least one.
    bool hasMaterials = false;
    // The material cache holds a state for the document's material key.
    bool materialCacheHoldsState = false;
    // Applications were found for the source photo (the "Open With" submenu can be made).
    bool openWithMenuAvailable = false;

    bool leftCollapsed = false;
    bool rightCollapsed = false;
    // None without a bottom split item.
    std::optional<bool> bottomCollapsed;

    // The 3D preview, when there is one.
    struct Scene {
        bool canResetToDefault = false;
        // The selected node's name, else the first visible node's.
        std::optional<std::string> shownNodeName;
        int defaultTesselation = 1;
        bool usesHDRCamera = false;
        bool hasFullRenderer = false;
        bool showHDRBackground = true;
        bool gridIsVisible = false;
        // The scene's animations run.
        bool isPlaying = false;
    };
    std::optional<Scene> scene;
    // The user default "DisableTesselation".
    bool disableTesselation = false;

    // The map collection, when there is one.
    struct Maps {
        bool selectedItemIsDiffuse = false;
        bool selectedItemUsesMask = false;
        // A map item is selected and its map filter uses a mask.
        bool selectedFilterUsesMask = false;
        // The use box of each map's item, by FilterName (none: the collection has no item for that map).
        std::array<std::optional<bool>, static_cast<std::size_t>(surfkit::FilterName::undefined)> useBox{};
    };
    std::optional<Maps> maps;

    // The user default "LastExportMenuItem".
    std::optional<std::string> lastExportMenuItem;

    // What has the keyboard focus in the workspace's window, for the Copy title.
    enum class Focus { projectOutline, mapCollection, other };
    Focus focus = Focus::other;
    // The document's selected project scene is a built-in one.
    bool selectedProjectSceneIsBuiltIn = false;
    // The project outline has exactly one selected row, and its node has a geometry with a material.
    bool singleSelectedRowHasMaterials = false;
};

// The facets of the item that the rules read.
struct MenuItemFacts {
    QString selector;
    QString title;
    QString identifier;
};

// What validation sets on the item; what is none stays as it is.
struct MenuItemValidation {
    bool enabled = true;
    std::optional<QString> title;
    std::optional<bool> checked;
    // Set to this key (an empty sequence clears the key).
    std::optional<QKeySequence> shortcut;
    enum class Submenu { keep, make, remove };
    Submenu submenu = Submenu::keep;

    bool operator==(const MenuItemValidation&) const = default;
};

MenuItemValidation validateWorkspaceMenuItem(const MenuItemFacts& item, const WorkspaceMenuState& state);

} // namespace lumatex
