// The toolbar's rules: identifiers, the image of every segment for a state, the texture size menu, title and
// tooltip, the image pop-up's rectangle and when a closing window stores its frame.
#include <QTest>

#include "Lumatex/Lumatex/Workspace/ToolbarImagePopUpCell.h"
#include "Lumatex/Lumatex/Workspace/ToolbarRules.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using State = WorkspaceMenuState;

// Calls the toolbar's rule functions directly, with hand-built states and sizes, and compares what
// they return: lists of names, flags, titles and rectangles. The slots create no window or
// toolbar, so a failure here points at a rule and not at its drawing. Every slot builds its own
// input and leaves nothing for the next. The slot for the images keeps one state and changes it
// field by field, so there the order of the steps matters.
class ToolbarRulesTests : public QObject {
    Q_OBJECT
private slots:
    void imageCellsPlaceTheirImage() {
        // A 40 x 30 toolbar pop-up: 20 x 20 at x + 2, y + 5; the menu button's image is centred.
        QCOMPARE(ToolbarImagePopUpCell::imageRect(QRectF(10, 20, 40, 30)), QRectF(12, 25, 20, 20));
        // Half of what is left over on either axis gives the offset: (25 - 15) / 2 = 5 and (21 -
        // 11) / 2 = 5.
        QCOMPARE(SimpleImagePopUpCell::imageRect(QRectF(0, 0, 25, 21)), QRectF(5, 5, 15, 11));
    }

    void identifiersLeaveOutSharingAndPlay() {
        // The whole list is compared, so an added, missing or moved item fails here. The flexible
        // space occurs twice, which means the identifiers are a sequence and must not be treated
        // as a set.
        const QStringList ids = toolbarItemIdentifiers();
        QCOMPARE(ids, (QStringList{"ToolbarLeftSidebarItem", "ToolbarSearchItem",
                                   "NSToolbarSidebarTrackingSeparatorItemIdentifier", "ToolbarScaleItem",
                                   "NSToolbarFlexibleSpaceItem", "ToolbarGeometryItem", "ToolbarHDRItem",
                                   "ToolbarTessellationItem", "ToolbarPreviewItem", "ToolbarCameraItem",
                                   "ToolbarExportItem", "ToolbarProgressItem", "NSToolbarFlexibleSpaceItem",
                                   "ToolbarWarningItem", "ToolbarSidebarItem"}));
    }

    void scaleMenuTitleAndToolTip() {
        QStringList titles;
        QList<int> tags;
        for (const auto& entry : scaleMenuEntries()) {
            titles << entry.title;
            // A header has no size, so it is noted as -1. A 0 would not do, because 0 is the real
            // tag of the "100%" entry.
            tags << (entry.isHeader ? -1 : entry.tag);
        }
        QCOMPARE(titles, (QStringList{"Texture Size", "100%", "512 px", "1024 px", "2048 px", "3072 px", "4096 px"}));
        QCOMPARE(tags, (QList<int>{-1, 0, 512, 1024, 2048, 3072, 4096}));

        // Size 0 stands for the full size and reads "100 %", with a space that the menu entry
        // lacks. 256 is not in the menu and still gets its title.
        const struct {
            int size;
            const char* title;
        } titleCases[] = {{0, "100 %"}, {2048, "2048 px"}, {256, "256 px"}};
        for (const auto& c : titleCases)
            QCOMPARE(scaleTitle(c.size), QString::fromLatin1(c.title));

        const QSize source(4000, 3000), processed(2048, 1536);
        // The second line of the tip needs both sizes, and they must differ: 4000 x 3000 against
        // itself gives one line even with cropped set. The flag just chooses between "Cropped to"
        // and "Downscale to". Without a source size the tip falls back to the plain title,
        // although the processed size is known.
        const struct {
            std::optional<QSize> source, processed;
            bool cropped;
            const char* tip;
        } tipCases[] = {
            {std::nullopt, processed, false, "Texture Size"},
            {source, processed, false, "Source size: 4000 x 3000 Pixel\nDownscale to: 2048 x 1536 Pixel"},
            {source, processed, true, "Source size: 4000 x 3000 Pixel\nCropped to: 2048 x 1536 Pixel"},
            {source, source, true, "Source size: 4000 x 3000 Pixel"},
            {source, std::nullopt, false, "Source size: 4000 x 3000 Pixel"},
        };
        for (const auto& c : tipCases)
            QCOMPARE(scaleToolTip(c.source, c.processed, c.cropped), QString::fromLatin1(c.tip));
    }

    void imagesFollowTheState() {
        // No panes at all: every item's off state.
        ToolbarImages off = toolbarImages(ToolbarState{});
        // The default leftTab lights neither segment; leftTab = 1 further down lights the second.
        QCOMPARE(off.leftSidebar, (QStringList{"Projects", "Library"}));
        QCOMPARE(off.hdr, (QStringList{"HDRCameraOff", "HDRBackgroundOff", "GridOff"}));
        QVERIFY(!off.hdrCameraEnabled);
        QCOMPARE(off.tessellation.first(), QStringLiteral("TesselationOff"));
        QVERIFY(!off.tessellationLevelsEnabled);
        QVERIFY(!off.previewEditEnabled);
        QCOMPARE(off.previewEdit, QStringLiteral("EditOff"));
        QCOMPARE(off.playStop, QStringLiteral("NSTouchBarPlayTemplate"));
        // A default state counts the left and right panes as open and the bottom one as collapsed,
        // so two of these three images are "On" ones.
        QCOMPARE(off.sidebar, (QStringList{"LeftSplitOn", "BottomSplitOff", "RightSplitOn"}));
        QCOMPARE(off.backgroundTitle, QStringLiteral("Show HDR Background"));

        ToolbarState on;
        on.leftTab = 1;
        on.isEditingSelectedItem = true;
        on.menu.leftCollapsed = true;
        on.menu.bottomCollapsed = false;
        // The scene is optional and starts empty, so it needs a value before its fields are
        // written through the arrow.
        on.menu.scene = State::Scene{};
        on.menu.scene->usesHDRCamera = true;
        on.menu.scene->isPlaying = true;
        on.menu.scene->hasFullRenderer = true;
        on.menu.scene->gridIsVisible = true;
        on.menu.scene->defaultTesselation = 0;
        on.menu.maps = State::Maps{};
        on.menu.maps->selectedItemIsDiffuse = true;
        ToolbarImages images = toolbarImages(on);
        QCOMPARE(images.leftSidebar, (QStringList{"Projects", "LibraryOn"}));
        QCOMPARE(images.sidebar, (QStringList{"LeftSplitOff", "BottomSplitOn", "RightSplitOn"}));
        QCOMPARE(images.sidebarTitles, (QStringList{"Show Sidebar", "Hide Map Editor", "Hide Inspector"}));
        // showHDRBackground has not been set here, so the background image shows that a new Scene
        // starts with it on.
        QCOMPARE(images.hdr, (QStringList{"HDRCameraOn", "HDRBackgroundOn", "GridOn"}));
        QVERIFY(images.hdrCameraEnabled);
        QCOMPARE(images.gridTitle, QStringLiteral("Hide Grid"));
        // The first image is the switch, the other three are the levels. Value 0 lights index 1,
        // and below value 1 lights index 2 and value 7 index 3.
        QCOMPARE(images.tessellation,
                 (QStringList{"TesselationOn", "TesselationHigh", "TesselationNormalOff", "TesselationLowOff"}));
        QVERIFY(images.previewEditEnabled);
        QCOMPARE(images.previewEdit, QStringLiteral("EditOn"));
        QCOMPARE(images.playStop, QStringLiteral("NSTouchBarStopTemplate"));

        // The HDR camera needs the background; levels 1 and any other value; "DisableTesselation" wins.
        on.menu.scene->showHDRBackground = false;
        // usesHDRCamera is still true; hiding the background alone disables the segment.
        QVERIFY(!toolbarImages(on).hdrCameraEnabled);
        on.menu.scene->defaultTesselation = 1;
        QCOMPARE(toolbarImages(on).tessellation[2], QStringLiteral("TesselationNormal"));
        on.menu.scene->defaultTesselation = 7;
        QCOMPARE(toolbarImages(on).tessellation[3], QStringLiteral("TesselationLow"));
        on.menu.disableTesselation = true;
        QCOMPARE(toolbarImages(on).tessellation.first(), QStringLiteral("TesselationOff"));
        QVERIFY(!toolbarImages(on).tessellationLevelsEnabled);
        // A map with no mask that is not the Diffuse map cannot be edited.
        on.menu.maps->selectedItemIsDiffuse = false;
        QVERIFY(!toolbarImages(on).previewEditEnabled);
        // isEditingSelectedItem is still true from above, so a button that cannot be used shows
        // the off image even while editing is set.
        QCOMPARE(toolbarImages(on).previewEdit, QStringLiteral("EditOff"));
    }

    void onlyTheLastWindowStoresItsFrame() {
        // The count includes the window that is closing: with 1 no other window remains, with 2
        // another is still open.
        QVERIFY(closingStoresWindowFrame(1));
        QVERIFY(!closingStoresWindowFrame(2));
    }
};

SURFKIT_UI_TEST_MAIN(ToolbarRulesTests)
#include "ToolbarRulesTests.moc"
