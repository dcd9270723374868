// File > Add Material to Library… in the program's real window on the example, as a user goes through it: the sheet
// opens window-modal on the window with the category tree of the settings; a sub-category added from a category's
// context menu is named by typing (a name that is no plain folder name is refused) and enables Next; "Show All"
// clears the selection and Next follows it, although the button has the keyboard; chosen again, Next asks before it
// makes the missing folder, and "Create" opens the save panel on the sheet at that folder; a typed name writes the
// material's package there, which the core reads back. Cancel ends the sheet, and the command then makes a new one.
// Screenshots of the sheet in the light and the dark palette (CTest runs it again at twice the scale).
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/TreeViewController/AddToLibraryController.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryQueries.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineModel.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/Controls/MenuItem.h"

using namespace lumatex;
using namespace lumatex::testing;
namespace fs = std::filesystem;

namespace {

// Right-clicks the row and chooses the item of the menu that opens whose title starts so; false when it did not.
bool chooseFromRowMenu(OutlineView* outline, const QModelIndex& index, const QString& title) {
    bool chosen = false;
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [&chosen, title, poll](int tries) {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (tries > 0) QTimer::singleShot(10, [poll, tries] { (*poll)(tries - 1); });
            return;
        }
        for (QAction* item : menu->actions())
            if (surfkit::ui::menuItem::title(item).trimmed().startsWith(title) && item->isEnabled()) {
                chosen = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
                return;
            }
        menu->close();
    };
    QTimer::singleShot(0, [poll] { (*poll)(300); });
    outline->scrollTo(index);
    QWidget* window = outline->window();
    const QPoint at = outline->viewport()->mapTo(window, outline->visualRect(index).center());
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, at);
    return QTest::qWaitFor([&chosen] { return chosen; }, 3000);
}

// The row's title editor, once it has the keyboard; null when none opened.
QLineEdit* titleEditor() {
    if (!QTest::qWaitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, 3000))
        return nullptr;
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

bool showsRefused(QLineEdit* editor) {
    return editor->palette().color(QPalette::Text) == QColor(Qt::red);
}

} // namespace

class AddToLibraryWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        program_ = std::make_unique<ProgramFixture>();
        // Start-up puts the first library in place.
        program_->launch();
        QVERIFY(program_->closeAll());
        opened_ = program_->open(program_->copyOfTheExample(), QSize(1180, 760));
        QVERIFY(opened_);
        QTRY_VERIFY_WITH_TIMEOUT(opened_.document->selectedConfigurationName(), 20000);
    }
    void cleanupTestCase() {
        opened_ = {};
        program_.reset();
    }

    void theSheetSavesTheMaterialIntoAChosenCategory() {
        QVERIFY(chooseMenuItem(opened_.window, QStringLiteral("File"), "addMaterialToLibrary:"));
        AddToLibraryController* sheet = opened_.workspace->addToLibraryController();
        QVERIFY(sheet);
        QWidget* window = sheet->view()->window();
        QTRY_VERIFY(window->isVisible());
        QVERIFY(window != opened_.window);
        QCOMPARE(window->parentWidget(), opened_.window);
        QCOMPARE(window->windowModality(), Qt::WindowModal);
        QVERIFY(!sheet->nextButton()->isEnabled());

        // A new sub-category of the first category, from that row's context menu; its title is edited at once.
        OutlineView* outline = sheet->outline();
        OutlineModel* model = sheet->treeControllerObject()->model();
        const QModelIndex category = model->index(0, 0, {});
        QVERIFY(category.isValid());
        const QString categoryTitle = model->nodeOf(category)->title;
        QVERIFY(chooseFromRowMenu(outline, category, QStringLiteral("Add Custom Subcategory")));
        OutlineNode* added = nullptr;
        QTRY_VERIFY((added = sheet->selectedOutlineNode()) && added->parent() == model->nodeOf(category));
        // A name that is no plain folder name shows refused as it is typed; a plain one does not, and Return takes it.
        QLineEdit* editor = titleEditor();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("../Outside"));
        QVERIFY(showsRefused(editor));
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Sheet Tests"));
        QVERIFY(!showsRefused(editor));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(added->title, QStringLiteral("Sheet Tests"));
        const auto node = libraryNodeOf(added);
        QVERIFY(node);
        QCOMPARE(node->name(), std::string("Sheet Tests"));
        QCOMPARE(node->type(), surfkit::MaterialLibraryNode::LibraryNodeType::subCategory);
        const fs::path folder = sheet->libraryFolder() / categoryTitle.toStdString() / "Sheet Tests";
        QVERIFY(!fs::exists(folder));
        QTRY_VERIFY(sheet->nextButton()->isEnabled());
        QTest::qWait(100);
        saveScreenshotsInBothPalettes(window, QStringLiteral("add-to-library-sheet"));

        // Show All clears the selection while the button has the keyboard: Next follows.
        QTest::mouseClick(sheet->actionButton(), Qt::LeftButton);
        QVERIFY(sheet->treeControllerObject()->selectedNodes().empty());
        QTRY_VERIFY(!sheet->nextButton()->isEnabled());
        QTest::qWait(100);
        QVERIFY(!sheet->nextButton()->isEnabled());
        const QModelIndex chosen = model->indexOf(added);

        // Chosen again; Next asks before it makes the folder, then the save panel opens on the sheet there.
        outline->scrollTo(chosen);
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(chosen).center());
        QTRY_VERIFY(sheet->nextButton()->isEnabled());
        QString question;
        surfkit::ui::testing::pressAlertButtonLater(QStringLiteral("Create"),
                                                    [&](QMessageBox* box) { question = box->text(); });
        QString panelFolder;
        answerFileDialogLater(QStringLiteral("SaveMaterialPanel"), QStringLiteral("Sheet Tiles"),
                              [&](QFileDialog* panel) {
                                  panelFolder = panel->directory().absolutePath();
                                  QVERIFY(panel->parentWidget() == window);
                              });
        QTest::mouseClick(sheet->nextButton(), Qt::LeftButton);
        const fs::path written = folder / "Sheet Tiles.pbrp";
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(written / "Configuration.json"), 20000);
        QCOMPARE(question, QStringLiteral("Add Material To Library."));
        QCOMPARE(panelFolder, QString::fromStdString(folder.string()));
        surfkit::PBRDocument reader;
        reader.readPBRConfiguration(written, surfkit::PBRDocument::PBRPackageDocumentType);
        QCOMPARE(reader.configuration().materials, std::vector<std::string>{"Sheet Tiles"});

        // The sheet stays until Cancel; the next command makes a new one.
        QVERIFY(window->isVisible());
        const QPointer<AddToLibraryController> first(sheet);
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!first);
        QVERIFY(!opened_.workspace->addToLibraryController());
        QVERIFY(ProgramFixture::activate(opened_.window));
        QVERIFY(chooseMenuItem(opened_.window, QStringLiteral("File"), "addMaterialToLibrary:"));
        QVERIFY(opened_.workspace->addToLibraryController());
        QTRY_VERIFY(opened_.workspace->addToLibraryController()->view()->window()->isVisible());
        QTest::mouseClick(opened_.workspace->addToLibraryController()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!opened_.workspace->addToLibraryController());
    }

private:
    std::unique_ptr<ProgramFixture> program_;
    ProgramFixture::Opened opened_;
};

SURFKIT_UI_TEST_MAIN(AddToLibraryWindowTests)
#include "AddToLibraryWindowTests.moc"
