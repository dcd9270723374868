// The add-to-library sheet: the settings' category tree (else the default one), Next only for categories and
// sub-categories, show-all expanding and collapsing (and the empty search following it), Cancel ending the sheet
// with 0, and Next posting "saveMaterialNotification" with its four keys for an existing folder.
#include <QDialog>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Lumatex/Lumatex/App/LibraryFolders.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/TreeViewController/AddToLibraryController.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Lumatex/Lumatex/TreeViewController/tests/LibraryTestSupport.h"
#include "SurfkitCore/PBRFilter/Settings.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
namespace fs = std::filesystem;
using surfkit::MaterialLibraryNode;
using Type = MaterialLibraryNode::LibraryNodeType;

namespace {

// The sheet in a dialog over a document window.
struct Fixture {
    // Declared first and therefore destroyed last: the sheet is its child and is deleted with it,
    // after owner has let go of the controller.
    QWidget documentWindow;
    QDialog* sheet = new QDialog(&documentWindow);
    surfkit::ui::ViewControllerPtr owner{new AddToLibraryController};
    AddToLibraryController* controller = static_cast<AddToLibraryController*>(owner.get());
    Fixture() {
        documentWindow.resize(600, 500);
        documentWindow.show();
        auto* layout = new QVBoxLayout(sheet);
        layout->addWidget(controller->view());
        sheet->resize(360, 420);
        sheet->setWindowModality(Qt::WindowModal);
        // Unlike exec(), open() returns at once, so the test body goes on while the sheet is up.
        sheet->open();
        // Clicks are sent to the sheet's buttons later, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        controller->outline()->setFocus();
    }
    TreeController* tree() const { return controller->treeControllerObject(); }
    QStringList topTitles() const {
        QStringList list;
        for (const auto& row : tree()->contents())
            list << row->title;
        return list;
    }
};

// Turns the library's std::string names into the QStringList form that topTitles() gives, so that
// the two compare directly.
QStringList names(const std::vector<MaterialLibraryNode>& nodes) {
    QStringList list;
    for (const auto& node : nodes)
        list << QString::fromStdString(node.name());
    return list;
}

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase once ahead of the
// others. They share one process and thus one SettingsManager, so a test that changes the settings
// has to put them back.
class AddToLibraryControllerTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpProcess(); }

    void theSettingsTreeOrTheDefaultOne() {
        {
            Fixture fixture;
            // The default tree is expected only while the settings hold none, so this condition is
            // checked before the titles.
            QVERIFY(!surfkit::SettingsManager::shared().setting().libraryTree);
            QCOMPARE(fixture.topTitles(), names(surfkit::Settings::defaultLibraryTree().children()));
        }
        // Works on a copy; the manager gets the change through setSetting. The earlier fixture has
        // closed with its block, and the one below is built after the change, so its sheet starts
        // from the new tree.
        surfkit::Settings setting = surfkit::SettingsManager::shared().setting();
        MaterialLibraryNode glass("Glass", Type::category);
        glass.addNode(MaterialLibraryNode("Frosted", Type::subCategory));
        // Glass is handed over before Clay but the rows are expected as Clay, Glass. That puts
        // Glass at row 1 and its sub-category Frosted at {1, 0}.
        setting.libraryTree = surfkit::MaterialLibraryTree({glass, MaterialLibraryNode("Clay", Type::category)});
        surfkit::SettingsManager::shared().setSetting(setting);
        Fixture fixture;
        QCOMPARE(fixture.topTitles(), (QStringList{"Clay", "Glass"}));
        QCOMPARE(fixture.tree()->nodeAt({1, 0})->title, QStringLiteral("Frosted"));
        // Takes the tree out again, because the later tests count on the default one.
        setting.libraryTree.reset();
        surfkit::SettingsManager::shared().setSetting(setting);
    }

    void nextOnlyOnCategories() {
        Fixture fixture;
        auto select = [&](const IndexPath& path) { fixture.tree()->setSelectionIndexPaths({path}); };
        QVERIFY(!fixture.controller->nextButton()->isEnabled());
        select({0});
        // The button may follow the selection with a delay, so QTRY_VERIFY keeps events running
        // until the state is right or its time is up.
        QTRY_VERIFY(fixture.controller->nextButton()->isEnabled());
        fixture.tree()->setSelectionIndexPaths({});
        QTRY_VERIFY(!fixture.controller->nextButton()->isEnabled());
        // Relies on the first default category having at least one sub-category.
        select({0, 0});
        QTRY_VERIFY(fixture.controller->nextButton()->isEnabled());
        // A material row of the settings tree.
        auto material =
            MaterialLibraryViewController::makeLibraryOutlineNode(MaterialLibraryNode("Oak", Type::material));
        // No select call is needed: insert() selects the new row alone, so the selection moves
        // from the sub-category to a material and Next must go off.
        fixture.tree()->insert({0, 0, 0}, std::move(material));
        QTRY_VERIFY(!fixture.controller->nextButton()->isEnabled());
    }

    void showAllExpandsAndCollapses() {
        Fixture fixture;
        OutlineView* view = fixture.controller->outline();
        // The index is used to the end of the test and is good only while the model's rows stay in
        // place.
        const QModelIndex first = fixture.tree()->model()->indexAt({0});
        QVERIFY(!view->isExpanded(first));
        // Selects a row first, so that the empty selection checked after the click shows that the
        // button cleared it.
        fixture.tree()->setSelectionIndexPaths({{0}});
        QTest::mouseClick(fixture.controller->actionButton(), Qt::LeftButton);
        QVERIFY(fixture.controller->showAll());
        QVERIFY(view->isExpanded(first));
        QVERIFY(fixture.tree()->selectionIndexPaths().empty());
        // Clearing the search keeps everything shown now.
        fixture.controller->searchField()->setText(QStringLiteral("xyz"));
        fixture.controller->searchField()->clear();
        QVERIFY(view->isExpanded(first));
        fixture.tree()->setSelectionIndexPaths({{0}});
        QTest::mouseClick(fixture.controller->actionButton(), Qt::LeftButton);
        QVERIFY(!fixture.controller->showAll());
        QVERIFY(!view->isExpanded(first));
        QVERIFY(fixture.tree()->selectionIndexPaths().empty());
        // Opens the rows directly in the view while showAll() is false. Emptying the search must
        // then collapse them again, which shows that it follows showAll() and not the state the
        // view was in.
        view->expandAll();
        fixture.controller->searchField()->setText(QStringLiteral("xyz"));
        fixture.controller->searchField()->clear();
        QVERIFY(!view->isExpanded(first));
    }

    void cancelEndsTheSheetWithZero() {
        Fixture fixture;
        // The spy is set up before the click, as it records only what is emitted after its
        // creation.
        QSignalSpy finished(fixture.sheet, &QDialog::finished);
        QTest::mouseClick(fixture.controller->cancelButton(), Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 1);
        // The outer list holds the emissions and the inner one the arguments, so this is the
        // result code of the first finished signal.
        QCOMPARE(finished.front().front().toInt(), 0);
    }

    void nextPostsTheSaveRequest() {
        Fixture fixture;
        const surfkit::MaterialLibraryNode& category = surfkit::Settings::defaultLibraryTree().children().front();
        // Next is to post for a folder that exists. create_directories also makes missing parents
        // and accepts a folder that is already there.
        fs::create_directories(libraryFolderURL() / category.name());
        platform::foundation::UserInfo info;
        int posts = 0;
        // The lambda writes to info and posts by reference; both are declared before the token and
        // so are destroyed after it.
        auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            MaterialLibraryViewController::saveMaterialNotification, nullptr,
            [&](const platform::foundation::Notification& notification) {
                info = notification.userInfo;
                ++posts;
            });
        fixture.tree()->setSelectionIndexPaths({{0}});
        QTRY_VERIFY(fixture.controller->nextButton()->isEnabled());
        QTest::mouseClick(fixture.controller->nextButton(), Qt::LeftButton);
        // Compared without waiting, so the request has to be posted before mouseClick returns.
        QCOMPARE(posts, 1);
        QCOMPARE(std::any_cast<fs::path>(info[MaterialLibraryViewController::pathKey]),
                 libraryFolderURL() / category.name());
        QCOMPARE(std::any_cast<MaterialLibraryNode>(info[MaterialLibraryViewController::nodeKey]).name(),
                 category.name());
        // std::any_cast needs the exact type that was stored: the sheet must be posted as a
        // QWidget*, and a QDialog* would throw here. The static_cast gives QCOMPARE the same type
        // on both sides.
        QCOMPARE(std::any_cast<QWidget*>(info[MaterialLibraryViewController::windowKey]),
                 static_cast<QWidget*>(fixture.sheet));
        QCOMPARE(std::any_cast<QWidget*>(info[MaterialLibraryViewController::documentWindowKey]),
                 &fixture.documentWindow);
        // The sheet stays open for another choice.
        QVERIFY(fixture.sheet->isVisible());
    }
};

SURFKIT_UI_TEST_MAIN(AddToLibraryControllerTests)
#include "AddToLibraryControllerTests.moc"
