// The map collection and its items' controls, keys and menus, on the example document read into memory: the stored
// item order, reordering by drag and foreign drags, selection during an edit, Copy; the contrast cut to hundredths,
// the method pop-up, the alternate flag, the curve's point bounds, drops on the wells; the key table; the item menu,
// its validation and the removal of masks and sources; a removed stored default; heights, highlight and locking.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/ImageView.h"
#include "Lumatex/Lumatex/FilterViewController/tests/ImageItemFixture.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"
#include "SurfkitUI/Controls/Alert.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/ImageDrop.h"

using namespace lumatex;
using surfkit::FilterName;
namespace fs = std::filesystem;

namespace {

// A preview with an edit overlay open, or none.
struct EditingPreview : FilterPreviewViewController {
    // Borrowed from the test. Setting it makes the preview count as being edited; null means that
    // no edit is open.
    EditView* overlay = nullptr;
    EditView* editView() const override { return overlay; }
    ImageFilterViewController* currentViewController() const override { return nullptr; }
};

// Reads the names from the view, so they come in the order shown. An item without a map
// contributes an empty string and thus keeps its place in the comparison.
std::vector<std::string> shownOrder(const FilterViewController& maps) {
    std::vector<std::string> names;
    for (ImageItem* item : maps.collectionView()->items())
        names.push_back(item->userInterfaceIdentifier());
    return names;
}

// Writes a separator as "-", so that comparing lists also catches a superfluous or missing one. A
// submenu counts as a single title and is not opened.
QStringList titles(const QMenu* menu) {
    QStringList list;
    for (const QAction* action : menu->actions())
        list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

// Searches depth first for the action whose object name is the selector, going into submenus, and
// returns the first match or null.
QAction* entry(QMenu* menu, const QString& selector) {
    for (QAction* action : menu->actions()) {
        if (action->objectName() == selector) return action;
        if (action->menu())
            if (QAction* inner = entry(action->menu(), selector)) return inner;
    }
    return nullptr;
}

// Creates the missing folders and a file of one character. The stream is a temporary and closes at
// the end of the statement, so the file is complete on return.
void writeFile(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

} // namespace

// Each test gets a new document and a collection that already has its material. As
// makeCollection() switches the start of the filters off, the tests read the items' state directly
// without waiting for renders.
class MapCollectionTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testing::installMainQueue(); }

    void init() {
        // A drag test or an order test leaves its order in the user defaults, and the next
        // collection would come up with it; so it is removed before makeCollection().
        platform::foundation::UserDefaults::standard().removeObject(FilterViewController::filterOrderKey);
        document_ = std::make_shared<surfkit::PBRDocument>();
        document_->readContents(fs::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr",
                                surfkit::PBRDocument::PBRDocumentType);
        document_->setFilterSet(std::make_shared<surfkit::FilterSet>(document_, document_, nullptr));
        // A material of the example's selected material's name, as the 3D view's "Box" has it.
        const auto selected = document_->configuration().selectedMaterialConfig();
        // Without a selected material there is no name to give. A failure in init() makes Qt Test
        // skip the test function itself.
        QVERIFY(selected);
        material_ = platform::scene::Material::make();
        material_->setName(selected->name);
        makeCollection();
    }
    void cleanup() {
        maps_.reset();
        document_.reset();
    }

    // --- The collection ------------------------------------------------------------------------------------------

    void theStoredOrderIsUsedWhenItHoldsNineKeys_data() {
        // The rows show that the count decides whether a stored list is used at all, and that the
        // single keys are looked up afterwards: a wrong count falls back to the default order, a
        // wrong key only leaves its own place empty.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("shown");
        const QStringList defaults{"Diffuse",      "Normal", "Metallic",    "Roughness",     "Ambient Occlusion",
                                   "Displacement", "Coat",   "Coat Normal", "Coat Roughness"};
        const QStringList nine{"coat", "diffuse", "normal",     "roughness",    "metallic",
                               "disp", "ao",      "coatNormal", "coatRoughness"};
        const QStringList nineShown{"Coat",         "Diffuse",           "Normal",      "Roughness",     "Metallic",
                                    "Displacement", "Ambient Occlusion", "Coat Normal", "Coat Roughness"};
        QTest::newRow("nine keys reordered") << nine << nineShown;
        QStringList albedo = nine;
        // Index 1 holds "diffuse", so the expected order stays the same if "albedo" is accepted as
        // another key for that map.
        albedo[1] = QStringLiteral("albedo");
        QTest::newRow("albedo names the diffuse map") << albedo << nineShown;
        // mid(1) drops "coat" and leaves eight keys; the next row adds a second "coat" and has
        // ten. Both lists hold valid keys and are still ignored as a whole.
        QTest::newRow("eight keys") << nine.mid(1) << defaults;
        QTest::newRow("ten keys") << (nine + QStringList{"coat"}) << defaults;
        // Nine entries pass the count, but "Normal" is a shown name and "normal" is the key, so
        // not one entry finds a map and nine empty items result.
        QTest::newRow("map names rather than keys") << nineShown << QStringList{"", "", "", "", "", "", "", "", ""};
        QStringList unknown = nine;
        unknown[0] = QStringLiteral("glow");
        QStringList unknownShown = nineShown;
        unknownShown[0] = QString();
        QTest::newRow("an unknown key") << unknown << unknownShown;
    }
    void theStoredOrderIsUsedWhenItHoldsNineKeys() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, shown);
        std::vector<std::string> keys, expected;
        for (const QString& key : stored)
            keys.push_back(key.toStdString());
        for (const QString& name : shown)
            expected.push_back(name.toStdString());
        // The collection from init() was built before this list was stored, so a second one is
        // built to take it up.
        platform::foundation::UserDefaults::standard().setStringArray(FilterViewController::filterOrderKey, keys);
        makeCollection();
        QCOMPARE(shownOrder(*maps_), expected);
        // An item whose key names no map stays unbound and shows nothing.
        for (ImageItem* item : maps_->collectionView()->items())
            QCOMPARE(bool(item->imageFilter()), !item->userInterfaceIdentifier().empty());
        // imageItems() does not follow the order shown: diffuse stays first in it even where the
        // view begins with another map.
        QCOMPARE(maps_->imageItems().front(), maps_->itemNamed(FilterName::diffuse));
    }

    void draggingTheThirdMapToTheFrontStoresTheOrderAndForeignDragsAreRefused() {
        ItemCollectionView* collection = maps_->collectionView();
        QWidget* viewport = collection->viewport();
        // Drag events are sent to the viewport, so the point inside the first item is converted to
        // the viewport's coordinates.
        const QPoint first = collection->itemAt(0)->view()->mapTo(viewport, QPoint(5, 5));

        // A drag from another program: not taken, nothing moves, nothing is stored.
        auto* foreign = new QMimeData;
        foreign->setText(QStringLiteral("Hallo"));
        // The event does not take ownership of the mime data. The test deletes it after the last
        // event that refers to it.
        QDragEnterEvent enterForeign(first, Qt::CopyAction | Qt::MoveAction, foreign, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enterForeign);
        QVERIFY(!enterForeign.isAccepted());
        // A real drag would not drop after a refused enter; the drop is sent all the same, to see
        // that it is refused on its own account.
        QDropEvent dropForeign(QPointF(first), Qt::CopyAction | Qt::MoveAction, foreign, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &dropForeign);
        QVERIFY(!dropForeign.isAccepted());
        const std::vector<std::string> defaults = shownOrder(*maps_);
        QCOMPARE(defaults.front(), std::string("Diffuse"));
        QVERIFY(!platform::foundation::UserDefaults::standard().stringArray(FilterViewController::filterOrderKey));
        delete foreign;

        // The collection's own drag of its third item, dropped on the first place.
        auto* own = new QMimeData;
        // The data carries the dragged item's index as text, counted from zero: "2" is the third
        // item. It matches the index given to draggingSessionWillBegin().
        own->setData(QString::fromLatin1(ItemCollectionView::dragMimeType), "2");
        // The events are put between the begin and the end of a session, in the sequence a drag
        // started in the collection has.
        collection->draggingSessionWillBegin(2);
        QDragEnterEvent enter(first, Qt::MoveAction, own, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(first), Qt::MoveAction, own, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &drop);
        QVERIFY(drop.isAccepted());
        collection->draggingSessionEnded();
        delete own;
        std::vector<std::string> expected = defaults;
        // Moves one element to the front and shifts the two before it: Diffuse, Normal, Metallic
        // becomes Metallic, Diffuse, Normal, and the rest stays in place.
        std::rotate(expected.begin(), expected.begin() + 2, expected.begin() + 3);
        QCOMPARE(shownOrder(*maps_), expected);
        // Stored as the filters' map keys.
        std::vector<std::string> keys;
        // Map keys and shown names differ, "metallic" against "Metallic". Keys are what a new
        // collection can read back from the defaults.
        for (ImageItem* item : maps_->collectionView()->items())
            keys.push_back(item->imageFilter()->mapName());
        QCOMPARE(keys[0], std::string("metallic"));
        QCOMPARE(platform::foundation::UserDefaults::standard().stringArray(FilterViewController::filterOrderKey),
                 std::optional(keys));
    }

    // Tries the three ways to another selection while the selected map is edited: a click, an
    // arrow key and a direct request. Each is refused with one beep, hence the count of three.
    void duringAnEditTheSelectionAndDragsAreRefusedWithABeep() {
        ItemCollectionView* collection = maps_->collectionView();
        QTest::mouseClick(collection->itemAt(1)->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(collection->selectedIndex(), 1);
        EditingPreview preview;
        EditView overlay;
        preview.overlay = &overlay;
        collection->itemAt(1)->setPreviewController(&preview);
        // The beep counter covers the whole run, so the test compares with its value at this
        // point.
        const int beeps = surfkit::ui::testing::beepCount();
        QTest::mouseClick(collection->itemAt(3)->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QTest::keyClick(collection, Qt::Key_Right);
        collection->requestSelection(-1);
        QCOMPARE(collection->selectedIndex(), 1);
        QCOMPARE(surfkit::ui::testing::beepCount(), beeps + 3);
        QVERIFY(!maps_->canDragItems());
        QVERIFY(maps_->isEditingSelectedItem());
        collection->itemAt(1)->setPreviewController(nullptr);
        // The refusal ends with the preview's overlay: after the preview is detached, the same
        // kind of request is granted.
        QVERIFY(collection->requestSelection(3));
        QCOMPARE(maps_->selectedImageItem(), collection->itemAt(3));
    }

    void copyReadsCopyFilterSettingAndReachesTheSelectedItem() {
        ItemCollectionView* collection = maps_->collectionView();
        showActive();
        QTest::mouseClick(collection->itemAt(2)->view(), Qt::LeftButton, {}, QPoint(2, 2));
        collection->setFocus();
        QTRY_VERIFY(collection->hasFocus());
        // The action gets its command through the selector, not through its title.
        // validateMenuItem() then changes the title to name what would be copied.
        QAction copy(QStringLiteral("Copy"));
        surfkit::ui::menuItem::setSelector(&copy, QStringLiteral("copy:"));
        QVERIFY(maps_->respondsToCommand(QStringLiteral("copy:")));
        QVERIFY(maps_->validateMenuItem(&copy));
        QCOMPARE(copy.text(), QStringLiteral("Copy Filter Setting"));
        // Emptied first, so that text found afterwards can only come from the command.
        QApplication::clipboard()->clear();
        maps_->performCommand(QStringLiteral("copy:"), &copy);
        const QString text = QApplication::clipboard()->text();
        QVERIFY(!text.isEmpty());
        // Reads the clipboard text back as JSON and compares the resulting setting with the
        // item's, so the copy is checked for its content and not for its exact wording. Text that
        // is not JSON makes the parser throw.
        const auto pasted = surfkit::FilterSetting::fromJson(nlohmann::json::parse(text.toStdString()), "test");
        QVERIFY(pasted == collection->itemAt(2)->filterSetting());
    }

    void aDropOnAnImageViewPostsTheFirstFileWhateverItIs() {
        ImageView view;
        std::vector<std::pair<const void*, fs::path>> posted;
        // Registered without a sender, so that the test can look at the sender itself: it is
        // stored with the path and compared with the view below.
        auto observer = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            surfkit::ui::imageDroppedNotification, nullptr, [&](const platform::foundation::Notification& note) {
                if (const auto* url = note.value<fs::path>(surfkit::ui::imageDroppedURLKey))
                    posted.emplace_back(note.object, *url);
            });
        QMimeData data;
        // The first file is a text file and the second an image. The view posts the first one
        // unexamined and makes a single notice for the whole drop.
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/second.png"))});
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &drop);
        QCOMPARE(posted.size(), std::size_t(1));
        // The sender is the view's address as a QWidget. An object's base part can have another
        // address than the object, so the conversion goes through QWidget before it becomes const
        // void*.
        QCOMPARE(posted.front().first, static_cast<const void*>(static_cast<const QWidget*>(&view)));
        QCOMPARE(posted.front().second, fs::path("/tmp/notes.txt"));
    }

    // --- The item's controls -------------------------------------------------------------------------------------

    void theContrastIsCutToHundredthsAndShownWithOneDigit() {
        // 1.239 separates cutting from rounding: cut to hundredths it is 1.23, rounded it would be
        // 1.24. The label then shows 1.23 with one digit as 1.2.
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        item->contrastSliderAction(1.239);
        QCOMPARE(item->imageFilter()->contrast(), 1.23f);
        QCOMPARE(item->contrastValueLabel()->text(), QStringLiteral("1.2"));
    }

    void theMethodPopUpShowsForTwoMethodsOrMoreTaggedFromOne() {
        for (ImageItem* item : maps_->imageItems()) {
            // The list of methods is optional; no list and a list of one method both hide the
            // pop-up, since there is nothing to choose.
            const auto methods = item->imageFilter()->filterMethods();
            const bool shown = methods && methods->size() > 1;
            // Asks isHidden(), which tells whether the button itself was hidden. isVisible() would
            // be false for all of them as long as the window is not shown.
            QCOMPARE(!item->filterMethodPopUpButton()->isHidden(), shown);
            if (!shown) continue;
            const QList<QAction*> entries = item->filterMethodPopUpButton()->menu()->actions();
            QCOMPARE(entries.size(), qsizetype(methods->size()));
            // The entry at index 0 carries the tag 1, so the tag can serve as a method number
            // without a correction.
            for (qsizetype i = 0; i < entries.size(); ++i)
                QCOMPARE(entries[i]->data().toInt(), int(i + 1));
        }
    }

    void theAlternateBoxInvertsTheFiltersOwnFlag() {
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        const auto filter = item->imageFilter();
        // Box and flag are set to disagree, flag on and box off. The two toggles then turn the
        // flag off and on again, starting from the filter's value.
        filter->setUseAlternateFilter(true);
        item->useAlternateFilterButton()->setChecked(false);
        item->toggleAlternateFilter();
        QVERIFY(!filter->useAlternateFilter());
        item->toggleAlternateFilter();
        QVERIFY(filter->useAlternateFilter());
    }

    void curvePointsAreInsertedAndRemovedOnlyWithinTheirBounds_data() {
        // The accepted rows change the number by two: 3 points become 5, and 5 become 3. An
        // insertion at index 0, a removal of the middle point of five and any change to four
        // points leave the curve as it is.
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("insert");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("after");
        QTest::newRow("3, insert at 1") << 3 << true << 1 << 5;
        QTest::newRow("3, insert at 2") << 3 << true << 2 << 5;
        QTest::newRow("3, insert at 0") << 3 << true << 0 << 3;
        QTest::newRow("4, insert at 1") << 4 << true << 1 << 4;
        QTest::newRow("4, remove at 1") << 4 << false << 1 << 4;
        QTest::newRow("5, remove at 3") << 5 << false << 3 << 3;
        QTest::newRow("5, remove at 1") << 5 << false << 1 << 3;
        QTest::newRow("5, remove at 2") << 5 << false << 2 << 5;
        QTest::newRow("3, remove at 1") << 3 << false << 1 << 3;
    }
    void curvePointsAreInsertedAndRemovedOnlyWithinTheirBounds() {
        QFETCH(int, points);
        QFETCH(bool, insert);
        QFETCH(int, at);
        QFETCH(int, after);
        ImageItem* item = maps_->itemNamed(FilterName::metallic);
        std::vector<surfkit::ControlPoint> curve;
        // Spreads the points evenly along the diagonal: three lie at 0, 0.5 and 1, five at 0,
        // 0.25, 0.5, 0.75 and 1.
        for (int i = 0; i < points; ++i)
            curve.push_back(surfkit::ControlPoint("p" + std::to_string(i),
                                                  {float(i) / float(points - 1), float(i) / float(points - 1)}));
        // View and filter both start with the same points, because the item has to keep the two
        // equal and both are counted at the end.
        item->curveView()->setCurvePoints(curve);
        item->imageFilter()->setCurvePoints(curve);
        const surfkit::ControlPoint point("new", {0.3f, 0.6f});
        // The index for the vector is held at the last point, whereas the item receives the index
        // of the row unchanged.
        if (insert)
            item->insertCurvePoint(point, at);
        else
            item->removeCurvePoint(curve[std::size_t(std::min(at, points - 1))], at);
        QCOMPARE(int(item->curveView()->curvePoints().size()), after);
        QCOMPARE(int(item->imageFilter()->curvePoints().size()), after);
    }

    void aDropBecomesTheSourceOnlyOnTheOwnWellOfAMapWithACustomSource() {
        ImageItem* withSource = nullptr;
        ImageItem* withoutSource = nullptr;
        // Sorts the maps by whether they take a source of their own; the last one of each kind
        // remains. Both kinds are needed for the three cases below.
        for (ImageItem* item : maps_->imageItems())
            (item->imageFilter()->useSource() ? withSource : withoutSource) = item;
        QVERIFY(withSource && withoutSource);
        // No such file is created: the test follows the path alone, and the drop does not need the
        // file to exist.
        const fs::path file = fs::temp_directory_path() / "dropped.png";
        // Posts a drop as if it had landed on the well of "from" and returns the source that "on"
        // has afterwards. The sender is passed as a QWidget pointer, the form in which a drop view
        // identifies itself.
        auto drop = [&](ImageItem* on, ImageItem* from) {
            platform::foundation::NotificationCenter::defaultCenter().post(
                surfkit::ui::imageDroppedNotification, static_cast<const QWidget*>(from->imageWell()),
                {{surfkit::ui::imageDroppedURLKey, file}});
            return on->imageFilter()->imageFilterSource();
        };
        // The first case has the right map but the wrong well, the second the right well but a map
        // without a source. Only the third fulfils both conditions.
        QVERIFY(!drop(withSource, withoutSource));
        QVERIFY(!drop(withoutSource, withoutSource));
        const auto source = drop(withSource, withSource);
        QVERIFY(source);
        QCOMPARE(source->imageMask().filename, file.string());
        // The new source also marks the item's setting as due for an update, so that the change
        // does not stay in the filter alone.
        QVERIFY(withSource->needsUpdateSetting());
    }

    void removingAStoredDefaultResetsOnlyThatMapAndKeepsItsFiles() {
        auto& settings = surfkit::SettingsManager::shared();
        ImageItem* roughness = maps_->itemNamed(FilterName::roughness);
        ImageItem* metallic = maps_->itemNamed(FilterName::metallic);
        // Three contrasts are in play: the stored 2.5, the current 3.0 set below and the filter's
        // own default. The result tells which of them the reset takes.
        surfkit::FilterSetting stored = roughness->filterSetting();
        stored.filterValues.contrastValue = "2.5";
        settings.setDefaultFilterSetting(stored, FilterName::roughness);
        settings.setDefaultFilterSetting(metallic->filterSetting(), FilterName::metallic);
        // Both filters share one mask record, which allows a check by pointer that the reset left
        // it attached.
        const auto mask = std::make_shared<surfkit::ImageFilterMask>(surfkit::FilterImageFile("kept.png", true),
                                                                     platform::imaging::ColorModel::grey);
        roughness->imageFilter()->setImageFilterMask(mask);
        metallic->imageFilter()->setImageFilterMask(mask);
        roughness->imageFilter()->setContrast(3.0f);
        metallic->imageFilter()->setContrast(3.0f);

        std::optional<std::string> posted;
        // Registered after the defaults were stored, so the recorded name can come only from the
        // removal that follows.
        auto observer = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            surfkit::SettingsManager::NotificationNames::defaultSettingChanged, &settings,
            [&](const platform::foundation::Notification& note) {
                if (const auto* key = note.value<std::string>(surfkit::SettingsManager::NotificationNames::mapKey))
                    posted = *key;
            });
        settings.removeDefaultFilterSetting(FilterName::roughness);
        // The notice carries the map's name, "Roughness", and not the key "roughness" that the
        // stored item order uses.
        QCOMPARE(posted, std::optional<std::string>("Roughness"));
        // The contrast returns to the filter's built-in default, neither to the removed 2.5 nor to
        // the 3.0 in use. The metallic map keeps its 3.0 although it has a stored default as well.
        QCOMPARE(roughness->imageFilter()->contrast(), roughness->imageFilter()->filterDefaults().defaultConstrast);
        QCOMPARE(roughness->imageFilter()->imageFilterMask(), mask);
        QCOMPARE(metallic->imageFilter()->contrast(), 3.0f);
        QCOMPARE(metallic->imageFilter()->imageFilterMask(), mask);
        // The settings manager is shared, so the remaining stored default is taken out again and
        // does not reach later tests.
        settings.removeDefaultFilterSetting(FilterName::metallic);
    }

    // --- Keys ----------------------------------------------------------------------------------------------------

    void theKeyTable_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        const int none = Qt::NoModifier;
        // The same seven keys are tried with three focus widgets, giving 21 rows: the item's keys
        // must work alike whether the collection, the curve or the slider has the focus.
        for (const char* focus : {"collection", "histogram", "slider"}) {
            const QString f = QString::fromLatin1(focus);
            QTest::newRow(qPrintable(f + ": 7")) << f << int(Qt::Key_7) << none << "value entry";
            QTest::newRow(qPrintable(f + ": ]")) << f << int(Qt::Key_BracketRight) << none << "contrast +0.1";
            QTest::newRow(qPrintable(f + ": Shift ]"))
                << f << int(Qt::Key_BracketRight) << int(Qt::ShiftModifier) << "contrast +0.5";
            QTest::newRow(qPrintable(f + ": /")) << f << int(Qt::Key_Slash) << none << "contrast -0.1";
            QTest::newRow(qPrintable(f + ": keypad +"))
                << f << int(Qt::Key_Plus) << int(Qt::KeypadModifier) << "contrast +0.1";
            QTest::newRow(qPrintable(f + ": Ctrl ]"))
                << f << int(Qt::Key_BracketRight) << int(Qt::ControlModifier) << "passes";
            QTest::newRow(qPrintable(f + ": Escape")) << f << int(Qt::Key_Escape) << none << "passes";
        }
        QTest::newRow("Alt 2 with two methods") << "collection" << int(Qt::Key_2) << int(Qt::AltModifier) << "method 2";
        // The map used has two methods, so 3 names none of them and the key passes on. Alt with 0
        // passes for another reason: no method has that number.
        QTest::newRow("Alt 3 with two methods") << "collection" << int(Qt::Key_3) << int(Qt::AltModifier) << "passes";
        QTest::newRow("Alt 0") << "collection" << int(Qt::Key_0) << int(Qt::AltModifier) << "passes";
    }
    void theKeyTable() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        // A map with two methods.
        ImageItem* item = nullptr;
        // Collected for the failure message alone: if no map has exactly two methods, it lists how
        // many each one has.
        QStringList counts;
        for (ImageItem* candidate : maps_->imageItems()) {
            const auto methods = candidate->imageFilter()->filterMethods();
            counts << QString::number(methods ? methods->size() : 0);
            if (methods && methods->size() == 2) item = candidate;
        }
        QVERIFY2(item, qPrintable(counts.join(',')));
        // The contrast slider from 0.1 to 10 (span 9.9).
        item->contrastSlider()->setDoubleRange(0.1, 10);
        showActive();
        maps_->collectionView()->setSelectedIndex(maps_->collectionView()->indexOf(item));
        QWidget* target = focus == QLatin1String("collection")  ? static_cast<QWidget*>(maps_->collectionView())
                          : focus == QLatin1String("histogram") ? static_cast<QWidget*>(item->curveView())
                                                                : static_cast<QWidget*>(item->contrastSlider());
        target->setFocus();
        // Focus may arrive only after some events, and a key sent earlier would go to the wrong
        // widget in the table.
        QTRY_COMPARE(QApplication::focusWidget(), target);
        const float before = item->imageFilter()->contrast();
        const std::int64_t method = item->currentFilterMethod();
        const double valueBefore = item->contrastSlider()->value();

        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        const float after = item->imageFilter()->contrast();
        if (expected == QLatin1String("value entry")) {
            // The digit opens the entry field and is already its first character, so the keystroke
            // is not lost.
            QVERIFY(item->valueEntry());
            QCOMPARE(item->valueEntry()->settingValue(), std::string("7"));
        } else if (expected.startsWith(QLatin1String("contrast"))) {
            // "contrast " has nine characters, so mid(9) leaves the signed step: "contrast -0.1"
            // gives -0.1.
            const float step = expected.mid(9).toFloat();
            // The sum is rounded to hundredths: from 1.0 a step of 0.1 gives round(110) / 100,
            // that is 1.1, without the small error of the float addition.
            QCOMPARE(after, std::round((before + step) * 100.0f) / 100.0f);
        } else if (expected == QLatin1String("method 2")) {
            QCOMPARE(item->currentFilterMethod(), std::int64_t(2));
        } else {
            // A key that passes must leave the item's contrast and method alone and open no entry
            // field. The slider's own value is left out of the comparison, for the reason given
            // below.
            QCOMPARE(after, before);
            QCOMPARE(item->currentFilterMethod(), method);
            QVERIFY(!item->valueEntry());
            // A key that passes reaches the focused widget (the slider then moves itself for some keys).
            Q_UNUSED(valueBefore);
        }
    }

    void altWithADigitPicksTheMethodTheDigitNames() {
        // The function knows the key and not the map, so 9 gives method 9 however many methods
        // there are; whether the map has that method is decided by the caller. Zero, comma and
        // period give no method.
        const std::vector<std::pair<Qt::Key, std::optional<int>>> table = {
            {Qt::Key_1, 1},      {Qt::Key_4, 4},      {Qt::Key_5, 5}, {Qt::Key_6, 6},
            {Qt::Key_7, 7},      {Qt::Key_8, 8},      {Qt::Key_9, 9}, {Qt::Key_0, std::nullopt},
            {Qt::Key_Comma, {}}, {Qt::Key_Period, {}}};
        for (const auto& [key, method] : table)
            QCOMPARE(ImageItem::methodForDigitKey(key), method);
    }

    void theStepsFollowTheSpan_data() {
        // A span of 0 still has to give a usable step, otherwise the keys would do nothing: 0.05,
        // or 0.1 with Shift.
        QTest::addColumn<double>("span");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<double>("step");
        QTest::newRow("span 0") << 0.0 << false << 0.05;
        QTest::newRow("span 0, Shift") << 0.0 << true << 0.1;
        QTest::newRow("contrast 0.1 to 10") << 9.9 << false << 0.1;
        QTest::newRow("contrast, Shift") << 9.9 << true << 0.5;
    }
    void theStepsFollowTheSpan() {
        QFETCH(double, span);
        QFETCH(bool, shift);
        QFETCH(double, step);
        QCOMPARE(ImageItem::stepFor(span, shift), step);
    }

    void arrowsAndLettersMoveBetweenTheSliders() {
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        showActive();
        maps_->collectionView()->setSelectedIndex(maps_->collectionView()->indexOf(item));
        maps_->collectionView()->setFocus();
        QTRY_VERIFY(maps_->collectionView()->hasFocus());
        // All keys go to the collection, which keeps the focus throughout; the selected slider is
        // the item's state and not a matter of keyboard focus.
        auto press = [&](Qt::Key key) { QTest::keyClick(maps_->collectionView(), key); };

        // The roughness map's sliders: Brightness, Gamma, Blur.
        press(Qt::Key_Up); // expands the rows
        QVERIFY(item->controlView()->isExpanded());
        const auto rows = item->controlView()->controllerItems();
        QCOMPARE(rows.size(), std::size_t(3));
        // The first Up only opens the rows. The current slider is still the contrast slider, and
        // the second Up moves on to the first row.
        QCOMPARE(item->currentSlider(), item->contrastSlider());
        press(Qt::Key_Up);
        QCOMPARE(item->selectedRow(), rows[0]);
        press(Qt::Key_Up);
        press(Qt::Key_Up);
        QCOMPARE(item->selectedRow(), rows[2]);
        press(Qt::Key_Up); // past the last row: the contrast slider
        QCOMPARE(item->currentSlider(), item->contrastSlider());
        press(Qt::Key_B);
        // From the contrast slider the letter finds Brightness, the first row starting with B.
        // Pressed again, it skips Gamma and goes to Blur.
        QCOMPARE(item->selectedRow(), rows[0]);
        press(Qt::Key_B); // the same letter again: the next row with it
        QCOMPARE(item->selectedRow(), rows[2]);
        // The way down from Blur passes Gamma and Brightness before it reaches the contrast
        // slider, so the rows close only with one more Down from there.
        press(Qt::Key_Down);
        QCOMPARE(item->selectedRow(), rows[1]);
        press(Qt::Key_Down);
        QCOMPARE(item->selectedRow(), rows[0]);
        press(Qt::Key_Down);
        QCOMPARE(item->currentSlider(), item->contrastSlider());
        press(Qt::Key_Down); // on the contrast slider: the rows collapse
        QVERIFY(!item->controlView()->isExpanded());
        QCOMPARE(item->currentSlider(), item->contrastSlider());
    }

    // --- Menus ---------------------------------------------------------------------------------------------------

    void aMapWithoutSourceAndMaskHasFourEntriesAndNoTrailingSeparator() {
        ImageItem* plain = nullptr;
        // Looks for a map with neither source nor mask, whose menu therefore lacks the entries for
        // them.
        for (ImageItem* item : maps_->imageItems())
            if (!item->imageFilter()->useSource() && !item->imageFilter()->useMask()) plain = item;
        QVERIFY(plain);
        // titles() would list a separator as "-", so comparing the whole list also shows that none
        // is left at the end.
        QCOMPARE(titles(plain->itemMenu()), (QStringList{QStringLiteral("Preview"), QStringLiteral("Filter Setting"),
                                                         QStringLiteral("Save Map\u2026"), QStringLiteral("Reset")}));
        const QStringList settings = titles(plain->itemMenu()->actions()[1]->menu());
        QCOMPARE(settings.last(), QStringLiteral("Save Settings\u2026"));
        // One entry for each curve preset and three more. Separators are included in this number,
        // because titles() counts them.
        QCOMPARE(settings.size(), qsizetype(surfkit::Curve::curveDict().size() + 3));
    }

    void theSaveEntryFollowsTheStoredDefaultAndThePresets() {
        auto& settings = surfkit::SettingsManager::shared();
        ImageItem* item = maps_->itemNamed(FilterName::coat);
        // The entry is in the "Filter Setting" submenu, so it is looked up by selector through all
        // levels. Its title is no use for that, since it changes during the test.
        QAction* save = entry(item->itemMenu(), QStringLiteral("saveSettingsAction:"));
        QVERIFY(save);
        // Equal to the default, on a preset curve, no stored default: disabled.
        item->reportChange(ImageItem::filterChanged, {}, item->defaultFilterSetting(), true);
        item->curveSelectAction(surfkit::Curve::linearCurve());
        // The default setting is applied again after the preset curve was picked, so that the
        // comparison with the default starts from equality.
        item->reportChange(ImageItem::filterChanged, {}, item->defaultFilterSetting(), true);
        // validateMenuItem() has two results: the return value says whether the entry is enabled,
        // and the action's title is set on the way. Both are checked in each state.
        QVERIFY(!item->validateMenuItem(save));
        QCOMPARE(save->text(), QStringLiteral("Save Settings\u2026"));
        // With a stored default equal to the setting: "Reset to Defaults", enabled.
        settings.setDefaultFilterSetting(item->filterSetting(), FilterName::coat);
        QVERIFY(item->validateMenuItem(save));
        QCOMPARE(save->text(), QStringLiteral("Reset to Defaults"));
        // Removed for two reasons: the last case needs a state without a stored default, and the
        // shared manager would carry it into other tests.
        settings.removeDefaultFilterSetting(FilterName::coat);
        // A changed setting: enabled.
        item->contrastSliderAction(4.0);
        QVERIFY(item->validateMenuItem(save));
        QCOMPARE(save->text(), QStringLiteral("Save Settings\u2026"));
    }

    void resetDetachesTheMaskAndKeepsItsFile() {
        // Reset and removal differ: resetAction() only takes the mask off the filter, whereas
        // removeMaskAction(), tested below, may delete its file.
        ImageItem* item = maskItem();
        QVERIFY(item);
        const fs::path file = surfkit::ImageFilterMask::maskPath() / "painted.png";
        writeFile(file);
        // The record holds a bare file name, which refers to the mask folder, so it points to the
        // file written just above.
        item->imageFilter()->setImageFilterMask(std::make_shared<surfkit::ImageFilterMask>(
            surfkit::FilterImageFile("painted.png", true), platform::imaging::ColorModel::grey));
        item->resetAction();
        QVERIFY(!item->imageFilter()->imageFilterMask());
        QVERIFY(fs::exists(file));
    }

    void removalDeletesOnlyWhatMayBeDeleted_data() {
        // A file is deleted only if the document is flat and the path is a regular file. A link, a
        // folder or a package document still loses the record in the filter, but what is on disk
        // remains.
        QTest::addColumn<QString>("documentType");
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("deleted");
        const QString flat = QString::fromLatin1(surfkit::PBRDocument::PBRDocumentType);
        const QString package = QString::fromLatin1(surfkit::PBRDocument::PBRPackageDocumentType);
        QTest::newRow("flat, mask file in Masks") << flat << "mask in masks" << true;
        QTest::newRow("flat, mask through a link out of Masks") << flat << "mask link" << false;
        QTest::newRow("flat, mask folder") << flat << "mask folder" << false;
        QTest::newRow("package, mask file in Masks") << package << "mask in masks" << false;
        QTest::newRow("flat, source file") << flat << "source file" << true;
        QTest::newRow("flat, source link") << flat << "source link" << false;
        QTest::newRow("flat, source folder") << flat << "source folder" << false;
        QTest::newRow("package, source file") << package << "source file" << false;
    }
    void removalDeletesOnlyWhatMayBeDeleted() {
        QFETCH(QString, documentType);
        QFETCH(QString, place);
        QFETCH(bool, deleted);
        document_->setFileType(documentType.toStdString());
        const fs::path masks = surfkit::ImageFilterMask::maskPath();
        // The target of the links. It must survive every row, also those that have nothing to do
        // with it.
        const fs::path outside = fs::temp_directory_path() / "lumatex-outside" / "victim.png";
        writeFile(outside);
        const bool mask = place.startsWith(QLatin1String("mask"));
        fs::path shown;
        const std::string name = "removed.png";
        if (mask) {
            shown = masks / name;
            // All rows use the same name, so a leftover is cleared first; creating a link fails if
            // the path exists. For a link, remove_all() takes away the link and not its target.
            fs::remove_all(shown);
            if (place == QLatin1String("mask in masks")) writeFile(shown);
            if (place == QLatin1String("mask link")) fs::create_symlink(outside, shown);
            if (place == QLatin1String("mask folder")) fs::create_directories(shown);
        } else {
            shown = fs::temp_directory_path() / "lumatex-sources" / name;
            fs::remove_all(shown);
            if (place == QLatin1String("source file")) writeFile(shown);
            if (place == QLatin1String("source link")) {
                // Writing a file creates its folder on the way, but creating a link does not, so
                // the parent is made here.
                fs::create_directories(shown.parent_path());
                fs::create_symlink(outside, shown);
            }
            if (place == QLatin1String("source folder")) fs::create_directories(shown);
        }
        ImageItem* item = mask ? maskItem() : sourceItem();
        QVERIFY(item);
        const auto filter = item->imageFilter();
        // A mask is recorded by its bare name and a source by its full path. The comparison below
        // confirms that both forms lead to the path that was prepared.
        const auto record = std::make_shared<surfkit::ImageFilterMask>(
            surfkit::FilterImageFile(mask ? name : shown.string(), true), platform::imaging::ColorModel::grey);
        QCOMPARE(record->url(), shown);
        QSignalSpy saves(item, &ImageItem::saveDocumentRequested);
        QString detail;
        // Takes the place of the dialog and answers with the first button at once, after checking
        // that this button is "Remove". The text is kept to see which file the user was asked
        // about.
        ImageItem::alertPresenter() = [&](const QString&, const QString& text, const QStringList& buttons,
                                          std::function<void(int)> answer) {
            detail = text;
            QCOMPARE(buttons.front(), QStringLiteral("Remove"));
            answer(surfkit::ui::Alert::firstButtonReturn);
        };
        if (mask) {
            filter->setImageFilterMask(record);
            item->removeMaskAction();
            QVERIFY(!filter->imageFilterMask());
            // Removing a mask also asks for the document to be saved, exactly once. The request
            // may come after the action has returned, hence the wait.
            QTRY_COMPARE(saves.size(), 1);
        } else {
            filter->setImageFilterSource(record);
            item->removeSourceAction();
            QVERIFY(!filter->imageFilterSource());
        }
        QVERIFY(detail.contains(QString::fromStdString(shown.string())));
        // symlink_status() looks at the link itself. A plain exists(shown) would follow it, and
        // could not tell a link that was kept from one whose target had gone.
        QCOMPARE(!fs::exists(fs::symlink_status(shown)), deleted);
        QVERIFY(fs::exists(outside));
        fs::remove_all(shown);
    }

    // --- Layout, highlight, locking ------------------------------------------------------------------------------

    void showingAndHidingTheControlViewTwiceChangesNothing() {
        // Asks for each state twice, with both values of the second argument; the repeated call
        // must neither toggle the view back nor undo the state.
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        item->showControlView(false, false);
        item->showControlView(false, true);
        QVERIFY(item->controlView()->isHidden());
        item->showControlView(true, false);
        item->showControlView(true, true);
        QVERIFY(!item->controlView()->isHidden());
    }

    void theHighlightIsTheFocusColourOnlyWhileTheCollectionHasTheFocus() {
        showActive();
        ItemCollectionView* collection = maps_->collectionView();
        ImageItem* item = collection->itemAt(0);
        collection->setSelectedIndex(0);
        collection->setFocus();
        QTRY_VERIFY(collection->hasFocus());
        // Draws the item into an image and reads a pixel at the left edge, halfway down, where the
        // highlight shows. As a lambda it draws anew on each try of QTRY_COMPARE.
        const auto border = [&] { return item->view()->grab().toImage().pixelColor(1, item->view()->height() / 2); };
        QTRY_COMPARE(border(), QApplication::palette().color(QPalette::Highlight));
        // The focus moves into the selected item, so the selection remains while the collection
        // has lost the focus: the border turns light grey instead of vanishing.
        item->curveView()->setFocus();
        QTRY_VERIFY(!collection->hasFocus());
        QTRY_COMPARE(border(), QColor(Qt::lightGray));
        // Without a selection the grey has to go as well, which tells the unfocused highlight from
        // the normal look.
        collection->setSelectedIndex(-1);
        QVERIFY(border() != QColor(Qt::lightGray));
    }

    void aLockedDocumentDisablesEveryControl() {
        document_->modifyConfiguration([](surfkit::Configuration& configuration) {
            configuration.setSetting(surfkit::PBRProperty(true),
                                     surfkit::PBRConfigurationSetting::SettingKey::lockForEditing);
        });
        ImageItem* item = maps_->itemNamed(FilterName::normal);
        // The lock was set after the collection had been filled and no notice was posted, so the
        // item is told to read its state again.
        item->updateFromFilter(false);
        // The controls are checked one at a time, and the message names the one that is still
        // enabled.
        for (QWidget* control :
             std::initializer_list<QWidget*>{item->useButton(), item->contrastSlider(), item->curveView(),
                                             item->popUpButton(), item->filterMethodPopUpButton()})
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    }

private:
    // Also called by a test that needs a second collection: the new controller is built first, and
    // then reset() deletes the old one.
    void makeCollection() {
        maps_.reset(new FilterViewController);
        // Set before the materials are handed over, because loading them is what could start the
        // renders.
        maps_->setStartFilter(false);
        maps_->view()->resize(1000, 260);
        maps_->setRepresentedObject(document_);
        // Comes last: the items take their settings from the document, which therefore has to be
        // known by now.
        maps_->setMaterials(std::vector<platform::scene::MaterialPtr>{material_});
    }
    // Keyboard focus needs an active window, and activation takes effect with a delay, so tests
    // that work with focus call this first.
    void showActive() {
        QWidget* window = maps_->view()->window();
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // The first map that uses a mask, or null if there is none; the callers check for null before
    // they use it.
    ImageItem* maskItem() const {
        for (ImageItem* item : maps_->imageItems())
            if (item->imageFilter()->useMask()) return item;
        return nullptr;
    }
    ImageItem* sourceItem() const {
        for (ImageItem* item : maps_->imageItems())
            if (item->imageFilter()->useSource()) return item;
        return nullptr;
    }

    std::shared_ptr<surfkit::PBRDocument> document_;
    platform::scene::MaterialPtr material_;
    // Owns the controller through its own deleter. It is declared after the document and the
    // material and so is destroyed before them, in the same order as cleanup() follows.
    std::unique_ptr<FilterViewController, surfkit::ui::ViewControllerDeleter> maps_;
};

SURFKIT_UI_TEST_MAIN(MapCollectionTests)
#include "MapCollectionTests.moc"
