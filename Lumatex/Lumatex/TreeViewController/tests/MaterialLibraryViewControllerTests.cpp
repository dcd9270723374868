// The library outline over a fixture folder: rows in tree order and a new folder selected after the rebuild, the
// add-category rows, renaming rows into folders, removal with and without the second question (a flat document is
// kept and said so), copying a package, pasting and replacing (a failed write keeps the old material), names that
// would leave the chosen folder, saving into an existing and a missing category, and the buttons.
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolButton>

#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Lumatex/Lumatex/TreeViewController/tests/LibraryTestSupport.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRDocument/Pasteboard.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
namespace fs = std::filesystem;
using surfkit::MaterialLibraryNode;

namespace {

// Keeps the pasteboard in memory, so copy and paste can be checked without the system clipboard.
// Types and wrapper are held separately: declareTypes replaces the type list and leaves the
// wrapper alone, while clearContents drops both.
class MemoryPasteboard : public surfkit::Pasteboard {
public:
    void declareTypes(const std::vector<std::string>& types) override { types_ = types; }
    void clearContents() override {
        types_.clear();
        wrapper_.reset();
    }
    bool writeFileWrapper(const platform::foundation::FileWrapper& wrapper) override {
        // The wrapper is stored as a copy made through its serialized form. What a test reads back
        // has therefore survived serialization and shares no object with the wrapper that was
        // written.
        wrapper_ = platform::foundation::FileWrapper::fromSerializedRepresentation(wrapper.serializedRepresentation());
        // The file type is added just when it is absent, so declaring it first or writing twice
        // does not list it twice.
        if (std::find(types_.begin(), types_.end(), fileContentsType) == types_.end())
            types_.push_back(fileContentsType);
        return true;
    }
    platform::foundation::FileWrapperPtr readFileWrapper() const override { return wrapper_; }
    std::vector<std::string> types() const override { return types_; }

private:
    std::vector<std::string> types_;
    platform::foundation::FileWrapperPtr wrapper_;
};

// Library/Stone (Floors with Slate.pbr, Walls empty), Library/Wood (Oak.pbr, Walnut.pbrp) in a folder of its own,
// shown by a controller in a window.
struct Fixture {
    // Members are built in this order and destroyed in reverse. The library path needs the folder,
    // and the controller pointer needs the owner. On the way out the controller goes before the
    // temporary folder is deleted beneath it.
    QTemporaryDir folder;
    fs::path library = fs::path(folder.path().toStdString()) / "Library";
    // The owner holds the controller's lifetime; the typed pointer below it only borrows the same
    // object and must not outlive the fixture.
    surfkit::ui::ViewControllerPtr owner{new MaterialLibraryViewController};
    MaterialLibraryViewController* controller = static_cast<MaterialLibraryViewController*>(owner.get());
    QWidget* window = nullptr;
    std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();

    Fixture() {
        writeDocument(library / "Stone" / "Floors" / "Slate.pbr", "Slate");
        fs::create_directories(library / "Stone" / "Walls");
        writeDocument(library / "Wood" / "Oak.pbr", "Oak");
        fs::create_directories(library / "Wood" / "Walnut.pbrp");
        // The stream is a temporary that closes at the end of the statement, so the configuration
        // is complete on disk before the first scan reads the package.
        std::ofstream(library / "Wood" / "Walnut.pbrp" / "Configuration.json")
            << surfkit::Configuration::withName("Walnut").encodedText();
        surfkit::Pasteboard::setGeneral(pasteboard);
        controller->setLibraryFolder(library);
        window = controller->view();
        window->resize(320, 480);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        rescan();
    }
    // Unsets the shared general pasteboard, which would otherwise carry one test's contents into
    // the next. This body runs before the members are destroyed, so the controller still exists at
    // that point.
    ~Fixture() { surfkit::Pasteboard::setGeneral(nullptr); }

    // Builds the rows again from what is on disk. The fixture does not watch the folder, so a test
    // that changes files calls this before it looks for the new rows; index paths taken earlier
    // may then point at other rows.
    void rescan() {
        controller->setLibraryTree(scanTree(library));
        controller->outline()->expandAll();
    }
    TreeController* tree() const { return controller->treeControllerObject(); }
    OutlineNode* row(const IndexPath& path) const { return tree()->nodeAt(path); }
    void select(const IndexPath& path) const { tree()->setSelectionIndexPaths({path}); }
    // Lists the titles depth first, a parent before its children, with one leading space for each
    // level below the top. Slate, two levels under Stone, comes out as "  Slate"; the root itself
    // is not listed. A single comparison thus checks names, order and nesting.
    QStringList titles() const {
        QStringList list;
        // The walk calls itself through the captured variable, which needs a named std::function;
        // a lambda held in auto could not refer to itself here.
        std::function<void(const OutlineNode&, const QString&)> walk = [&](const OutlineNode& node,
                                                                           const QString& indent) {
            for (const auto& child : node.children()) {
                list << indent + child->title;
                walk(*child, indent + QLatin1Char(' '));
            }
        };
        walk(*tree()->model()->root(), QString());
        return list;
    }
    // Translates an index path into the outline's flat row number, which the sub-category and
    // context menu calls expect instead of a path.
    int viewRow(const IndexPath& path) const { return controller->outline()->rowOf(tree()->model()->indexAt(path)); }
};

// The title field being edited in the outline, or null.
QLineEdit* openEditor(QWidget* view) {
    // Looks the field up by object name and skips hidden ones, because Qt may keep a closed editor
    // alive until a later turn of the event loop.
    for (QLineEdit* field : view->findChildren<QLineEdit*>(QStringLiteral("titleEditor")))
        if (field->isVisible()) return field;
    return nullptr;
}

// Replaces the field's text by typing, then commits it with Return (the outline takes it on the next turn of the
// event loop).
void type(QLineEdit* field, const QString& text) {
    const QString typed = text;
    // The outline may delete the field once Return is handled. The guarded pointer turns null in
    // that case, so the wait below never touches a dead widget.
    QPointer<QLineEdit> editor(field);
    // Selects the whole text first, so the first key typed replaces the old name instead of adding
    // to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    // Runs the event loop until the field is deleted or hidden. Callers check the disk right after
    // this, which holds only once the outline has taken the name.
    QTRY_VERIFY(!editor || !editor->isVisible());
}

// The names in the folder, sorted.
QStringList listing(const fs::path& folder) {
    // The order of directory_iterator is unspecified, so the names are sorted before they are
    // compared with a fixed list.
    QStringList names;
    for (const auto& entry : fs::directory_iterator(folder))
        names << QString::fromStdString(entry.path().filename().string());
    names.sort();
    return names;
}

// Reads the whole file. A file that cannot be opened gives an empty string, so a comparison with
// the expected text fails instead of crashing.
std::string contents(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Each test builds a fixture of its own, and so a fresh temporary library, which lets a test
// rename or delete folders without affecting the next one. A slot ending in _data supplies the
// rows for the slot of the same name, which QtTest runs once per row.
class MaterialLibraryViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    void rowsFollowTheTreeAndANewFolderIsSelectedAfterTheRebuild() {
        Fixture fixture;
        QCOMPARE(fixture.titles(), (QStringList{"Stone", " Floors", "  Slate", " Walls", "Wood", " Oak", " Walnut"}));
        QCOMPARE(fixture.row({1, 1})->type, OutlineNodeType::material);
        QCOMPARE(fixture.row({1, 1})->url, std::optional(fixture.library / "Wood" / "Walnut.pbrp"));
        QVERIFY(!fixture.row({0})->identifier.isEmpty() || fixture.row({0})->title == QLatin1String("Stone"));

        // A category of the menu: made on disk; the next rebuild asks for its row.
        fixture.controller->createCategoryFolder(QStringLiteral("Glass"));
        // The folder is there as soon as the call returns, unlike a row added by addCategory,
        // which waits for its name to be committed.
        QVERIFY(fs::is_directory(fixture.library / "Glass"));
        fixture.rescan();
        // Glass sorts before Stone and Wood, so its row after the rebuild is {0}. Asking for the
        // selection also uses up the remembered path, as the next check shows; otherwise a later
        // rebuild would select Glass again.
        QCOMPARE(fixture.controller->updateSelection(), (std::vector<IndexPath>{{0}}));
        QVERIFY(!fixture.controller->willCreateFolderAtPath());
        // A sub-category chosen on a sub-category row goes into the parent category.
        fixture.controller->createSubcategoryFolder(QStringLiteral("Tiles"), fixture.viewRow({1, 1}));
        // With Glass now at {0}, Stone has moved to {1}, and {1, 1} is Walls. The new folder lands
        // beside Walls in Stone, not inside Walls.
        QVERIFY(fs::is_directory(fixture.library / "Stone" / "Tiles"));
        // One that exists already changes nothing.
        fixture.rescan();
        fixture.controller->createCategoryFolder(QStringLiteral("Wood"));
        // Covers both calls above: neither Tiles, which has been through a rebuild, nor Wood,
        // which was already there, leaves a path waiting to be selected.
        QVERIFY(!fixture.controller->willCreateFolderAtPath());
    }

    // Here clicked is the row the command was used on and inserted is where the new row must
    // appear. Rows from that position on shift down by one.
    void addCategoryRows_data() {
        QTest::addColumn<IndexPath>("clicked");
        QTest::addColumn<bool>("asSubcategory");
        QTest::addColumn<IndexPath>("inserted");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("url"); // below the library folder
        // Stone is {0}, so the new category takes {1} and Wood moves to {2}. Stone's children do
        // not matter for the position.
        QTest::newRow("category with children: a category after it")
            << IndexPath{0} << false << IndexPath{1} << int(OutlineNodeType::category) << "New Folder";
        QTest::newRow("category as sub-category: its first child")
            << IndexPath{0} << true << IndexPath{0, 0} << int(OutlineNodeType::subCategory) << "Stone/New Folder";
        // Floors is {0, 0}, so its new sibling takes {0, 1} and Walls moves to {0, 2}. The
        // renaming test relies on this position for its "new" row.
        QTest::newRow("sub-category: a sibling after it")
            << IndexPath{0, 0} << false << IndexPath{0, 1} << int(OutlineNodeType::subCategory) << "Stone/New Folder";
    }
    void addCategoryRows() {
        QFETCH(IndexPath, clicked);
        QFETCH(bool, asSubcategory);
        QFETCH(IndexPath, inserted);
        QFETCH(int, type);
        QFETCH(QString, url);
        Fixture fixture;
        fixture.controller->addCategory(*fixture.row(clicked), asSubcategory);
        OutlineNode* row = fixture.row(inserted);
        QVERIFY(row);
        QCOMPARE(row->title, newFolderTitle());
        QCOMPARE(int(row->type), type);
        // The new row already carries a library node whose URL says where the folder will be,
        // although nothing is there yet. Committing the name works from that row.
        auto node = libraryNodeOf(row);
        QVERIFY(node);
        QCOMPARE(libraryNodeURL(*node), std::optional(fixture.library / url.toStdString()));
        // The folder is made only when the name is committed.
        QVERIFY(!fs::exists(fixture.library / url.toStdString()));
        // The selection moves from the clicked row to the new one, so the row about to be named is
        // the selected one.
        QCOMPARE(fixture.tree()->selectionIndexPaths(), std::vector<IndexPath>{inserted});
    }

    // An empty "gone" switches off two checks in the test: the one for a vanished folder and the
    // one for the path to select after the rebuild. An unchanged name uses this, since it is
    // accepted and yet moves nothing.
    void renaming_data() {
        QTest::addColumn<QString>("rowKind"); // "new" (added under Stone), "Walls", "Stone"
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("onDisk"); // the folder that exists afterwards, below the library
        QTest::addColumn<QString>("gone");   // one that does not
        QTest::addColumn<QString>("title");
        QTest::newRow("a new row makes its folder") << "new"
                                                    << "Tiles" << true << "Stone/Tiles"
                                                    << "Stone/New Folder"
                                                    << "Tiles";
        QTest::newRow("an old folder moves") << "Walls"
                                             << "Facades" << true << "Stone/Facades"
                                             << "Stone/Walls"
                                             << "Facades";
        QTest::newRow("its own name changes nothing") << "Walls"
                                                      << "Walls" << true << "Stone/Walls"
                                                      << ""
                                                      << "Walls";
        QTest::newRow("a sibling's name is refused") << "Walls"
                                                     << "Floors" << false << "Stone/Walls"
                                                     << ""
                                                     << "Walls";
        // Stone/a must not exist afterwards: a slash taken as a path separator could have left
        // that folder behind even if the rename itself failed.
        QTest::newRow("a slash is refused") << "Walls"
                                            << "a/b" << false << "Stone/Walls"
                                            << "Stone/a"
                                            << "Walls";
        QTest::newRow("the parent folder is refused") << "Walls"
                                                      << ".." << false << "Stone/Walls"
                                                      << ""
                                                      << "Walls";
        // Only the row's title is in capitals. The folder keeps the spelling that was typed, so
        // "Rock" gives Library/Rock on disk and ROCK in the outline, with Floors carried along
        // inside it.
        QTest::newRow("a main category is shown in capitals") << "Stone"
                                                              << "Rock" << true << "Rock/Floors"
                                                              << "Stone"
                                                              << "ROCK";
    }
    void renaming() {
        QFETCH(QString, rowKind);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(QString, onDisk);
        QFETCH(QString, gone);
        QFETCH(QString, title);
        Fixture fixture;
        AlertRecorder recorder;
        OutlineNode* row = nullptr;
        if (rowKind == "new") {
            // Adding from Floors at {0, 0} puts the new row at {0, 1}, where Walls stood before.
            // That is why the "new" and "Walls" cases read the same index path but get different
            // rows.
            fixture.select({0, 0});
            fixture.controller->addCategory(*fixture.row({0, 0}), false);
            row = fixture.row({0, 1});
        } else if (rowKind == "Walls") {
            fixture.select({0, 1});
            row = fixture.row({0, 1});
        } else {
            fixture.select({0});
            row = fixture.row({0});
        }
        QVERIFY(row);
        // Asks the same question the outline asks before it accepts a name. The answer is not
        // passed on: the commit below runs even after a refusal and must leave folder and title
        // alone by itself.
        QCOMPARE(fixture.controller->shouldRenameNode(fixture.controller->outline(), *row, name), accepted);
        // A plain field holding the name takes the place of the outline's editor, since the commit
        // reads the new name from the field it is given.
        QLineEdit field(name);
        fixture.controller->nameDidEndEditing(&field, row);
        QVERIFY2(fs::is_directory(fixture.library / onDisk.toStdString()), qPrintable(onDisk));
        if (!gone.isEmpty()) QVERIFY2(!fs::exists(fixture.library / gone.toStdString()), qPrintable(gone));
        QCOMPARE(row->title, title);
        // Refusals are silent too: this holds for the rejected names as well as the accepted ones.
        QCOMPARE(recorder.alerts, QStringList{});
        // After a folder is made or moved, the controller remembers its new path so that the next
        // rebuild can select it. For Stone this is Library/Rock, the name on disk, and not the
        // capitals of the title.
        if (accepted && !gone.isEmpty())
            QCOMPARE(fixture.controller->willCreateFolderAtPath(),
                     std::optional(rowKind == "Stone" ? fixture.library / "Rock"
                                                      : fixture.library / "Stone" / name.toStdString()));
    }

    // The user renames a main category twice, as one does: double-click or F2, the field, Return. The field starts
    // from the folder's name (the row shows capitals), an unchanged name leaves the disk alone, and a second rename
    // before the rescan moves the folder that is there now.
    void aMainCategoryRenamedTwiceStartsEachEditFromItsFolder() {
        Fixture fixture;
        AlertRecorder recorder;
        OutlineView* view = fixture.controller->outline();
        // The click goes to the viewport, in whose coordinates visualRect answers. The middle of
        // the row's rectangle is sure to hit the row.
        const QPoint stone = view->visualRect(fixture.tree()->model()->indexAt({0})).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, stone);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, stone);
        QLineEdit* field = nullptr;
        // The assignment inside the check is intended: it is repeated while the event loop runs,
        // until an editor is visible, and leaves that editor in the variable.
        QTRY_VERIFY(field = openEditor(view));
        QCOMPARE(field->text(), QStringLiteral("Stone"));
        type(field, QStringLiteral("Rock"));
        QVERIFY(fs::exists(fixture.library / "Rock" / "Floors" / "Slate.pbr"));
        QVERIFY(!fs::exists(fixture.library / "Stone"));
        QCOMPARE(fixture.row({0})->title, QStringLiteral("ROCK"));

        // Waits for the previous editor to go before pressing F2; otherwise the search could find
        // the old field. F2 works on the outline's current row, so no index path is passed. The
        // outer variable is updated with the new field.
        auto editAgain = [&] {
            QTRY_VERIFY(!openEditor(view));
            QTest::keyClick(view, Qt::Key_F2);
            QTRY_VERIFY(field = openEditor(view));
        };
        editAgain();
        QCOMPARE(field->text(), QStringLiteral("Rock"));
        surfkit::ui::testing::saveScreenshot(fixture.window, QStringLiteral("library-rename-category"));
        // Commits the text unchanged. The row shows ROCK while the folder is Rock, so comparing
        // the typed name with the title instead of the folder would move the folder by mistake.
        type(field, field->text());
        QVERIFY(fs::is_directory(fixture.library / "Rock"));
        QVERIFY(!fs::exists(fixture.library / "ROCK"));

        editAgain();
        // No rescan has happened since Stone became Rock. The row must therefore have kept up with
        // the first move, or this one would look for a folder that is gone.
        type(field, QStringLiteral("Granite"));
        QVERIFY(fs::exists(fixture.library / "Granite" / "Floors" / "Slate.pbr"));
        QVERIFY(!fs::exists(fixture.library / "Rock"));
        // The full listing also rules out leftovers: a copy of an earlier folder under any other
        // name would show up here.
        QCOMPARE(listing(fixture.library), (QStringList{"Granite", "Wood"}));

        // After the rescan the row is built from the disk again, and edits start from its folder as before.
        fixture.rescan();
        // The rescan replaced the tree, so the row is selected anew before F2 is pressed.
        fixture.select({0});
        editAgain();
        QCOMPARE(field->text(), QStringLiteral("Granite"));
        QCOMPARE(recorder.alerts, QStringList{});
    }

    // The path is both the item to look for afterwards and, together with "removed", the expected
    // outcome: "removed" is false when the user cancels and also when the removal fails.
    void removal_data() {
        QTest::addColumn<IndexPath>("row");
        QTest::addColumn<QString>("sheet"); // the second question's title, empty for none
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QStringList>("alerts");
        QTest::newRow("an empty folder goes at once") << IndexPath{0, 1} << ""
                                                      << ""
                                                      << "Stone/Walls" << true << QStringList{};
        QTest::newRow("a folder with content after the question") << IndexPath{0} << "Remove Main Category"
                                                                  << "Remove"
                                                                  << "Stone" << true << QStringList{};
        QTest::newRow("cancelled") << IndexPath{0} << "Remove Main Category"
                                   << "Cancel"
                                   << "Stone" << false << QStringList{};
        QTest::newRow("a package after the question") << IndexPath{1, 1} << "Remove Material"
                                                      << "Remove"
                                                      << "Wood/Walnut.pbrp" << true << QStringList{};
        QTest::newRow("a flat document is kept, and said so")
            << IndexPath{1, 0} << "Remove Material"
            << "Remove"
            << "Wood/Oak.pbr" << false << QStringList{MaterialLibraryViewController::removeFailedMessage};
    }
    void removal() {
        QFETCH(IndexPath, row);
        QFETCH(QString, sheet);
        QFETCH(QString, answer);
        QFETCH(QString, path);
        QFETCH(bool, removed);
        QFETCH(QStringList, alerts);
        Fixture fixture;
        AlertRecorder recorder;
        fixture.controller->removeLibraryItems({fixture.row(row)});
        if (sheet.isEmpty()) {
            // An empty folder is deleted within the call itself, so the missing question can be
            // checked at once without waiting.
            QVERIFY(!shownSheet());
        } else {
            QTRY_VERIFY(shownSheet());
            QCOMPARE(shownSheet()->text(), sheet);
            // The question must say where the item is, either by its own full path or by the path
            // of the library folder.
            QVERIFY(shownSheet()->informativeText().contains(
                        QString::fromStdString((fixture.library / path.toStdString()).string())) ||
                    shownSheet()->informativeText().contains(QString::fromStdString(fixture.library.string())));
            QVERIFY(answerSheet(answer));
        }
        QCOMPARE(!fs::exists(fixture.library / path.toStdString()), removed);
        QCOMPARE(recorder.messages(), alerts);
        // Oak.pbr is fixed here because the flat document is the one row of the table that expects
        // an alert. The alert must name the file as well as carry the general message.
        if (!alerts.isEmpty()) QVERIFY(recorder.alerts.front().contains(QStringLiteral("Oak.pbr")));
    }

    void copyingWritesTheFileOrThePackage_data() {
        QTest::addColumn<IndexPath>("row");
        QTest::addColumn<bool>("directory");
        QTest::newRow("flat document") << IndexPath{1, 0} << false;
        QTest::newRow("package") << IndexPath{1, 1} << true;
    }
    void copyingWritesTheFileOrThePackage() {
        QFETCH(IndexPath, row);
        QFETCH(bool, directory);
        Fixture fixture;
        // copyMaterialFile takes no row and works from the selection, so the selection has to be
        // set first.
        fixture.select(row);
        QVERIFY(fixture.controller->copyMaterialFile());
        auto wrapper = fixture.pasteboard->readFileWrapper();
        QVERIFY(wrapper);
        // Tells the two kinds of material apart: Oak.pbr must arrive as a regular file,
        // Walnut.pbrp as a directory with its members.
        QCOMPARE(wrapper->isDirectory(), directory);
        // The model's drag writes the same.
        std::unique_ptr<QMimeData> data(fixture.controller->dragData({fixture.row(row)}));
        QVERIFY(data);
    }

    // The target is the selected row. For Slate at {0, 0, 0} the paste goes into the folder that
    // holds it, Stone/Floors; a sub-category row stands for its own folder.
    void pasting_data() {
        QTest::addColumn<IndexPath>("target");
        QTest::addColumn<QString>("materialName");
        QTest::addColumn<QString>("written"); // below the library; empty: nothing written
        QTest::addColumn<QString>("error");
        QTest::newRow("onto a material: its folder") << IndexPath{0, 0, 0} << "Basalt"
                                                     << "Stone/Floors/Basalt.pbr"
                                                     << "";
        QTest::newRow("onto a sub-category") << IndexPath{0, 1} << "Basalt"
                                             << "Stone/Walls/Basalt.pbr"
                                             << "";
        // Each slash in the name becomes a dash, so "../../Escape" turns into the single file name
        // "..-..-Escape.pbr" and stays in Walls.
        QTest::newRow("a slash stays inside") << IndexPath{0, 1} << "../../Escape"
                                              << "Stone/Walls/..-..-Escape.pbr"
                                              << "";
        // This name has no slash to replace, so it is refused with an error instead of being
        // changed.
        QTest::newRow("the parent's name is refused") << IndexPath{0, 1} << ".."
                                                      << ""
                                                      << "PBRDocumentError";
    }
    void pasting() {
        QFETCH(IndexPath, target);
        QFETCH(QString, materialName);
        QFETCH(QString, written);
        QFETCH(QString, error);
        Fixture fixture;
        // The source file is always called Source.pbr and lies outside the library. The expected
        // files are named after the material name stored in the document, which shows that the
        // name of the source file plays no part.
        writeDocument(fixture.folder.path().toStdString() + "/outside/Source.pbr", materialName.toStdString());
        auto wrapper =
            platform::foundation::FileWrapper::read(fixture.folder.path().toStdString() + "/outside/Source.pbr");
        fixture.select(target);
        QString thrown;
        try {
            fixture.controller->pasteMaterial(wrapper);
        } catch (const platform::foundation::Error& e) {
            thrown = QString::fromStdString(e.domain());
        }
        QCOMPARE(thrown, error);
        if (!written.isEmpty())
            QVERIFY2(fs::is_regular_file(fixture.library / written.toStdString()), qPrintable(written));
        // Taken as a path from Library/Stone/Walls, "../../Escape.pbr" would be
        // Library/Escape.pbr. Both that place and the folder above the library must stay empty.
        QVERIFY(!fs::exists(fixture.library.parent_path() / "Escape.pbr"));
        QVERIFY(!fs::exists(fixture.library / "Escape.pbr"));
    }

    void thePasteCommandShowsWhatFails() {
        Fixture fixture;
        AlertRecorder recorder;
        fixture.select({0, 1});
        // A document without a material name.
        const fs::path nameless = fixture.folder.path().toStdString() + "/outside/Nameless.pbr";
        fs::create_directories(nameless.parent_path());
        std::ofstream(nameless) << surfkit::Configuration().encodedText();
        fixture.pasteboard->writeFileWrapper(*platform::foundation::FileWrapper::read(nameless));
        // The wrapper does have a file name of its own. The failure expected below therefore comes
        // from the document's missing material name and not from a nameless wrapper.
        QVERIFY(fixture.pasteboard->readFileWrapper()->preferredFilename());
        // Goes through the command and not through pasteMaterial directly, since the command is
        // what turns the error into an alert.
        fixture.controller->pasteAction()->trigger();
        QCOMPARE(recorder.messages(), QStringList{MaterialLibraryViewController::importFailedMessage});
        QVERIFY(fs::is_empty(fixture.library / "Stone" / "Walls"));
    }

    void replacing() {
        Fixture fixture;
        AlertRecorder recorder;
        // A new version of Walnut (a package) pasted onto Oak's row.
        const fs::path source = fixture.folder.path().toStdString() + "/outside/Walnut.pbrp";
        fs::create_directories(source);
        std::ofstream(source / "Configuration.json") << surfkit::Configuration::withName("Walnut").encodedText();
        std::ofstream(source / "New.txt") << "new";
        auto wrapper = platform::foundation::FileWrapper::read(source);
        // Oak's row only picks the folder, Wood. The clash is with Walnut.pbrp, which lies there
        // already, so the question is about Walnut and Oak is not involved.
        fixture.select({1, 0});
        // Old.txt exists only in the library's package and New.txt only in the pasted one, so
        // their presence tells which version is in place after each step.
        std::ofstream(fixture.library / "Wood" / "Walnut.pbrp" / "Old.txt") << "old";

        // Cancel keeps the old one.
        fixture.controller->pasteMaterial(wrapper);
        QTRY_VERIFY(shownSheet());
        QCOMPARE(shownSheet()->text(), QStringLiteral("Replace Material"));
        QVERIFY(shownSheet()->informativeText().contains(QStringLiteral("Walnut")));
        QVERIFY(answerSheet(QStringLiteral("Cancel")));
        QVERIFY(fs::exists(fixture.library / "Wood" / "Walnut.pbrp" / "Old.txt"));

        // A write that fails keeps the old one too: this version has a member whose name no folder takes.
        const std::string configuration = surfkit::Configuration::withName("Walnut").encodedText();
        // Common file systems allow at most 255 bytes in a file name, so the member with 300
        // characters cannot be written. The configuration is valid, which lets the paste get as
        // far as the question and fail only during the write.
        auto broken = platform::foundation::FileWrapper::directoryWithFileWrappers(
            {{"Configuration.json", platform::foundation::FileWrapper::regularFileWithContents(
                                        std::vector<std::uint8_t>(configuration.begin(), configuration.end()))},
             {std::string(300, 'x'), platform::foundation::FileWrapper::regularFileWithContents({1, 2, 3})}});
        // A directory wrapper put together in memory has no file name until one is set; one read
        // from disk brings its own.
        broken->setPreferredFilename("Walnut.pbrp");
        fixture.controller->pasteMaterial(broken);
        QTRY_VERIFY(shownSheet());
        QVERIFY(answerSheet(QStringLiteral("Replace")));
        QCOMPARE(recorder.messages(), QStringList{MaterialLibraryViewController::replaceFailedMessage});
        // Checks the text and not just that the file exists, so an emptied or half-restored
        // package would be noticed.
        QCOMPARE(contents(fixture.library / "Wood" / "Walnut.pbrp" / "Old.txt"), std::string("old"));

        // Replace swaps in the new version.
        fixture.controller->pasteMaterial(wrapper);
        QTRY_VERIFY(shownSheet());
        QVERIFY(answerSheet(QStringLiteral("Replace")));
        // Old.txt must be gone: the new package takes the place of the old one and is not merged
        // into it.
        QVERIFY(!fs::exists(fixture.library / "Wood" / "Walnut.pbrp" / "Old.txt"));
        QCOMPARE(contents(fixture.library / "Wood" / "Walnut.pbrp" / "New.txt"), std::string("new"));
    }

    void saving_data() {
        QTest::addColumn<IndexPath>("row");
        QTest::addColumn<bool>("removeFirst"); // the category folder is gone before the save
        QTest::addColumn<QString>("answer");   // to "Add Material To Library.", empty when it must not show
        QTest::addColumn<QString>("posted");   // the folder posted, below the library; empty for none
        QTest::newRow("an existing folder posts at once") << IndexPath{0, 0} << false << ""
                                                          << "Stone/Floors";
        QTest::newRow("a material row names its folder") << IndexPath{0, 0, 0} << false << ""
                                                         << "Stone/Floors";
        QTest::newRow("a missing folder after Create") << IndexPath{0, 1} << true << "Create"
                                                       << "Stone/Walls";
        QTest::newRow("a missing folder, cancelled") << IndexPath{0, 1} << true << "Cancel"
                                                     << "";
    }
    void saving() {
        QFETCH(IndexPath, row);
        QFETCH(bool, removeFirst);
        QFETCH(QString, answer);
        QFETCH(QString, posted);
        Fixture fixture;
        // The folder goes without a rescan, so the row for Walls is still in the outline and can
        // be selected although its folder is missing.
        if (removeFirst) fs::remove_all(fixture.library / "Stone" / "Walls");
        QStringList log;
        platform::foundation::UserInfo info;
        // Listens for posts from this controller. The lambda writes into log and info by
        // reference, so both are declared before the token and outlive it.
        auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            MaterialLibraryViewController::saveMaterialNotification, fixture.controller,
            [&](const platform::foundation::Notification& notification) {
                info = notification.userInfo;
                // The posted path is absolute and lies in a temporary folder, so it is made
                // relative to the library to match the table, for example "Stone/Floors".
                log << QString::fromStdString(
                    fs::relative(*notification.value<fs::path>(MaterialLibraryViewController::pathKey), fixture.library)
                        .string());
            });
        fixture.select(row);
        fixture.controller->saveMaterialToSelection(true);
        if (!answer.isEmpty()) {
            QTRY_VERIFY(shownSheet());
            QCOMPARE(shownSheet()->text(), QStringLiteral("Add Material To Library."));
            // The question shows the path from the library folder's own name on, not the full path
            // on disk.
            QCOMPARE(shownSheet()->informativeText(),
                     QStringLiteral("Library path Library/Stone/Walls does not exist."));
            QVERIFY(answerSheet(answer));
        } else {
            QVERIFY(!shownSheet());
        }
        // Comparing whole lists also checks the count: a second post for the same save would fail
        // here, and so would a post after Cancel.
        QCOMPARE(log, posted.isEmpty() ? QStringList{} : QStringList{posted});
        if (posted.isEmpty()) {
            QVERIFY(!fs::exists(fixture.library / "Stone" / "Walls"));
            return;
        }
        QVERIFY(fs::is_directory(fixture.library / posted.toStdString()));
        // The size together with the four lookups below fixes the exact set of keys; an additional
        // entry fails here, a missing or renamed one by its name.
        QCOMPARE(info.size(), std::size_t(4));
        for (const char* key :
             {MaterialLibraryViewController::pathKey, MaterialLibraryViewController::nodeKey,
              MaterialLibraryViewController::windowKey, MaterialLibraryViewController::documentWindowKey})
            QVERIFY2(info.count(key), key);
        // any_cast wants the exact stored type, so the sender has to store a QWidget*; a pointer
        // to a derived class would throw. The value is the top-level window, which window() finds
        // from the view.
        QCOMPARE(std::any_cast<QWidget*>(info[MaterialLibraryViewController::windowKey]), fixture.window->window());
    }

    void aFolderThatCannotBeMadeSaysSo() {
        Fixture fixture;
        AlertRecorder recorder;
        // The category's folder cannot be made where a file stands.
        fs::remove_all(fixture.library / "Stone" / "Walls");
        std::ofstream(fixture.library / "Stone" / "Walls") << "a file";
        // Called directly with a path and a node, which leaves out the selection and the question
        // and goes straight to making the folder.
        fixture.controller->postSaveMaterial(
            fixture.library / "Stone" / "Walls",
            MaterialLibraryNode("Walls", MaterialLibraryNode::LibraryNodeType::subCategory));
        QCOMPARE(recorder.messages(), QStringList{MaterialLibraryViewController::createFailedMessage});
        QVERIFY(recorder.alerts.front().contains(QStringLiteral("Walls")));
    }

    // The four places stand for add, delete, copy and paste, with a dash for a disabled button.
    // "ad-p" means that all but copy are enabled. A main category allows only add, even with
    // something to paste.
    void buttons_data() {
        QTest::addColumn<IndexPath>("row"); // empty: no selection
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<QString>("enabled"); // of add, delete, copy, paste
        QTest::newRow("nothing selected") << IndexPath{} << true << "----";
        QTest::newRow("category") << IndexPath{0} << true << "a---";
        QTest::newRow("sub-category") << IndexPath{0, 1} << true << "ad-p";
        QTest::newRow("sub-category, empty clipboard") << IndexPath{0, 1} << false << "ad--";
        QTest::newRow("material") << IndexPath{1, 0} << true << "-dcp";
    }
    void buttons() {
        QFETCH(IndexPath, row);
        QFETCH(bool, clipboard);
        QFETCH(QString, enabled);
        Fixture fixture;
        if (clipboard)
            fixture.pasteboard->writeFileWrapper(*platform::foundation::FileWrapper::regularFileWithContents({}));
        // An empty path in the table means no selection. It becomes an empty list, since a list
        // holding an empty path would be a selection of one.
        fixture.tree()->setSelectionIndexPaths(row.empty() ? std::vector<IndexPath>{} : std::vector<IndexPath>{row});
        fixture.controller->updateButtons();
        QString got;
        got += fixture.controller->addButton()->isEnabled() ? 'a' : '-';
        got += fixture.controller->deleteButton()->isEnabled() ? 'd' : '-';
        got += fixture.controller->copyButton()->isEnabled() ? 'c' : '-';
        got += fixture.controller->pasteButton()->isEnabled() ? 'p' : '-';
        QCOMPARE(got, enabled);
        QMenu* menu = fixture.controller->addButton()->menu();
        QVERIFY(menu);
        // The add button has its menu in both states; the menu has entries only while the button
        // is enabled.
        QCOMPARE(menu->isEmpty(), !enabled.startsWith(QLatin1Char('a')));
    }

    void theContextMenuOfACategoryOffersTheMissingDefaultCategories() {
        Fixture fixture;
        std::unique_ptr<QMenu> menu(
            fixture.controller->outlineViewMenuForRows(fixture.controller->outline(), {fixture.viewRow({0})}));
        QStringList titles;
        QAction* metal = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            // A disabled entry is marked in its text, so the comparison below covers texts, order
            // and state together.
            titles << action->text() + (action->isEnabled() ? "" : " (off)");
            // The entries for default categories are indented with spaces, so the text is trimmed
            // before it is compared.
            if (action->text().trimmed() == QLatin1String("Metal")) metal = action;
        }
        // The default library has Fabric, Metal, Stone and Wood; the fixture's Stone has all its sub-categories.
        QCOMPARE(titles,
                 (QStringList{"Show in File Manager", "Rename", "Add Main Category (off)", "    Fabric", "    Metal",
                              "    Add Custom Main Category\u2026", "Add Custom Subcategory to \u201cStone\u201d\u2026",
                              "Remove Main Category \u201cStone\u201d"}));
        QVERIFY(metal);
        // Choosing the entry makes the folder at once, with no name to type. The action belongs to
        // the menu, which must still be alive here.
        metal->trigger();
        QVERIFY(fs::is_directory(fixture.library / "Metal"));
    }

    void theContextMenuOfAMaterial() {
        Fixture fixture;
        std::unique_ptr<QMenu> menu(
            fixture.controller->outlineViewMenuForRows(fixture.controller->outline(), {fixture.viewRow({1, 0})}));
        QStringList titles;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) titles << action->text();
        QCOMPARE(titles,
                 (QStringList{"Show in File Manager", "Preview", "Open", "Rename", "Remove Material \u201cOak\u201d"}));
        // These are view rows, not an index path: two rows at once, the first two of the outline.
        // For several rows the method still returns a menu, but one without entries.
        std::unique_ptr<QMenu> several(
            fixture.controller->outlineViewMenuForRows(fixture.controller->outline(), {0, 1}));
        QVERIFY(several->isEmpty());
    }
};

// The class is declared with Q_OBJECT in a source file, so the output of moc has to be included
// after it for the test to link.
SURFKIT_UI_TEST_MAIN(MaterialLibraryViewControllerTests)
#include "MaterialLibraryViewControllerTests.moc"
