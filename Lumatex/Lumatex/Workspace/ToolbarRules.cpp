/*
 * Works out the toolbar's contents as plain values: item order, scale menu, size texts, and image
 * names, titles and enabled flags. The functions keep no state and touch no widgets, so equal
 * input gives equal output. toolbarImages() turns one ToolbarState into everything the buttons
 * show, and absent parts of the state count as off.
 */
#include "Lumatex/Lumatex/Workspace/ToolbarRules.h"

namespace lumatex {

QStringList toolbarItemIdentifiers() {
    using namespace toolbarItem;
    QStringList list;
    // The order is the list's order, and flexibleSpace occurs twice, so an identifier does not
    // name a unique position.
    for (const char* id : {leftSidebar, search, sidebarTrackingSeparator, scale, flexibleSpace, geometry, hdr,
                           tessellation, preview, camera, exportItem, progress, flexibleSpace, warning, sidebar})
        list << QString::fromLatin1(id);
    return list;
}

std::vector<ScaleMenuEntry> scaleMenuEntries() {
    // The first two entries both carry size 0 and differ in the flag, so the size alone does not
    // tell them apart.
    std::vector<ScaleMenuEntry> entries{{QStringLiteral("Texture Size"), 0, true}, {QStringLiteral("100%"), 0, false}};
    for (int size : {512, 1024, 2048, 3072, 4096})
        entries.push_back({QString::number(size) + QStringLiteral(" px"), size, false});
    return entries;
}

QString scaleTitle(int size) {
    return size == 0 ? QStringLiteral("100 %") : QString::number(size) + QStringLiteral(" px");
}

// A 4096 x 4096 source processed uncropped to 2048 x 2048 gives a second line, "Downscale to: 2048
// x 2048 Pixel"; equal sizes or no processed size leave only the source line.
QString scaleToolTip(std::optional<QSize> sourceSize, std::optional<QSize> processedSize, bool isCropped) {
    if (!sourceSize) return QStringLiteral("Texture Size");
    auto size = [](QSize s) {
        return QString::number(s.width()) + QStringLiteral(" x ") + QString::number(s.height());
    };
    QString text = QStringLiteral("Source size: ") + size(*sourceSize) + QStringLiteral(" Pixel");
    if (processedSize && *processedSize != *sourceSize)
        text += (isCropped ? QStringLiteral("\nCropped to: ") : QStringLiteral("\nDownscale to: ")) +
                size(*processedSize) + QStringLiteral(" Pixel");
    return text;
}

ToolbarImages toolbarImages(const ToolbarState& state) {
    ToolbarImages images;
    const auto& menu = state.menu;
    auto pick = [](bool on, const char* yes, const char* no) { return QString::fromLatin1(on ? yes : no); };

    images.leftSidebar = {pick(state.leftTab == 0, "ProjectsOn", "Projects"),
                          pick(state.leftTab == 1, "LibraryOn", "Library")};

    // A bottom pane with no known state counts as closed, which gives "BottomSplitOff" and "Show
    // Map Editor".
    const bool bottomOpen = menu.bottomCollapsed.has_value() && !*menu.bottomCollapsed;
    images.sidebar = {pick(!menu.leftCollapsed, "LeftSplitOn", "LeftSplitOff"),
                      pick(bottomOpen, "BottomSplitOn", "BottomSplitOff"),
                      pick(!menu.rightCollapsed, "RightSplitOn", "RightSplitOff")};
    // The titles name what a click would do, the opposite of the state the images show.
    images.sidebarTitles = {pick(menu.leftCollapsed, "Show Sidebar", "Hide Sidebar"),
                            pick(!bottomOpen, "Show Map Editor", "Hide Map Editor"),
                            pick(menu.rightCollapsed, "Show Inspector", "Hide Inspector")};

    const auto& scene = menu.scene;
    const bool background = scene && scene->showHDRBackground;
    const bool grid = scene && scene->gridIsVisible;
    images.hdr = {pick(scene && scene->usesHDRCamera, "HDRCameraOn", "HDRCameraOff"),
                  pick(background, "HDRBackgroundOn", "HDRBackgroundOff"), pick(grid, "GridOn", "GridOff")};
    // Only the enabled flag depends on the renderer and the background; the image above still
    // follows usesHDRCamera, so a disabled button may show "HDRCameraOn".
    images.hdrCameraEnabled = scene && scene->hasFullRenderer && scene->showHDRBackground;
    images.backgroundTitle = pick(background, "Hide HDR Background", "Show HDR Background");
    images.gridTitle = pick(grid, "Hide Grid", "Show Grid");

    if (!scene || menu.disableTesselation) {
        // The three level images stay empty here, so code using them must accept empty names.
        images.tessellation = {QStringLiteral("TesselationOff"), {}, {}, {}};
        images.tessellationLevelsEnabled = false;
    } else {
        // Exactly one level is on: 0 is high, 1 is normal, and any other value, such as 2 or -1,
        // is low.
        const int level = scene->defaultTesselation;
        images.tessellation = {QStringLiteral("TesselationOn"),
                               pick(level == 0, "TesselationHigh", "TesselationHighOff"),
                               pick(level == 1, "TesselationNormal", "TesselationNormalOff"),
                               pick(level != 0 && level != 1, "TesselationLow", "TesselationLowOff")};
        images.tessellationLevelsEnabled = true;
    }

    images.previewEditEnabled = menu.maps && (menu.maps->selectedItemUsesMask || menu.maps->selectedItemIsDiffuse);
    // An editing flag left over from another selection shows "EditOff" when the selected item
    // cannot be edited.
    images.previewEdit = pick(images.previewEditEnabled && state.isEditingSelectedItem, "EditOn", "EditOff");
    images.playStop = pick(scene && scene->isPlaying, "NSTouchBarStopTemplate", "NSTouchBarPlayTemplate");
    return images;
}

} // namespace lumatex
