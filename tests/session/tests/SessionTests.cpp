// One sitting with the real program, on a fresh machine (home, settings and data folders of the test's own): the
// first start copies the library and its tab lists it; in a new window a phone-sized photo dropped on the window
// opens the crop editor, two corners dragged and Apply draw the nine maps from the cropped photo and put them on the
// 3D view's box; on the example, the roughness contrast is raised with a click and "]", the Normal map's tone
// curve bent with a drag, a corner of the Diffuse crop dragged and a dodge stroke painted on the Displacement mask
// (each editor opened from the Material menu in the floating preview window), each taken back and brought again
// with Edit's Undo and Redo shortcuts; Material > New Variant adds a variant, renamed in place on its outline row
// (double click, a name, Return), and View > Save Camera keeps an orbited view; Save As writes a package through the
// save panel; with a new window open, the package's window closes and Open Recent brings the package back with the
// contrast, the curve, the crop, the painted mask and the variants, and a click on the variant's row (the selection
// is not kept in the file) brings its saved camera; exports as
// ".glb" and ".usdz" through the export panel run in the export service, shown in the toolbar, and their files pass
// the glTF validator and the USD reader; the thumbnailer, run as the desktop runs it, draws the flat copy of the
// saved material. Screenshots of each step go to the build tree's screenshot folder; the run at twice the scale is
// also in the dark palette.
//
// With LUMATEX_SESSION_ROLE set, the program is the child that runs the application's main() with the driver.
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Lumatex/Lumatex/Export/ExportPanel.h"
#include "Lumatex/Lumatex/Export/ExportViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/CropView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditorViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/FilterPreview.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/TreeViewController/LibraryViewController.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/PhotoImporter.h"
#include "Lumatex/Lumatex/Workspace/ToolbarProgressView.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Scene/Transform.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "tests/session/tests/SessionSupport.h"

using namespace lumatex;
using namespace lumatex::session;
namespace fs = std::filesystem;

namespace {

void screenshot(QWidget* window, const char* name) {
    QTest::qWait(300);
    surfkit::ui::testing::saveScreenshot(window, QString::fromLatin1(name));
}

void activate(QWidget* window) {
    for (int tries = 0; tries < 100 && QApplication::activeWindow() != window; ++tries) {
        window->raise();
        window->activateWindow();
        QTest::qWait(50);
    }
}

WorkspaceController* workspaceOf(DocumentWindow* window) {
    return dynamic_cast<WorkspaceController*>(window->contentViewController());
}

std::shared_ptr<Document> documentAt(const fs::path& url) {
    DocumentController* controller = DocumentController::shared();
    return controller ? controller->documentForURL(url) : nullptr;
}

// Step 1: the library tab, chosen with a click on its segment, lists the library the first start copied.
bool libraryTabListsTheCopiedLibrary(DocumentWindow* window, std::string& problem) {
    LeftViewController* left = workspaceOf(window)->leftViewController();
    surfkit::ui::SegmentedControl* tabs = left->tabSelector();
    QTest::mouseClick(tabs->segmentButton(1), Qt::LeftButton);
    if (!waitFor([&] { return left->isLibraryTabSelected(); }, 5000)) return problem = "no library tab", false;
    auto* library = dynamic_cast<LibraryViewController*>(left->libraryViewController());
    QStringList top;
    const bool listed = waitFor(
        [&] {
            top.clear();
            for (const auto& row : library->treeControllerObject()->contents())
                top << row->title;
            return top == QStringList{"Fabric", "Metal", "Stone", "Wood"};
        },
        20000);
    if (!listed) return problem = "the library tab lists " + top.join(QLatin1Char(',')).toStdString(), false;
    // Its buttons show images: their texts would not fit the pane.
    for (QToolButton* button : library->view()->findChildren<QToolButton*>())
        if (button->isVisible() && button->icon().isNull())
            return problem = "the library's button " + button->objectName().toStdString() + " shows no image", false;
    screenshot(window, "session-1-library");
    QTest::mouseClick(tabs->segmentButton(0), Qt::LeftButton);
    return true;
}

// A photo of a phone camera's size, 4032 x 3024: a warm check, so that every map has something to show.
QString makePhoto(const fs::path& folder) {
    QImage photo(4032, 3024, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = ((x / 252 + y / 252) % 2) ? qRgb(150, 90, 40) : qRgb(210, 170, 110);
    }
    const QString file = QString::fromStdString((folder / "Photo.png").string());
    return photo.save(file) ? file : QString();
}

// A corner of the crop overlay, 10 points in from its edge, dragged by the offset in four moves.
void dragCorner(QWidget* crop, QPoint corner, QPoint offset) {
    QTest::mousePress(crop, Qt::LeftButton, {}, corner);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(crop, corner + offset * step / 4);
    QTest::mouseRelease(crop, Qt::LeftButton, {}, corner + offset);
}

// Step 2: File > New; the photo dropped on the window; two corners of the crop dragged; Apply; the nine maps drawn
// from the cropped photo and the material in the 3D view. Answers the new document.
std::shared_ptr<Document> importAPhoto(DocumentWindow* window, const fs::path& folder, std::string& problem) {
    const QString photo = makePhoto(folder);
    if (photo.isEmpty()) return problem = "the photo could not be written", nullptr;
    activate(window);
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    DocumentController* controller = DocumentController::shared();
    if (!waitFor([&] { return controller->documents().size() == 2; }, 10000))
        return problem = "Ctrl+N opened no new window", nullptr;
    std::shared_ptr<Document> fresh;
    for (const auto& open : controller->documents())
        if (!open->fileURL()) fresh = open;
    if (!fresh || fresh->windowControllers().empty()) return problem = "the new document has no window", nullptr;
    DocumentWindow* shown = fresh->windowControllers().front();
    shown->resize(1400, 900);
    if (!QTest::qWaitForWindowExposed(shown)) return problem = "the new window did not show", nullptr;
    activate(shown);
    WorkspaceController* workspace = workspaceOf(shown);
    QWidget* pane = workspace->view();
    // What the box's diffuse slot shows before the photo.
    const auto diffuseMap = [&fresh]() -> platform::imaging::BitmapPtr {
        const auto material = boxMaterial(*fresh);
        const auto* map = material ? material->diffuse()->contents().get<platform::imaging::BitmapPtr>() : nullptr;
        return map ? *map : nullptr;
    };
    const platform::imaging::BitmapPtr blank = diffuseMap();
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(photo)});
    const QPoint at = pane->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, {});
    enter.setAccepted(false);
    QApplication::sendEvent(pane, &enter);
    if (!enter.isAccepted()) return problem = "the window refused the photo's drag", nullptr;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    drop.setAccepted(false);
    QApplication::sendEvent(pane, &drop);
    if (!drop.isAccepted()) return problem = "the window refused the photo", nullptr;

    // The photo is decoded off the main thread before the import window opens.
    waitFor([&] { return workspace->photoImporter().importViewController() != nullptr; }, 30000);
    ImportPhotoViewController* import = workspace->photoImporter().importViewController();
    FilterPreviewViewController* container = import ? import->filterPreviewController() : nullptr;
    if (!container) return problem = "no import opened", nullptr;
    if (!waitFor([&] { return container->editorWindow() && container->editController(); }, 20000))
        return problem = "the crop editor did not open", nullptr;
    EditorViewController* editor = container->editController();
    QWidget* editorWindow = editor->view()->window();
    if (!QTest::qWaitForWindowExposed(editorWindow)) return problem = "the crop editor did not show", nullptr;
    CropView* crop = nullptr;
    if (!waitFor(
            [&] {
                crop = editorWindow->findChild<CropView*>();
                return crop && crop->isVisible() && crop->width() > 40;
            },
            20000))
        return problem = "the crop editor shows no corners", nullptr;
    const auto before = crop->curvePoints();
    dragCorner(crop, QPoint(crop->width() - 10, 10), QPoint(-60, 40));
    dragCorner(crop, QPoint(10, crop->height() - 10), QPoint(50, -30));
    if (crop->curvePoints() == before) return problem = "the dragged corners did not move", nullptr;
    screenshot(editorWindow, "session-2-crop");
    QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
    if (!waitFor([&] { return !workspace->photoImporter().importViewController(); }, 20000))
        return problem = "Apply left the import open", nullptr;

    auto* maps = dynamic_cast<FilterViewController*>(workspace->filterViewController());
    if (!maps) return problem = "the new window has no map pane", nullptr;
    if (!waitFor([&] { return maps->imageItems().size() == 9 && allShown(maps); }, 60000))
        return problem = "the nine maps were not drawn", nullptr;
    // The cropped photo is the material's source: smaller than the photo, as the corners moved in.
    const auto source = maps->itemNamed(surfkit::FilterName::diffuse)->imageFilter()->sourceImage();
    if (!source || source->width() >= 4032 || source->height() >= 3024)
        return problem = "the imported photo is not the cropped one", nullptr;
    // The 3D view shows the material: the box's diffuse slot holds the map drawn from the photo.
    if (!waitFor([&] { return diffuseMap() && diffuseMap() != blank; }, 20000))
        return problem = "the 3D view's box does not show the maps", nullptr;
    screenshot(shown, "session-2-imported");
    return fresh;
}

// Whether the Edit menu's item of that command is enabled (a shortcut of a disabled item does nothing).
bool commandEnabled(const char* selector) {
    const QList<QAction*> items = CommandRouter::shared()->actions(QString::fromLatin1(selector));
    return !items.isEmpty() && items.front()->isEnabled();
}

// Step 3: the contrast raised, then Ctrl+Z and Ctrl+Shift+Z on the window.
bool editUndoAndRedo(Document& document, DocumentWindow* window, float& raised, std::string& problem) {
    const auto edited = raiseRoughnessContrast(document, window, problem);
    if (!edited) return false;
    raised = *edited;
    activate(window);
    // The keys go where the user's keys go: to the widget with the focus (the map row, after the click).
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    if (!waitFor([] { return commandEnabled("undo:"); }, 5000)) return problem = "Undo stays disabled", false;
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    if (!waitFor([&] { return roughnessContrast(document).value_or(-1) < raised; }, 5000))
        return problem = std::string("Ctrl+Z left the contrast raised; focus ") +
                         (focus ? focus->metaObject()->className() : "none") +
                         (QApplication::activeWindow() == window ? ", active" : ", not active"),
               false;
    if (!waitFor([] { return commandEnabled("redo:"); }, 5000)) return problem = "Redo stays disabled", false;
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    if (!waitFor([&] { return std::abs(roughnessContrast(document).value_or(0) - raised) < 1e-4f; }, 5000))
        return problem = "Ctrl+Shift+Z did not raise it again", false;
    screenshot(window, "session-3-edited");
    return true;
}

std::optional<std::vector<surfkit::Vector2D>> normalCurve(const Document& document) {
    const auto material = boxMaterial(document);
    const auto setting =
        material ? document.configuration().filterSetting(surfkit::FilterName::normal, material) : std::nullopt;
    if (!setting) return std::nullopt;
    return setting->filterValues.curve;
}

// Ctrl+Z on the focus takes the change back (changed() false), Ctrl+Shift+Z brings it again.
bool undoAndRedo(DocumentWindow* window, const std::function<bool()>& changed, const std::string& what,
                 std::string& problem) {
    activate(window);
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    if (!waitFor([] { return commandEnabled("undo:"); }, 5000)) return problem = "Undo stays disabled", false;
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    if (!waitFor([&] { return !changed(); }, 10000)) return problem = "Ctrl+Z did not take back " + what, false;
    if (!waitFor([] { return commandEnabled("redo:"); }, 5000)) return problem = "Redo stays disabled", false;
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    if (!waitFor(changed, 10000)) return problem = "Ctrl+Shift+Z did not bring back " + what, false;
    return true;
}

// The Normal map's tone curve: its middle point dragged up in the curve view under the map; undone and redone.
bool bendNormalCurve(Document& document, DocumentWindow* window, std::string& problem) {
    auto* maps = dynamic_cast<FilterViewController*>(workspaceOf(window)->filterViewController());
    ImageItem* normal = maps->itemNamed(surfkit::FilterName::normal);
    QWidget* curve = normal ? normal->curveView() : nullptr;
    if (!curve || !curve->isVisible()) return problem = "the Normal map shows no tone curve", false;
    const auto before = normalCurve(document);
    // The curve's area lies 10 px inside the view, y growing upward; the middle point sits at its centre.
    const auto at = [curve](double x, double y) {
        return QPoint(int(std::lround(10 + (curve->width() - 20) * x)),
                      int(std::lround(curve->height() - 10 - (curve->height() - 20) * y)));
    };
    QTest::mousePress(curve, Qt::LeftButton, {}, at(0.5, 0.5));
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(curve, at(0.5, 0.5 + 0.05 * step));
    QTest::mouseRelease(curve, Qt::LeftButton, {}, at(0.5, 0.7));
    const auto bent = [&] {
        const auto now = normalCurve(document);
        return now && now != before && now->size() == 3 && std::stod((*now)[1].y) > 0.6;
    };
    if (!waitFor(bent, 10000)) return problem = "the Normal curve was not bent and stored", false;
    screenshot(window, "session-3-curve");
    return undoAndRedo(window, bent, "the curve", problem);
}

std::vector<std::string> variantNames(const Document& document) {
    std::vector<std::string> names;
    for (const auto& variant : document.configuration().variants(document.configuration().selection))
        names.push_back(variant.name);
    return names;
}

FilterViewController* mapsOf(DocumentWindow* window) {
    return dynamic_cast<FilterViewController*>(workspaceOf(window)->filterViewController());
}

// A click on the map's item selects it. The late render of a map just redone selects that map when it reports
// (storing a setting selects its map), so the click is made again, as a user would, until the selection stays.
bool selectMap(FilterViewController* maps, surfkit::FilterName name, std::string& problem) {
    ImageItem* item = maps->itemNamed(name);
    if (!item) return problem = "no map item " + surfkit::rawValue(name), false;
    for (int tries = 0; tries < 10; ++tries) {
        maps->collectionView()->ensureWidgetVisible(item->view());
        QTest::mouseClick(item->view(), Qt::LeftButton, {}, QPoint(2, 2));
        if (!waitFor([&] { return maps->selectedImageItem() == item; }, 5000)) break;
        if (!waitFor([&] { return maps->selectedImageItem() != item; }, 1000)) return true;
    }
    return problem = "a click did not select " + surfkit::rawValue(name), false;
}

// Clicks the item of that command in the window's menu of that title.
bool chooseCommand(DocumentWindow* window, const QString& menuTitle, const char* selector, std::string& problem) {
    activate(window);
    QMenu* menu = testing::openMenu(window, menuTitle);
    if (!menu) return problem = "the " + menuTitle.toStdString() + " menu did not open", false;
    const QList<QAction*> routed = CommandRouter::shared()->actions(QString::fromLatin1(selector));
    for (QAction* item : menu->actions())
        if (routed.contains(item)) {
            if (!item->isEnabled()) break;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            return true;
        }
    menu->close();
    return problem = menuTitle.toStdString() + " has no enabled " + selector, false;
}

// The editor the floating preview window opened for the item, once it shows its edit view of that kind.
template <typename View>
View* editorFor(FilterViewController* maps, surfkit::FilterName name, FilterPreviewViewController*& preview) {
    View* view = nullptr;
    waitFor(
        [&] {
            preview = maps->previewFor(maps->itemNamed(name));
            view = preview ? qobject_cast<View*>(preview->editView()) : nullptr;
            return view && view->isVisible() && view->width() > 40 && preview->editController();
        },
        20000);
    return view;
}

std::optional<std::vector<surfkit::Vector2D>> storedCrop(const Document& document) {
    const auto material = boxMaterial(document);
    const auto config = material ? document.configuration().filterConfig(material) : std::nullopt;
    return config ? config->crop : std::nullopt;
}

// The Diffuse map's crop: the map clicked, Material > Edit Crop, its top right corner dragged inwards in the
// floating window's editor, Apply; undone and redone. Answers the stored crop.
std::optional<std::vector<surfkit::Vector2D>> cropTheDiffuseMap(Document& document, DocumentWindow* window,
                                                                std::string& problem) {
    FilterViewController* maps = mapsOf(window);
    if (!selectMap(maps, surfkit::FilterName::diffuse, problem)) return std::nullopt;
    const auto before = storedCrop(document);
    if (!chooseCommand(window, QStringLiteral("Material"), "editItemAction:", problem)) return std::nullopt;
    FilterPreviewViewController* preview = nullptr;
    CropView* crop = editorFor<CropView>(maps, surfkit::FilterName::diffuse, preview);
    if (!crop) return problem = "Edit Crop opened no crop editor", std::nullopt;
    std::size_t topRight = 0;
    for (std::size_t i = 1; i < crop->curvePoints().size(); ++i) {
        const QPointF p = crop->cornerPosition(i), best = crop->cornerPosition(topRight);
        if (p.x() + p.y() > best.x() + best.y()) topRight = i;
    }
    const QPoint handle = crop->toQt(crop->cornerPosition(topRight)).toPoint();
    dragCorner(crop, handle, (crop->rect().center() - handle) * 2 / 5);
    screenshot(crop->window(), "session-3-diffuse-crop");
    QTest::mouseClick(preview->editController()->applyButton(), Qt::LeftButton);
    if (!waitFor([&] { return storedCrop(document) && storedCrop(document) != before; }, 10000))
        return problem = "Apply stored no new crop", std::nullopt;
    const auto cropped = storedCrop(document);
    if (!undoAndRedo(
            window, [&] { return storedCrop(document) == cropped; }, "the crop", problem))
        return std::nullopt;
    return cropped;
}

// The Displacement map's mask as its filter holds it: the grey along the middle rows and along the top rows.
std::optional<std::pair<double, double>> displacementMask(FilterViewController* maps) {
    ImageItem* item = maps->itemNamed(surfkit::FilterName::displacement);
    const auto filter = item ? item->imageFilter() : nullptr;
    const auto mask = filter && filter->useMask() ? filter->imageFilterMask() : nullptr;
    const auto bitmap = mask ? mask->cgImage() : nullptr;
    if (!bitmap) return std::nullopt;
    return std::pair(surfkit::ui::testing::meanGrey(bitmap, 0.45, 0.55, 0.3, 0.7),
                     surfkit::ui::testing::meanGrey(bitmap, 0.0, 0.1, 0.3, 0.7));
}

// Dodge lifts the neutral grey of the mask along the stroke; above it, out of the brush's reach, it stays.
bool painted(const std::optional<std::pair<double, double>>& grey) {
    return grey && grey->first > 128 + 16 && std::abs(grey->second - 128) < 2;
}

// A mask painted on Displacement: the map clicked, its edit command in the Material menu, one dodge stroke across
// the middle of the floating window's canvas, Apply; undone and redone. Answers the painted greys.
std::optional<std::pair<double, double>> paintTheDisplacementMask(DocumentWindow* window, std::string& problem) {
    FilterViewController* maps = mapsOf(window);
    if (!selectMap(maps, surfkit::FilterName::displacement, problem)) return std::nullopt;
    const auto before = displacementMask(maps);
    if (painted(before)) return problem = "the Displacement mask was painted before", std::nullopt;
    if (!chooseCommand(window, QStringLiteral("Material"), "editItemAction:", problem)) return std::nullopt;
    FilterPreviewViewController* preview = nullptr;
    MaskCanvasView* canvas = editorFor<MaskCanvasView>(maps, surfkit::FilterName::displacement, preview);
    if (!canvas) return problem = "the Displacement map opened no mask editor", std::nullopt;
    const int y = canvas->height() / 2;
    const QPoint start(canvas->width() / 5, y), end(canvas->width() * 4 / 5, y);
    QTest::mousePress(canvas, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 20; ++step)
        QTest::mouseMove(canvas, start + (end - start) * step / 20);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, end);
    screenshot(canvas->window(), "session-3-displacement-mask");
    QTest::mouseClick(preview->editController()->applyButton(), Qt::LeftButton);
    if (!waitFor([&] { return !preview->editView() && painted(displacementMask(maps)); }, 10000))
        return problem = "the stroke left no painted mask", std::nullopt;
    const auto greys = displacementMask(maps);
    if (!undoAndRedo(
            window, [&] { return painted(displacementMask(maps)); }, "the painted mask", problem))
        return std::nullopt;
    return greys;
}

// The 3D view orbited by a drag, then View > Save Camera. Answers the stored camera.
std::optional<platform::scene::Transform> saveTheCamera(Document& document, DocumentWindow* window,
                                                        std::string& problem) {
    auto* pane = dynamic_cast<SceneViewController*>(workspaceOf(window)->sceneViewController());
    SelectionSceneView* view = pane ? pane->sceneView() : nullptr;
    if (!view || !view->pointOfView()) return problem = "the window has no 3D view", std::nullopt;
    const QPoint centre = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, {}, centre);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(view, centre + QPoint(30 * step, 12 * step));
    QTest::mouseRelease(view, Qt::LeftButton, {}, centre + QPoint(120, 48));
    const auto orbited = view->pointOfView()->transform();
    if (!chooseCommand(window, QStringLiteral("View"), "saveCamera:", problem)) return std::nullopt;
    const std::string text = platform::scene::transformString(orbited);
    const auto stored = [&] {
        const auto setting = document.configuration().currentSetting();
        const auto property =
            setting ? setting->property(surfkit::PBRConfigurationSetting::SettingKey::cameraTransform) : std::nullopt;
        return property && property->stringValue == text;
    };
    if (!waitFor(stored, 5000)) return problem = "Save Camera stored another camera", std::nullopt;
    return orbited;
}

bool nearlyEqual(const platform::scene::Transform& a, const platform::scene::Transform& b) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (std::abs(a.at(row, column) - b.at(row, column)) > 1e-4) return false;
    return true;
}

// Material > New Variant by clicks.
bool addAVariant(Document& document, DocumentWindow* window, std::string& problem) {
    activate(window);
    const std::size_t before = variantNames(document).size();
    QMenu* material = testing::openMenu(window, QStringLiteral("Material"));
    if (!material) return problem = "the Material menu did not open", false;
    QAction* item = nullptr;
    for (QAction* each : material->actions())
        if (each->text() == QStringLiteral("New Variant")) item = each;
    if (!item || !item->isEnabled()) return problem = "Material has no enabled New Variant", false;
    QTest::mouseClick(material, Qt::LeftButton, {}, material->actionGeometry(item).center());
    if (!waitFor([&] { return variantNames(document).size() == before + 1; }, 5000))
        return problem = "New Variant added none", false;
    // New Variant registers no undo (the variant editor's changes do): the variant stays for the save.
    screenshot(window, "session-3-variant");
    return true;
}

// The outline's row of that selection, scrolled to and clicked; answers the outline and the row's centre.
QTreeView* clickOutlineRow(Document& document, DocumentWindow* window, const surfkit::ConfigurationSelection& selection,
                           std::string& problem, QPoint* centre = nullptr) {
    auto* outline = dynamic_cast<ProjectViewController*>(workspaceOf(window)->nodeViewController());
    auto* tree = outline ? qobject_cast<QTreeView*>(outline->outlineView()) : nullptr;
    if (!tree) return problem = "the window has no outline", nullptr;
    const auto path = outline->indexPath(selection);
    QModelIndex row;
    if (!path || !waitFor(
                     [&] {
                         row = outline->treeControllerObject()->model()->indexAt(*path);
                         return row.isValid() && tree->visualRect(row).height() > 0;
                     },
                     5000))
        return problem = "the outline shows no row of the variant", nullptr;
    (void)document;
    tree->scrollTo(row);
    const QPoint at = tree->visualRect(row).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    if (centre) *centre = at;
    return tree;
}

// The selected variant's row in the outline: double-clicked, a new name typed, Return.
bool renameTheVariant(Document& document, DocumentWindow* window, const std::string& name, std::string& problem) {
    QPoint at;
    QTreeView* tree = clickOutlineRow(document, window, document.configuration().selection, problem, &at);
    if (!tree) return false;
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QLineEdit* field = nullptr;
    if (!waitFor(
            [&] {
                field = tree->viewport()->findChild<QLineEdit*>();
                return field && field->isVisible() && field->hasFocus();
            },
            5000))
        return problem = "a double click on the variant's row opened no name field", false;
    field->selectAll();
    QTest::keyClicks(field, QString::fromStdString(name));
    QTest::keyClick(field, Qt::Key_Return);
    const auto renamed = [&] {
        const auto names = variantNames(document);
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (!waitFor(renamed, 5000)) {
        std::string listed;
        for (const auto& each : variantNames(document))
            listed += " \"" + each + "\"";
        return problem = "the variant was not renamed; variants:" + listed, false;
    }
    screenshot(window, "session-3-variant-renamed");
    return true;
}

// Step 4: Save As a package through the save panel; a new window; the package's window closed; Open Recent.
std::shared_ptr<Document> saveCloseAndReopen(const std::shared_ptr<Document>& document, DocumentWindow* window,
                                             const fs::path& package, std::string& problem) {
    activate(window);
    testing::answerFileDialogLater(QStringLiteral("SavePanel"), QString::fromStdString(package.string()));
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    if (!waitFor([&] { return document->fileURL() == package && !document->isDocumentEdited(); }, 30000))
        return problem = "Save As did not write the package", nullptr;
    const std::size_t open = DocumentController::shared()->documents().size();
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    if (!waitFor([open] { return DocumentController::shared()->documents().size() == open + 1; }, 10000))
        return problem = "Ctrl+N opened no new window", nullptr;
    // The new window takes the focus when it is first shown, which may come after the next key on a busy machine:
    // wait for that before the first window is brought back for Ctrl+W.
    for (const auto& each : DocumentController::shared()->documents())
        if (each != document && !each->windowControllers().empty())
            waitFor([w = each->windowControllers().front()] { return QApplication::activeWindow() == w; }, 5000);
    activate(window);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    if (!waitFor([&] { return !documentAt(package); }, 10000)) return problem = "Ctrl+W left the package open", nullptr;
    DocumentWindow* untitled = DocumentController::shared()->documents().front()->windowControllers().front();
    activate(untitled);
    // File, then Open Recent (which lists the recent documents as it opens), then the package's item: clicks.
    QMenuBar* bar = untitled->menuBar();
    QAction* file = nullptr;
    for (QAction* item : bar->actions())
        if (item->menu() && item->menu()->title() == QStringLiteral("File")) file = item;
    if (!file) return problem = "the window has no File menu", nullptr;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
    QMenu* fileMenu = file->menu();
    if (!waitFor([&] { return fileMenu->isVisible(); }, 5000)) return problem = "File did not open", nullptr;
    QAction* openRecent = nullptr;
    for (QAction* item : fileMenu->actions())
        if (item->menu() && item->menu()->title() == QStringLiteral("Open Recent")) openRecent = item;
    if (!openRecent) return problem = "File has no Open Recent", nullptr;
    QTest::mouseClick(fileMenu, Qt::LeftButton, {}, fileMenu->actionGeometry(openRecent).center());
    QMenu* recentMenu = openRecent->menu();
    if (!waitFor([&] { return recentMenu->isVisible(); }, 5000)) return problem = "Open Recent did not open", nullptr;
    QAction* recent = nullptr;
    for (QAction* item : recentMenu->actions())
        if (item->data().toString() == QString::fromStdString(package.string())) recent = item;
    if (!recent) return problem = "Open Recent does not list the package", nullptr;
    screenshot(recentMenu, "session-4-open-recent");
    QTest::mouseClick(recentMenu, Qt::LeftButton, {}, recentMenu->actionGeometry(recent).center());
    if (!waitFor([&] { return documentAt(package) != nullptr; }, 20000))
        return problem = "Open Recent did not open the package", nullptr;
    return documentAt(package);
}

// Step 5: the export panel for the format, the file named by keys and confirmed; the job runs in the export service
// and the toolbar's progress item shows it, until it ends with the file's size.
bool exportThroughThePanel(DocumentWindow* window, const std::string& format, surfkit::PBRDocumentFileType type,
                           const fs::path& destination, std::string& problem) {
    WorkspaceController* workspace = workspaceOf(window);
    auto* exports = dynamic_cast<ExportViewController*>(workspace->exportViewController());
    if (!exports) return problem = "the window has no exports", false;
    const std::size_t jobs = exports->exportStateItems.size();
    activate(window);
    workspace->showExportPanel(format);
    auto* panel = window->findChild<QFileDialog*>(QStringLiteral("ExportPanel"));
    if (!panel || !waitFor([&] { return panel->isVisible(); }, 10000))
        return problem = "no export panel for " + format, false;
    panel->setDirectory(QString::fromStdString(destination.parent_path().string()));
    // The file type chosen with Down in its pop-up, as the keyboard does.
    auto* accessory = panel->findChild<ExportAccessoryViewController*>();
    if (!accessory) return problem = "the export panel has no file types", false;
    accessory->fileTypePopup->setFocus();
    for (int step = 0; step < accessory->fileTypePopup->count() && accessory->selectedFileType() != type; ++step)
        QTest::keyClick(accessory->fileTypePopup, Qt::Key_Down);
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name || !name->text().endsWith(QString::fromStdString("." + format)))
        return problem = "the export panel does not propose a ." + format + " name", false;
    screenshot(panel, ("session-5-export-" + format).c_str());
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QString::fromStdString(destination.filename().string()));
    QTest::keyClick(name, Qt::Key_Return);
    if (!waitFor([&] { return exports->exportStateItems.size() == jobs + 1; }, 10000))
        return problem = "the ." + format + " export started no job", false;
    // The newest job is listed first.
    const ExportStateItem& job = exports->exportStateItems.front();
    if (job.url != destination) return problem = "the job writes " + job.url.string(), false;
    if (job.connection.expired()) return problem = "the ." + format + " job is not in the export service", false;
    auto* progress = window->findChild<ToolbarProgressView*>();
    // The toolbar's progress item shows the export list (its indicator spins while the job runs).
    if (!progress || !waitFor([&] { return progress->button()->isVisible(); }, 5000))
        return problem = "the toolbar does not show the export", false;
    if (!waitFor([&] { return exports->exportStateItems.front().exportState == ExportState::finished; }, 60000))
        return problem = "the ." + format + " export did not finish", false;
    if (exports->exportStateItems.front().info != surfkit::sizeString(destination))
        return problem = "the ." + format + " job does not end with the file's size", false;
    return true;
}

void runSession() {
    if (!waitFor([] { return onlyDocument() != nullptr; }, 20000)) return endChild(1, "the example did not open");
    const auto document = onlyDocument();
    DocumentWindow* window = document->windowControllers().front();
    window->resize(1400, 900);
    if (!QTest::qWaitForWindowExposed(window)) return endChild(1, "the window did not show");
    std::string problem;
    if (!libraryTabListsTheCopiedLibrary(window, problem)) return endChild(1, problem);
    const fs::path folder = qEnvironmentVariable("LUMATEX_SESSION_FOLDER").toStdString();
    if (!importAPhoto(window, folder, problem)) return endChild(1, problem);
    float raised = 0;
    if (!editUndoAndRedo(*document, window, raised, problem)) return endChild(1, problem);
    if (!bendNormalCurve(*document, window, problem)) return endChild(1, problem);
    const auto crop = cropTheDiffuseMap(*document, window, problem);
    if (!crop) return endChild(1, problem);
    const auto mask = paintTheDisplacementMask(window, problem);
    if (!mask) return endChild(1, problem);
    if (!addAVariant(*document, window, problem)) return endChild(1, problem);
    if (!renameTheVariant(*document, window, "Weathered", problem)) return endChild(1, problem);
    const auto camera = saveTheCamera(*document, window, problem);
    if (!camera) return endChild(1, problem);
    const auto curve = normalCurve(*document);
    const auto variants = variantNames(*document);
    const auto savedSelection = document->configuration().selection;
    const auto reopened = saveCloseAndReopen(document, window, folder / "Saved.pbrp", problem);
    if (!reopened) return endChild(1, problem);
    if (!waitFor([&] { return roughnessContrast(*reopened).has_value(); }, 20000))
        return endChild(1, "the reopened package has no roughness setting");
    if (std::abs(*roughnessContrast(*reopened) - raised) > 1e-4f)
        return endChild(1, "the reopened package lost the raised contrast");
    if (normalCurve(*reopened) != curve) return endChild(1, "the reopened package lost the bent Normal curve");
    if (variantNames(*reopened) != variants) return endChild(1, "the reopened package lost the new variant");
    if (storedCrop(*reopened) != crop) return endChild(1, "the reopened package lost the Diffuse crop");
    DocumentWindow* shown = reopened->windowControllers().front();
    shown->resize(1400, 900);
    if (!QTest::qWaitForWindowExposed(shown)) return endChild(1, "the reopened window did not show");
    // The window looks from the saved camera once its opening move has ended, and stays there.
    auto* scene = dynamic_cast<SceneViewController*>(workspaceOf(shown)->sceneViewController());
    SelectionSceneView* view = scene ? scene->sceneView() : nullptr;
    const auto looksFromTheSavedCamera = [&] {
        const auto pov = view ? view->pointOfView() : nullptr;
        return pov && nearlyEqual(pov->transform(), *camera);
    };
    // The selection is not kept in the file: the material opens as itself, and its variant, chosen by a click on
    // its row, brings the camera saved with it.
    if (!clickOutlineRow(*reopened, shown, savedSelection, problem)) return endChild(1, problem);
    if (!waitFor([&] { return reopened->configuration().selection == savedSelection; }, 10000))
        return endChild(1, "a click on the variant's row did not select it");
    if (!waitFor(looksFromTheSavedCamera, 20000)) {
        const auto setting = reopened->configuration().currentSetting();
        const auto property =
            setting ? setting->property(surfkit::PBRConfigurationSetting::SettingKey::cameraTransform) : std::nullopt;
        return endChild(1, "the reopened variant shows another camera: stored " +
                               (property ? property->stringValue : std::string("none")) + ", saved " +
                               platform::scene::transformString(*camera) + ", shown " +
                               (view && view->pointOfView()
                                    ? platform::scene::transformString(view->pointOfView()->transform())
                                    : std::string("none")));
    }
    FilterViewController* reopenedMaps = mapsOf(shown);
    if (!waitFor([&] { return reopenedMaps->imageItems().size() == 9 && allShown(reopenedMaps); }, 60000))
        return endChild(1, "the reopened window drew no maps");
    const auto reopenedMask = displacementMask(reopenedMaps);
    if (!reopenedMask || std::abs(reopenedMask->first - mask->first) > 1 ||
        std::abs(reopenedMask->second - mask->second) > 1)
        return endChild(1, "the reopened package lost the painted Displacement mask");
    QTest::qWait(1000);
    if (!looksFromTheSavedCamera()) return endChild(1, "the reopened window left the saved camera");
    screenshot(shown, "session-4-reopened");
    if (!exportThroughThePanel(shown, "glb", surfkit::PBRDocumentFileType::glTFBinary, folder / "Saved.glb", problem) ||
        !exportThroughThePanel(shown, "usdz", surfkit::PBRDocumentFileType::usdz, folder / "Saved.usdz", problem))
        return endChild(1, problem);
    // The flat twin of the saved material, for the thumbnailer.
    reopened->save(folder / "Saved.pbr", surfkit::PBRDocument::PBRDocumentType,
                   platform::foundation::Document::SaveOperation::saveTo);
    report("saved " + std::to_string(raised));
    endChild(0);
}

void startDriver() {
    QTimer::singleShot(0, [] {
        if (qEnvironmentVariableIsSet("LUMATEX_SESSION_DARK"))
            QApplication::setPalette(surfkit::ui::testing::darkPalette());
        try {
            runSession();
        } catch (const std::exception& error) {
            endChild(1, error.what());
        }
    });
}

} // namespace

class SessionTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(fs::exists(example() / "Example.pbr"), "the build makes the example"); }

    void oneSittingFromTheFirstStartToTheThumbnail() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString file = copyOfExample(root);
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("LUMATEX_SESSION_FOLDER"), root.path());
        // The run at twice the scale is also the run in the dark palette.
        if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2"))
            extra.insert(QStringLiteral("LUMATEX_SESSION_DARK"), QStringLiteral("1"));
        Child session(root.path(), QStringLiteral("session"), {file}, extra);
        QVERIFY(session.process().waitForFinished(240000));
        QCOMPARE(session.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(session.process().exitCode(), 0);
        QVERIFY(!session.reported().isEmpty());

        // Step 5's files, read by readers we did not write.
        const std::string glb = root.filePath(QStringLiteral("Saved.glb")).toStdString();
        const std::string usdz = root.filePath(QStringLiteral("Saved.usdz")).toStdString();
        QCOMPARE(std::system(("node '" LUMATEX_SOURCE_DIR "/tests/gltf-validator/validate.js' '" + glb + "'").c_str()),
                 0);
        QCOMPARE(std::system(("node '" LUMATEX_SOURCE_DIR "/tests/usd-reader/read.js' '" + usdz + "'").c_str()), 0);

        // Step 6: the thumbnailer as the desktop runs it, on the flat twin.
        const QString twin = root.path() + QStringLiteral("/Saved.pbr");
        const QString picture = root.path() + QStringLiteral("/thumbnail.png");
        QProcess thumbnailer;
        thumbnailer.start(QStringLiteral(LUMATEX_BINARY_DIR "/bin/lumatex-thumbnailer"),
                          {QStringLiteral("-s"), QStringLiteral("256"), twin, picture});
        QVERIFY(thumbnailer.waitForFinished(120000));
        QCOMPARE(thumbnailer.exitCode(), 0);
        const QImage thumbnail(picture);
        QCOMPARE(thumbnail.size(), QSize(256, 256));
        // The material's picture, not one colour.
        const QRgb corner = thumbnail.pixel(0, 0);
        bool varied = false;
        for (int y = 0; y < 256 && !varied; y += 8)
            for (int x = 0; x < 256 && !varied; x += 8)
                varied = thumbnail.pixel(x, y) != corner;
        QVERIFY(varied);
        QVERIFY(
            thumbnail.save(qEnvironmentVariable("LUMATEX_SCREENSHOTS") + QStringLiteral("/session-6-thumbnail.png")));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kRoleKey)) {
        qAddPreRoutine(startDriver);
        return lumatexMain(argc, argv);
    }
    QApplication application(argc, argv);
    SessionTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "SessionTests.moc"
