// The library scan on fixture folders (order at each depth, packages as one material, names with dots, left-out
// entries, an unreadable folder, a link loop, a link into another folder) and the row queries (unique titles,
// category names, finding rows by node and by file, the list differences behind the menus).
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Lumatex/Lumatex/App/LibraryFolders.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryQueries.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryViewController.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
namespace fs = std::filesystem;
using surfkit::MaterialLibraryNode;
using Type = MaterialLibraryNode::LibraryNodeType;

namespace {

// Makes the folders on the way too, so touching Granite.pbrp/Configuration.json also creates the
// package folder. Every file gets the same content, so differences between the scanned entries
// come from their names and places alone.
void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "{}";
}

// "name(children)" for every node, types as c, s, m.
QString outline(const std::vector<MaterialLibraryNode>& nodes) {
    // Writes the tree on one line so that a single comparison covers order, nesting and types, for
    // example "Wood:c(A:m b:m)". The brackets are left out for a node without children, so an
    // empty category reads "Empty:c", and no nodes at all give an empty string.
    QStringList parts;
    for (const MaterialLibraryNode& node : nodes) {
        // Whatever is neither a category nor a sub-category is written as m.
        const char type = node.type() == Type::category ? 'c' : node.type() == Type::subCategory ? 's' : 'm';
        QString part = QString::fromStdString(node.name()) + QLatin1Char(':') + QLatin1Char(type);
        if (!node.children().empty()) part += QLatin1Char('(') + outline(node.children()) + QLatin1Char(')');
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

// What one scan delivered. An empty tree without an error looks the same as no answer at all,
// which is why called is kept beside them.
struct Scan {
    surfkit::MaterialLibraryTree tree;
    std::exception_ptr error;
    bool called = false;
};

// The handler writes into the local result, which is returned right after execute. An answer
// therefore counts only if it comes before execute returns; called stays false otherwise.
Scan scan(const fs::path& folder) {
    Scan result;
    ParseMaterialLibraryOperation operation(
        [&](const surfkit::MaterialLibraryTree& tree, std::exception_ptr error) {
            result.tree = tree;
            result.error = error;
            result.called = true;
        },
        folder);
    operation.execute();
    return result;
}

} // namespace

// The scan tests build their folders in a QTemporaryDir, which is removed when the test ends. The
// row queries need no files: their paths are just values to compare.
class MaterialLibraryQueriesTests : public QObject {
    Q_OBJECT
private slots:
    void theLibraryFolderLiesInTheDataHome() {
        // The whole path is compared here: with a data home of /tmp/home it has to be
        // /tmp/home/Lumatex/Library. For the models folder just the last part is checked.
        QCOMPARE(QString::fromStdString(libraryFolderURL().string()),
                 qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Lumatex/Library"));
        QCOMPARE(QString::fromStdString(modelsFolderURL().filename().string()), QStringLiteral("Models"));
    }

    // The fixture mixes entries that must show with ones that must not, and the expected line
    // further down covers them all at once: a left-out entry that slipped in would change it.
    void scanReadsCategoriesSubCategoriesAndMaterials() {
        QTemporaryDir root;
        const fs::path library = fs::path(root.path().toStdString()) / "Library";
        // Written out of order on purpose. The expected order within Wood is A, C folder, b:
        // capitals come before small letters, and folders are not grouped apart from materials.
        touch(library / "Wood" / "b.pbr");
        touch(library / "Wood" / "A.pbr");
        // A folder below a sub-category is again a sub-category, so Deep comes out as s, like its
        // parent.
        fs::create_directories(library / "Wood" / "C folder" / "Deep");
        touch(library / "Wood" / "C folder" / "Deep" / "Oak.pbr");
        // The package folder counts as one material and its content is not listed, so Granite has
        // no children.
        touch(library / "Metals" / "Granite.pbrp" / "Configuration.json");
        // Just the last extension is taken off, so the material is named Old.Copper and not Old.
        touch(library / "Metals" / "Old.Copper.pbr");
        touch(library / "Metals" / "notes.txt");
        // The extension is compared by case: .PBR is left out just as notes.txt is.
        touch(library / "Metals" / "Rock.PBR");
        touch(library / "Metals" / ".DS_Store");
        // A hidden folder is skipped with all it holds, even though Secret.pbr would count
        // elsewhere.
        touch(library / "Metals" / ".hidden" / "Secret.pbr");
        touch(library / ".directory");
        // A folder without materials still becomes a category.
        fs::create_directories(library / "Empty");
        const Scan result = scan(library);
        QVERIFY(result.called);
        QVERIFY(!result.error);
        // The top level as the tree sorts it; below it by name, capitals first.
        QCOMPARE(outline(result.tree.children()), QStringLiteral("Empty:c Metals:c(Granite:m Old.Copper:m) "
                                                                 "Wood:c(A:m C folder:s(Deep:s(Oak:m)) b:m)"));
        // Child 1 of the sorted top level is Metals, after Empty, and its child 0 is Granite.
        const MaterialLibraryNode& granite = result.tree.children()[1].children()[0];
        // The node's file is the package folder itself, with the extension that the name leaves
        // out, and not the configuration inside it.
        QCOMPARE(libraryNodeURL(granite), std::optional(library / "Metals" / "Granite.pbrp"));
    }

    void scanFailuresDeliverTheEmptyTreeAndTheError() {
        QTemporaryDir root;
        const fs::path library = fs::path(root.path().toStdString()) / "Library";
        // The folder has not been created yet, and the handler is still called, with an error and
        // an empty tree.
        Scan missing = scan(library);
        QVERIFY(missing.called && missing.error);
        QVERIFY(missing.tree.children().empty());

        // Oak could be read without trouble. That the tree is empty all the same shows that one
        // unreadable folder, even two levels down, discards the whole scan and not just its own
        // branch.
        touch(library / "Wood" / "Oak.pbr");
        fs::create_directories(library / "Stone" / "Locked");
        fs::permissions(library / "Stone" / "Locked", fs::perms::none);
        // Root reads every folder: the scan then runs as nobody, who may enter everything but the locked one.
        const bool asRoot = geteuid() == 0;
        if (asRoot) {
            // Goes from the library up to the root, because a user needs the right to enter each
            // folder on the way to reach the one below. With /tmp/x/Library the loop opens
            // Library, x and tmp.
            for (fs::path folder = library; folder != folder.root_path(); folder = folder.parent_path())
                fs::permissions(folder,
                                fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                                    fs::perms::group_exec,
                                fs::perm_options::add);
            // Just the effective user changes; the real one stays root, which is what lets the
            // process switch back.
            QVERIFY(seteuid(65534) == 0);
        }
        Scan unreadable = scan(library);
        // Switched back before the results are checked, so that a failed check cannot leave the
        // later tests running as nobody.
        if (asRoot) QVERIFY(seteuid(0) == 0);
        // Opened again so that the removal of the temporary folder can read it.
        fs::permissions(library / "Stone" / "Locked", fs::perms::owner_all);
        QVERIFY(unreadable.called && unreadable.error);
        QVERIFY(unreadable.tree.children().empty());
    }

    // Back points at the library itself, so following it would run through
    // Library/Wood/Back/Wood/Back without end. It is left out altogether and does not count as an
    // error. Stone leads out of the library without a loop, so it is entered and shown under the
    // link's name, not as Elsewhere.
    void linkedFoldersAreEnteredUnlessTheyLoop() {
        QTemporaryDir root;
        const fs::path base = root.path().toStdString();
        const fs::path library = base / "Library";
        // Has to come before the links, since it creates the Library and Wood folders in which
        // they are placed.
        touch(library / "Wood" / "Oak.pbr");
        touch(base / "Elsewhere" / "Slate.pbr");
        fs::create_directory_symlink(library, library / "Wood" / "Back");
        fs::create_directory_symlink(base / "Elsewhere", library / "Stone");
        const Scan result = scan(library);
        QVERIFY(!result.error);
        QCOMPARE(outline(result.tree.children()), QStringLiteral("Stone:c(Slate:m) Wood:c(Oak:m)"));
    }

    // The proposed title is taken if it is free, else the lowest free number is added, starting at
    // 1. With Folder and Folder_1 taken the result is Folder_2; with Folder and Folder_2 taken the
    // gap is filled with Folder_1. A numbered sibling alone does not matter, and folder and Folder
    // are different titles.
    void uniqueChildTitle_data() {
        QTest::addColumn<QStringList>("children");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{} << "Folder"
                              << "Folder";
        QTest::newRow("taken") << QStringList{"Folder", "Folder_1"} << "Folder"
                               << "Folder_2";
        QTest::newRow("only a numbered one") << QStringList{"Folder_1"} << "Folder"
                                             << "Folder";
        QTest::newRow("gap") << QStringList{"Folder", "Folder_2"} << "Folder"
                             << "Folder_1";
        QTest::newRow("case counts") << QStringList{"folder"} << "Folder"
                                     << "Folder";
    }
    void uniqueChildTitle() {
        QFETCH(QStringList, children);
        QFETCH(QString, proposed);
        QFETCH(QString, expected);
        OutlineNode parent;
        for (const QString& title : children)
            parent.insertChild(parent.childCount(), std::make_unique<OutlineNode>(OutlineNodeType::subCategory, title));
        // The namespace is needed because this test has the same name, which would hide the
        // function inside the class.
        QCOMPARE(lumatex::uniqueChildTitle(parent, proposed), expected);
    }

    void rowQueries() {
        // Metals / Brushed / Steel, as the library outline makes its rows.
        MaterialLibraryNode metals("Metals", Type::category);
        metals.setRepresentedObject(fs::path("/l/Metals"));
        MaterialLibraryNode brushed("Brushed", Type::subCategory);
        brushed.setRepresentedObject(fs::path("/l/Metals/Brushed"));
        MaterialLibraryNode steel("Steel", Type::material);
        steel.setRepresentedObject(fs::path("/l/Metals/Brushed/Steel.pbr"));
        brushed.addNode(steel);
        metals.addNode(brushed);
        OutlineModel model;
        std::vector<std::unique_ptr<OutlineNode>> rows;
        // Wood gets no file, so looking it up has to go by name. The lookup further down asks for
        // it as a sub-category while the row is a category, and still finds {0}: the type does not
        // count.
        rows.push_back(
            MaterialLibraryViewController::makeLibraryOutlineNode(MaterialLibraryNode("Wood", Type::category)));
        rows.push_back(MaterialLibraryViewController::makeLibraryOutlineNode(metals));
        // The row pointers stay usable after the rows go to the model, because moving a unique_ptr
        // leaves the node where it is.
        OutlineNode* brushedRow =
            rows.back()->insertChild(0, MaterialLibraryViewController::makeLibraryOutlineNode(brushed));
        OutlineNode* steelRow =
            brushedRow->insertChild(0, MaterialLibraryViewController::makeLibraryOutlineNode(steel));
        model.setContents(std::move(rows));

        // Names run from the inside outwards and leave out the material's own, while a category
        // row gives its own name. A list passed in stays in front, so {"x"} and the Wood row give
        // x, Wood.
        QCOMPARE(libraryCategoryNames(steelRow), (std::vector<std::string>{"Brushed", "Metals"}));
        QCOMPARE(libraryCategoryNames(model.nodeAt({1})), (std::vector<std::string>{"Metals"}));
        QCOMPARE(libraryCategoryNames(model.nodeAt({0}), {"x"}), (std::vector<std::string>{"x", "Wood"}));
        // Read from the top: row 1 is Metals, its row 0 Brushed and its row 0 Steel.
        QCOMPARE(indexPathOfLibraryURL(model, "/l/Metals/Brushed/Steel.pbr"), std::optional(IndexPath{1, 0, 0}));
        QCOMPARE(indexPathOfLibraryURL(model, "/l/Metals/Brushed/Gone.pbr"), std::nullopt);
        QCOMPARE(indexPathOfLibraryNode(model, brushed), std::optional(IndexPath{1, 0}));
        // Nodes without a file compare by name.
        QCOMPARE(indexPathOfLibraryNode(model, MaterialLibraryNode("Wood", Type::subCategory)),
                 std::optional(IndexPath{0}));
        QCOMPARE(steelRow->url, std::optional(fs::path("/l/Metals/Brushed/Steel.pbr")));
        QCOMPARE(steelRow->type, OutlineNodeType::material);
    }

    // The difference goes one way and keeps the order of the first list. From Wood, Stone, Metal
    // against Metal, Glass come Wood and Stone; Glass, which just the second list has, is not
    // reported.
    void listDifferences() {
        auto names = [](const std::vector<MaterialLibraryNode>& nodes) {
            QStringList list;
            for (const auto& node : nodes)
                list << QString::fromStdString(node.name());
            return list;
        };
        std::vector<MaterialLibraryNode> a{
            {"Wood", Type::category}, {"Stone", Type::category}, {"Metal", Type::category}};
        std::vector<MaterialLibraryNode> b{{"Metal", Type::category}, {"Glass", Type::category}};
        QCOMPARE(names(libraryNodesMissing(a, b)), (QStringList{"Wood", "Stone"}));
        QVERIFY(libraryNodesMissing(b, b).empty());
        // A category that only one side has gives no sub-categories.
        QVERIFY(missingSubcategories("No Such Category", a).empty());
        const auto& defaults = surfkit::MaterialLibraryTree::defaultLibrary().children();
        QVERIFY(!defaults.empty());
        // The default library has to hold a category with two or more sub-categories, so that one
        // can be shown and at least one is left to be missing.
        const MaterialLibraryNode& withChildren =
            *std::find_if(defaults.begin(), defaults.end(),
                          [](const MaterialLibraryNode& node) { return node.children().size() >= 2; });
        // Stands for a library on show that has the category but just its first sub-category. For
        // children A, B and C the missing ones are then B and C, still in the default order.
        MaterialLibraryNode shown(withChildren.name(), Type::category);
        shown.addNode(withChildren.children().front());
        const auto missing = missingSubcategories(withChildren.name(), {shown});
        QCOMPARE(missing.size(), withChildren.children().size() - 1);
        QCOMPARE(missing.front().name(), withChildren.children()[1].name());
    }

    // A plain name is a single path component that stands for a folder of its own. A slash would
    // lead into another folder, and the two dot names mean the folder itself and its parent, but
    // dots within a name are fine.
    void plainFolderNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("plain") << "Wood" << true;
        QTest::newRow("dots inside") << "Old.Copper" << true;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("self") << "." << false;
        QTest::newRow("empty") << "" << false;
    }
    void plainFolderNames() {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(isPlainFolderName(name), plain);
    }
};

SURFKIT_UI_TEST_MAIN(MaterialLibraryQueriesTests)
#include "MaterialLibraryQueriesTests.moc"
