// The real program's windows looked at as a person looks at them (LookCheck.h: windows inside the screen, text inside
// its widgets, nothing cut or overlapping, no toolbar overflow, icons that stand out), on a fresh machine, for each
// row of one table: a 1600 x 1000 and a 1280 x 800 screen, the light palette with Qt's default font and a dark one
// with a desktop's larger font, at scale 1 and 2 (the screen keeps its pixels: at twice the scale it holds half the
// points each way). Each row runs the program under an X server of its own with a screen of that size. The views
// looked at: the document window on the example at the size it opens with, with the inspector's sections and rows
// open, the library tab, the map's preview popover, the crop editor and the mask editor, the export panel; a window
// opened after a stored frame larger than the screen; the window maximised, its toolbar in each display mode, and the
// photo import opened from it. Screenshots of every view go to the build tree's screenshots/look folder.
//
// With LUMATEX_SESSION_ROLE set, the program is the child that runs the application's main() with the driver.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QSet>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <string>

#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DragWindow.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditorViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/FilterPreview.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ImportPhotoViewController.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/Workspace/DragWindowController.h"
#include "Lumatex/Lumatex/Workspace/PhotoImporter.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/ViewController.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/CollapsibleView.h"
#include "SurfkitUI/PBRInspector/InspectorPane.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"
#include "tests/session/tests/LookCheck.h"
#include "tests/session/tests/SessionSupport.h"

using namespace lumatex;
using namespace lumatex::session;
using platform::foundation::UserDefaults;

namespace {

constexpr const char* kDarkKey = "LUMATEX_LOOK_DARK";
constexpr const char* kFontKey = "LUMATEX_LOOK_FONT_SIZE";
constexpr const char* kCaseKey = "LUMATEX_LOOK_CASE";

// --- The child's driver ------------------------------------------------------------------------------------------

WorkspaceController* workspaceOf(DocumentWindow* window) {
    return dynamic_cast<WorkspaceController*>(window->contentViewController());
}

QList<QWidget*> shownWindows() {
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !widget->inherits("QTipLabel")) windows << widget;
    return windows;
}

// The toolbar is laid out for a screen of 800 points and more: its items at their least sizes take about 700.
// On a narrower one it puts items in its overflow menu, as toolbars do.
constexpr int toolbarScreenWidth = 800;

// Every shown window looked at and saved: the problems reported under the view's name. A window that has the whole
// screen is also asked to show all its toolbar's items.
void lookAtShownWindows(const QString& view, bool wholeScreen = false) {
    // What is shown settles: late layouts, the first renders of what just opened.
    QTest::qWait(400);
    const QString folder = qEnvironmentVariable("LUMATEX_SCREENSHOTS");
    if (!folder.isEmpty()) QDir(folder).mkpath(QStringLiteral("look"));
    int index = 0;
    for (QWidget* window : shownWindows()) {
        const QString name = QStringLiteral("look/%1-%2-%3").arg(qEnvironmentVariable(kCaseKey), view).arg(index++);
        if (!folder.isEmpty()) surfkit::ui::testing::saveScreenshot(window, name);
        const bool wideEnough = window->screen()->availableGeometry().width() >= toolbarScreenWidth;
        // A problem is reported under the first view that shows it.
        static QSet<QString> reported;
        for (const QString& problem : look::lookAt(window, wholeScreen && wideEnough))
            if (!reported.contains(problem)) {
                reported.insert(problem);
                report((view + QStringLiteral(": ") + problem).toStdString());
            }
    }
}

void activate(QWidget* window) {
    for (int tries = 0; tries < 100 && QApplication::activeWindow() != window; ++tries) {
        window->raise();
        window->activateWindow();
        QTest::qWait(50);
    }
}

// Clicks the menu bar's menu of that title, then its item of that text.
bool chooseFromMenu(DocumentWindow* window, const QString& title, const QString& text) {
    activate(window);
    QMenu* menu = testing::openMenu(window, title);
    if (!menu) return false;
    for (QAction* item : menu->actions())
        if (item->text() == text && item->isEnabled()) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            return true;
        }
    menu->close();
    return false;
}

// The inspector's sections and its rows, each opened with a click on its disclosure button.
void openInspector(WorkspaceController* workspace) {
    auto* inspector = dynamic_cast<surfkit::ui::MaterialViewController*>(workspace->materialViewController());
    if (!inspector) return report("the window has no inspector");
    for (auto* section : inspector->view()->findChildren<surfkit::ui::CollapsibleView*>())
        if (section->isVisible() && !section->expanded())
            if (QToolButton* button = section->titleDisclosureButton()) QTest::mouseClick(button, Qt::LeftButton);
    for (auto* row : inspector->propertyRows())
        if (QToolButton* button = row->disclosureButton();
            button && button->isVisible() && button->isEnabled() && !button->isChecked())
            QTest::mouseClick(button, Qt::LeftButton);
}

// The map selected with a click on its item.
bool selectMap(FilterViewController* maps, ImageItem* item) {
    maps->collectionView()->ensureWidgetVisible(item->view());
    QTest::mouseClick(item->view(), Qt::LeftButton, {}, QPoint(2, 2));
    return waitFor([&] { return maps->selectedImageItem() == item; }, 5000);
}

// The selected map's editor, opened from the toolbar's preview item, looked at and cancelled.
void lookAtEditor(DragWindowController* toolbar, FilterViewController* maps, ImageItem* item, const QString& view) {
    auto* preview = toolbar->segmented(QString::fromLatin1(toolbarItem::preview));
    waitFor([&] { return preview->isEnabled(1); }, 5000);
    QTest::mouseClick(preview->segmentButton(1), Qt::LeftButton);
    FilterPreviewViewController* shown = nullptr;
    if (!waitFor(
            [&] {
                shown = maps->previewFor(item);
                return shown && shown->editView() && shown->editView()->isVisible();
            },
            20000))
        return report((view + QStringLiteral(": the toolbar's edit segment opened no editor") +
                       (preview->isEnabled(1) ? QString() : QStringLiteral(" (it is disabled)")))
                          .toStdString());
    lookAtShownWindows(view);
    QTest::mouseClick(shown->editController()->cancelButton(), Qt::LeftButton);
    waitFor([&] { return !shown->editView(); }, 10000);
    for (QWidget* other : shownWindows())
        if (!qobject_cast<DocumentWindow*>(other)) other->close();
}

// A photo, written for the import into the program's own temporary folder (rows run side by side).
QString writePhoto() {
    QImage photo(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, ((x / 100 + y / 100) % 2) ? qRgb(150, 90, 40) : qRgb(210, 170, 110));
    const QString file =
        QString::fromStdString((platform::foundation::processTemporaryFolder() / "look-photo.png").string());
    return photo.save(file) ? file : QString();
}

void lookAtEverything() {
    if (!waitFor([] { return onlyDocument() != nullptr; }, 20000)) return endChild(1, "the example did not open");
    const auto document = onlyDocument();
    DocumentWindow* window = document->windowControllers().front();
    if (!QTest::qWaitForWindowExposed(window)) return endChild(1, "the window did not show");
    activate(window);
    WorkspaceController* workspace = workspaceOf(window);
    auto* maps = workspace ? dynamic_cast<FilterViewController*>(workspace->filterViewController()) : nullptr;
    if (!maps) return endChild(1, "the window has no map pane");
    waitFor([&] { return maps->imageItems().size() == 9 && allShown(maps); }, 60000);
    auto* toolbar = dynamic_cast<DragWindowController*>(window->toolbarController());
    if (!toolbar) return endChild(1, "the window has no toolbar");

    // The window as it opens, on the example.
    lookAtShownWindows(QStringLiteral("window"));

    openInspector(workspace);
    lookAtShownWindows(QStringLiteral("inspector-open"));

    LeftViewController* left = workspace->leftViewController();
    if (left && left->tabSelector()) {
        QTest::mouseClick(left->tabSelector()->segmentButton(1), Qt::LeftButton);
        waitFor([&] { return left->isLibraryTabSelected(); }, 5000);
        lookAtShownWindows(QStringLiteral("library"));
        QTest::mouseClick(left->tabSelector()->segmentButton(0), Qt::LeftButton);
    }

    // The Diffuse map selected with a click, its preview popover opened with Space; its crop editor; the mask
    // editor of the Displacement map.
    ImageItem* diffuse = maps->itemNamed(surfkit::FilterName::diffuse);
    if (diffuse && selectMap(maps, diffuse)) {
        QTest::keyClick(maps->collectionView(), Qt::Key_Space);
        if (waitFor([&] { return maps->previewPopover() && maps->previewPopover()->isShown(); }, 5000))
            lookAtShownWindows(QStringLiteral("map-popover"));
        else
            report("Space opened no preview popover");
        maps->closePreviewPopover();
        lookAtEditor(toolbar, maps, diffuse, QStringLiteral("crop-editor"));
    } else {
        report("a click did not select Diffuse");
    }
    ImageItem* displacement = maps->itemNamed(surfkit::FilterName::displacement);
    if (displacement && selectMap(maps, displacement))
        lookAtEditor(toolbar, maps, displacement, QStringLiteral("mask-editor"));
    else
        report("a click did not select Displacement");

    workspace->showExportPanel("gltf");
    if (auto* panel = window->findChild<QFileDialog*>(QStringLiteral("ExportPanel"));
        panel && waitFor([&] { return panel->isVisible(); }, 10000)) {
        lookAtShownWindows(QStringLiteral("export-panel"));
        panel->reject();
    } else {
        report("no export panel opened");
    }

    // A new window after the last one left a frame larger than this screen.
    activate(window);
    UserDefaults::standard().setString(DragWindow::mainWindowFrameKey, "{{0, 0}, {3200, 1962}}");
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    DocumentController* controller = DocumentController::shared();
    if (waitFor([&] { return controller->documents().size() == 2; }, 10000)) {
        std::shared_ptr<Document> fresh;
        for (const auto& open : controller->documents())
            if (open != document) fresh = open;
        DocumentWindow* large = fresh->windowControllers().front();
        if (!QTest::qWaitForWindowExposed(large)) report("the new window did not show");
        // Its panes settle: the maps drawn, the inspector's sections done opening.
        auto* freshMaps = dynamic_cast<FilterViewController*>(workspaceOf(large)->filterViewController());
        waitFor([&] { return freshMaps && freshMaps->imageItems().size() == 9 && allShown(freshMaps); }, 60000);
        QTest::qWait(1000);
        lookAtShownWindows(QStringLiteral("stored-frame"));
        controller->closeDocument(fresh, [](bool) {});
        waitFor([&] { return controller->documents().size() == 1; }, 10000);
    } else {
        report("Ctrl+N opened no window");
    }

    // The window maximised (as a window manager does it: the screen's free area), its toolbar in each display mode,
    // then File > Import Photo…
    window->setGeometry(window->screen()->availableGeometry());
    activate(window);
    for (const auto& [mode, name] :
         {std::pair(DragWindowController::DisplayMode::iconOnly, "maximised"),
          std::pair(DragWindowController::DisplayMode::labelOnly, "maximised-toolbar-text"),
          std::pair(DragWindowController::DisplayMode::iconAndLabel, "maximised-toolbar-icon-and-text")}) {
        toolbar->setDisplayMode(mode);
        lookAtShownWindows(QString::fromLatin1(name), true);
    }
    toolbar->setDisplayMode(DragWindowController::DisplayMode::iconOnly);
    const QString photo = writePhoto();
    testing::answerFileDialogLater(QStringLiteral("QFileDialog"), photo,
                                   [](QFileDialog*) { lookAtShownWindows(QStringLiteral("import-dialog")); });
    if (!chooseFromMenu(window, QStringLiteral("File"), QStringLiteral("Import Photo\u2026")))
        report("File has no enabled Import Photo\u2026");
    ImportPhotoViewController* import = nullptr;
    if (waitFor(
            [&] {
                import = workspace->photoImporter().importViewController();
                auto* container = import ? import->filterPreviewController() : nullptr;
                return container && container->editView() && container->editView()->isVisible();
            },
            20000)) {
        lookAtShownWindows(QStringLiteral("import"));
        QTest::mouseClick(import->filterPreviewController()->editController()->cancelButton(), Qt::LeftButton);
    } else {
        report(std::string("Import Photo opened no crop editor") + (import ? "" : " (no import)") +
               (testing::fileDialog(QStringLiteral("QFileDialog")) ? " (its file dialog is open)" : ""));
    }
    endChild(0);
}

void startDriver() {
    // As a desktop sets them before the program's first window: the style, the palette, the font.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (qEnvironmentVariableIsSet(kDarkKey)) QApplication::setPalette(surfkit::ui::testing::darkPalette());
    if (const int size = qEnvironmentVariableIntValue(kFontKey)) {
        QFont font = QApplication::font();
        font.setPointSize(size);
        QApplication::setFont(font);
    }
    QTimer::singleShot(0, [] {
        try {
            lookAtEverything();
        } catch (const std::exception& error) {
            endChild(1, error.what());
        }
    });
}

} // namespace

// --- The test's side ---------------------------------------------------------------------------------------------

class WindowLookTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(fs::exists(example() / "Example.pbr"), "the build makes the example");
        // Each row needs an X server with a screen of its size.
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            if (qgetenv("LUMATEX_REQUIRE_DISPLAY") == "1")
                QFAIL("the look check needs Xvfb (scripts/setup installs it)");
            QSKIP("the look check needs Xvfb");
        }
    }

    void everyViewLooksRight_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("dark");
        for (const QSize screen : {QSize(1600, 1000), QSize(1280, 800)})
            for (const int scale : {1, 2})
                for (const bool dark : {false, true})
                    QTest::addRow("%dx%d-%s-x%d", screen.width(), screen.height(), dark ? "dark" : "light", scale)
                        << screen << scale << dark;
    }
    void everyViewLooksRight() {
        QFETCH(QSize, screen);
        QFETCH(int, scale);
        QFETCH(bool, dark);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("LUMATEX_XVFB_SCREEN"),
                     QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()));
        extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        extra.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        extra.insert(QString::fromLatin1(kCaseKey), QString::fromLatin1(QTest::currentDataTag()));
        // The dark row is a desktop's: its palette and its larger font.
        if (dark) {
            extra.insert(QString::fromLatin1(kDarkKey), QStringLiteral("1"));
            extra.insert(QString::fromLatin1(kFontKey), QStringLiteral("11"));
        }
        Child child(root.path(), QStringLiteral("look"), {copyOfExample(root)}, extra,
                    {QStringLiteral(LUMATEX_SOURCE_DIR "/scripts/with-xvfb")});
        QVERIFY(child.process().waitForFinished(240000));
        QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process().exitCode(), 0);
        const QStringList problems = child.reported();
        for (const QString& line : problems)
            qWarning("%s", qPrintable(line));
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 problems").arg(problems.size())));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kRoleKey)) {
        qAddPreRoutine(startDriver);
        return lumatexMain(argc, argv);
    }
    QCoreApplication application(argc, argv);
    WindowLookTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "WindowLookTests.moc"
