// What the document window's toolbar shows, as pure rules over the window's state: the item identifiers, the image
// of every segment, the texture size menu, its title and tooltip, and when closing a window stores its frame.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Lumatex/Lumatex/Workspace/WorkspaceValidation.h"

namespace lumatex {

namespace toolbarItem {
inline constexpr const char* leftSidebar = "ToolbarLeftSidebarItem";
inline constexpr const char* search = "ToolbarSearchItem";
inline constexpr const char* sidebarTrackingSeparator = "NSToolbarSidebarTrackingSeparatorItemIdentifier";
inline constexpr const char* scale = "ToolbarScaleItem";
inline constexpr const char* flexibleSpace = "NSToolbarFlexibleSpaceItem";
inline constexpr const char* geometry = "ToolbarGeometryItem";
inline constexpr const char* hdr = "ToolbarHDRItem";
inline constexpr const char* tessellation = "ToolbarTessellationItem";
inline constexpr const char* preview = "ToolbarPreviewItem";
inline constexpr const char* camera = "ToolbarCameraItem";
inline constexpr const char* exportItem = "ToolbarExportItem";
inline constexpr const char* progress = "ToolbarProgressItem";
inline constexpr const char* warning = "ToolbarWarningItem";
inline constexpr const char* sidebar = "ToolbarSidebarItem";
} // namespace toolbarItem

// The toolbar's items in order (the same list is the default and the allowed one). There is no sharing item.
QStringList toolbarItemIdentifiers();

// The user default of the texture size shown (0: the full size).
inline constexpr const char* displayScaleSizeKey = "DisplayScaleSize";

struct ScaleMenuEntry {
    QString title;
    int tag = 0;
    // The header has no action and stays disabled.
    bool isHeader = false;
};
// "Texture Size" (header), "100%" (0), then 512, 1024, 2048, 3072 and 4096 followed by " px".
std::vector<ScaleMenuEntry> scaleMenuEntries();
// "100 %" for 0, else the size followed by " px" (also for sizes the menu does not offer).
QString scaleTitle(int size);
// "Texture Size" without a source photo; else its size, and a second line with the processed size when that differs.
QString scaleToolTip(std::optional<QSize> sourceSize, std::optional<QSize> processedSize, bool isCropped);

// What the toolbar reads beyond the menu state.
struct ToolbarState {
    WorkspaceMenuState menu;
    // The left pane's shown tab (0 projects, 1 library); none without a left pane.
    std::optional<int> leftTab;
    // The map collection's selected item is being edited in its preview.
    bool isEditingSelectedItem = false;
};

// The image names and enabled segments of every segmented item, and the play button's image.
struct ToolbarImages {
    QStringList leftSidebar; // 2
    QStringList sidebar;     // 3
    QStringList hdr;         // 3
    bool hdrCameraEnabled = false;
    QStringList tessellation; // 4 (segments 1 to 3 keep their images when disabled: empty names)
    bool tessellationLevelsEnabled = false;
    bool previewEditEnabled = false;
    QString previewEdit;
    QString playStop;
    // The menu texts of the HDR item's background and grid entries, and of the sidebar item's three.
    QString backgroundTitle;
    QString gridTitle;
    QStringList sidebarTitles;
};
ToolbarImages toolbarImages(const ToolbarState& state);

// Closing a document window stores its frame only when it is the last one.
inline bool closingStoresWindowFrame(int documentWindowCount) {
    return documentWindowCount == 1;
}

} // namespace lumatex
