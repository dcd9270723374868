// The document controller: one window per document, errors of opening, Save As in both forms through the save panel
// (a package folder chosen and replaced like a file), opening a package through the open panel, the "Save changes?"
// question, Revert, autosaves and the recent documents.
#include <QAbstractItemView>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/MenuItem.h"

using namespace lumatex;
using namespace lumatex::testing;
using namespace surfkit::ui::testing;
namespace fs = std::filesystem;
using ChangeType = platform::foundation::Document::ChangeType;

namespace {

// Drives one Application through its DocumentController and checks what reaches the disk, the
// windows and the recent paths. Each run of a test, and each row of a data test, gets its own
// folder with a fresh Brick.pbr, and cleanup closes what it left open without saving. Answers to
// panels and alerts are arranged before the call that brings them up, because several of those
// calls return only once they are answered. Calls that finish later report to a completion, which
// the tests wait for with the QTRY macros. The helper counts only visible windows, since a
// top-level widget can outlive its closing on screen.
int visibleDocumentWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<DocumentWindow*>(widget) && widget->isVisible()) ++count;
    return count;
}

} // namespace

// One Application serves all the tests of this class. What it holds beyond open documents, such as
// the recent list, is not reset by init or cleanup, so a test that depends on it has to set it
// first.
class DocumentControllerTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        setUpProcess();
        // The tests close their last window again and again. By default Qt would take that as a
        // reason to quit, which would end the event loop that later waits depend on.
        QApplication::setQuitOnLastWindowClosed(false);
        application = std::make_unique<Application>();
        QVERIFY(folder.isValid());
    }
    void init() {
        // Each data row runs init again, so the row's tag joins the folder name: the "replace" row
        // of savingOverAPackageAsksFirst works in "savingOverAPackageAsksFirst-replace". With one
        // folder for both rows, the second would find what the first had written. The tag is null
        // for a test without data.
        std::string name = QTest::currentTestFunction();
        if (const char* row = QTest::currentDataTag()) name += std::string("-") + row;
        root = fs::path(folder.path().toStdString()) / name;
        fs::create_directories(root);
        flat = writeFlatDocument(root / "Brick.pbr");
    }
    // Runs after each row too. Edited documents are closed with their changes dropped, so a test
    // may leave one open; a failure to close them fails the test that has just run.
    void cleanup() { QVERIFY(closeAllDiscarding(controller())); }
    void cleanupTestCase() { application.reset(); }

    void oneWindowPerDocument() {
        auto document = controller().openDocument(flat);
        QVERIFY(document);
        QCOMPARE(document->windowControllers().size(), std::size_t(1));
        DocumentWindow* window = document->windowControllers().front();
        // The "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it as set,
        // and the window shows an asterisk there only while isWindowModified() is true.
        QCOMPARE(window->windowTitle(), QStringLiteral("Brick[*]"));
        QVERIFY(!window->isWindowModified());
        QCOMPARE(document->fileType(), std::string(surfkit::PBRDocument::PBRDocumentType));
        // The same file by another spelling is the same document.
        auto again = controller().openDocument(root / "." / ".." / root.filename() / "Brick.pbr");
        // The shared pointers are compared, so an equal copy of the document would not pass.
        QCOMPARE(again, document);
        QCOMPARE(controller().documents().size(), std::size_t(1));
        QCOMPARE(visibleDocumentWindows(), 1);
        // The path is the plain one, although the second opening spelled it with dots. value(0)
        // gives an empty string for an empty list, so a missing entry fails the comparison instead
        // of reading past the end.
        QCOMPARE(controller().recentDocumentPaths().value(0), QString::fromStdString(flat.string()));
    }

    void aGLTFModelOpensAsANewUntitledDocument() {
        const fs::path model = root / "Chair.gltf";
        // The smallest useful model: an asset version and one scene without nodes. The stream is a
        // temporary, so the file is flushed and closed at the end of this statement, before it is
        // opened below.
        std::ofstream(model) << R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": []}]})";
        auto document = controller().openDocument(model);
        QVERIFY(document);
        // Without a file URL the new document is not tied to Chair.gltf, and that is also why the
        // second opening below cannot be matched to the first.
        QVERIFY(!document->fileURL());
        QCOMPARE(document->fileType(), std::string(surfkit::PBRDocument::PBRPackageDocumentType));
        QCOMPARE(document->windowDisplayName(), QStringLiteral("Material"));
        QCOMPARE(document->windowControllers().front()->windowTitle(), QStringLiteral("Material[*]"));
        // Opening it again makes another new document: it is not that file.
        auto second = controller().openDocument(model);
        QVERIFY(second && second != document);
        // The number comes from the first document still being open under the plain name.
        QCOMPARE(second->windowDisplayName(), QStringLiteral("Material 2"));
    }

    void aFileThatCannotBeOpenedIsReported_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "Missing.pbr";
        QTest::newRow("not a document") << "Notes.pbr";
        QTest::newRow("unknown kind") << "Photo.xyz";
    }
    void aFileThatCannotBeOpenedIsReported() {
        QFETCH(QString, name);
        // Only the "missing" row leaves the file out. The other two hold the same text and differ
        // in extension, .pbr against .xyz, so one fails on its contents and the other on its kind.
        if (name != QLatin1String("Missing.pbr")) std::ofstream(root / name.toStdString()) << "not JSON";
        QString shown;
        pressAlertButtonLater(QStringLiteral("OK"), [&](QMessageBox* box) { shown = box->text(); });
        // The result and the text are checked straight after the call, so the alert has to be
        // shown and answered before openDocument returns null.
        QVERIFY(!controller().openDocument(root / name.toStdString()));
        QCOMPARE(shown, QStringLiteral("The document \u201C%1\u201D could not be opened.").arg(name));
        QVERIFY(controller().documents().empty());
    }

    void saveAsWritesEitherForm_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("package");
        // A name typed without an extension takes that of the first type offered: "Copy" becomes
        // the folder Copy.pbrp. "Flat.pbr" keeps its own extension and becomes a single file.
        QTest::newRow("the package, offered first") << "Copy"
                                                    << "Copy.pbrp" << true;
        QTest::newRow("the flat form by its extension") << "Flat.pbr"
                                                        << "Flat.pbr" << false;
    }
    void saveAsWritesEitherForm() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(bool, package);
        auto document = controller().newDocument();
        // A new document counts as unedited. This change makes the later check that saving clears
        // the edited state mean something.
        document->updateChangeCount(ChangeType::changeDone);
        QStringList filters;
        // An untitled document has no place to save to, so the plain Save below brings up the save
        // panel. The filters are read while the panel is still there.
        answerFileDialogLater(QStringLiteral("SavePanel"), QString::fromStdString(root.string()) + '/' + typed,
                              [&](QFileDialog* panel) { filters = panel->nameFilters(); });
        // Empty means not yet answered, which a plain bool could not tell from an answer of false.
        std::optional<bool> saved;
        controller().saveDocument(document, [&](bool answer) { saved = answer; });
        QTRY_VERIFY(saved.has_value());
        QVERIFY(*saved);
        QVERIFY(filters.value(0).contains(QStringLiteral("*.pbrp")));
        QVERIFY(filters.value(1).contains(QStringLiteral("*.pbr")));
        const fs::path url = root / written.toStdString();
        QCOMPARE(document->fileURL(), std::optional(url));
        QCOMPARE(fs::is_directory(url), package);
        if (package) QVERIFY(fs::is_regular_file(url / "Configuration.json"));
        QVERIFY(!document->isDocumentEdited());
        // The title may follow the save a little later, hence the wait. completeBaseName() drops
        // only the last extension, so "Copy.pbrp" gives "Copy[*]".
        QTRY_COMPARE(document->windowControllers().front()->windowTitle(),
                     QFileInfo(written).completeBaseName() + QStringLiteral("[*]"));
        QCOMPARE(controller().recentDocumentPaths().value(0), QString::fromStdString(url.string()));
    }

    void savingOverAPackageAsksFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("saved");
        QTest::newRow("replace") << "Replace" << true;
        QTest::newRow("cancel") << "Cancel" << false;
    }
    void savingOverAPackageAsksFirst() {
        QFETCH(QString, answer);
        QFETCH(bool, saved);
        const fs::path existing = root / "Existing.pbrp";
        fs::create_directories(existing);
        // The marker shows whether the folder was replaced as a whole. Had the new package been
        // written into the old folder, the marker would still be there beside Configuration.json.
        std::ofstream(existing / "marker") << "old";
        auto document = controller().newDocument();
        QString question;
        answerFileDialogLater(QStringLiteral("SavePanel"), QString::fromStdString(existing.string()));
        pressAlertButtonLater(answer, [&](QMessageBox* box) {
            question = box->text();
            // Cancelling the question leads back to the save panel, and the save is not answered
            // until that is dismissed as well. The Escape comes 50 ms later so that the alert can
            // go first.
            if (!saved)
                QTimer::singleShot(50,
                                   [] { QTest::keyClick(fileDialog(QStringLiteral("SavePanel")), Qt::Key_Escape); });
        });
        std::optional<bool> result;
        controller().saveDocumentAs(document, [&](bool answered) { result = answered; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, saved);
        QCOMPARE(question, QStringLiteral("\"Existing.pbrp\" already exists. Do you want to replace it?"));
        // The two checks are opposites: after "Replace" the marker is gone and Configuration.json
        // is there, after "Cancel" the old folder is as it was.
        QCOMPARE(fs::exists(existing / "marker"), !saved);
        QCOMPARE(fs::exists(existing / "Configuration.json"), saved);
    }

    void thePackageIsOpenedLikeAFile_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("typed with Return") << false;
        QTest::newRow("double-clicked") << true;
    }
    void thePackageIsOpenedLikeAFile() {
        QFETCH(bool, doubleClick);
        // The package to open is made by saving Brick.pbr in the package form, so the test needs
        // no hand-written one.
        auto author = controller().openDocument(flat);
        bool saved = false;
        answerFileDialogLater(QStringLiteral("SavePanel"), QString::fromStdString((root / "Pack.pbrp").string()));
        controller().saveDocumentAs(author, [&](bool answer) { saved = answer; });
        QTRY_VERIFY(saved);
        // The author has become Pack.pbrp by now. Left open, it would be found as the document of
        // that file, and the opening below would prove nothing.
        QVERIFY(closeAllDiscarding(controller()));

        // The open panel runs inside the call below, so the test works it from timers. It looks
        // for the panel every 10 ms, up to 500 more times or about five seconds, and then gives up
        // without an answer.
        auto poll = std::make_shared<std::function<void(int)>>();
        *poll = [this, doubleClick, poll](int tries) {
            QFileDialog* panel = fileDialog(QStringLiteral("OpenPanel"));
            if (!panel) {
                if (tries > 0) QTimer::singleShot(10, [poll, tries] { (*poll)(tries - 1); });
                return;
            }
            // The panel may start in another folder. The bare name typed below and the entry
            // looked for in the list both need this one.
            panel->setDirectory(QString::fromStdString(root.string()));
            if (!doubleClick) {
                auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                field->setText(QStringLiteral("Pack.pbrp"));
                QTest::keyClick(field, Qt::Key_Return);
                return;
            }
            // The list shows the folder's entries once the file system model has read them.
            auto clickWhenListed = std::make_shared<std::function<void(int)>>();
            *clickWhenListed = [panel, clickWhenListed](int left) {
                auto* list = panel->findChild<QAbstractItemView*>(QStringLiteral("listView"));
                QModelIndex found;
                // A list that is not there yet counts as one without rows. Either way nothing is
                // found and the search runs again 20 ms later, up to 200 more times or about four
                // seconds.
                for (int row = 0; list && row < list->model()->rowCount(list->rootIndex()); ++row) {
                    QModelIndex index = list->model()->index(row, 0, list->rootIndex());
                    if (index.data().toString() == QLatin1String("Pack.pbrp")) found = index;
                }
                if (!found.isValid()) {
                    if (left > 0) QTimer::singleShot(20, [clickWhenListed, left] { (*clickWhenListed)(left - 1); });
                    return;
                }
                // visualRect() is in viewport coordinates, so the clicks go to the viewport and
                // not to the list itself.
                const QPoint centre = list->visualRect(found).center();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
            };
            (*clickWhenListed)(200);
        };
        // Starts from the event loop, so the first look happens once the panel's loop is running.
        QTimer::singleShot(0, [poll] { (*poll)(500); });
        controller().openDocumentWithPanel();
        // Checked without waiting: the call returns after the panel has been answered and the
        // document opened.
        QCOMPARE(controller().documents().size(), std::size_t(1));
        auto opened = controller().documents().front();
        QCOMPARE(opened->fileURL(), std::optional(root / "Pack.pbrp"));
        QCOMPARE(opened->fileType(), std::string(surfkit::PBRDocument::PBRPackageDocumentType));
    }

    void closingAnEditedDocumentAsks_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Cancel keeps it") << "Cancel" << false;
        QTest::newRow("Don't Save drops the changes") << "Don't Save" << true;
        QTest::newRow("Save saves, then closes") << "Save" << true;
    }
    void closingAnEditedDocumentAsks() {
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        auto document = controller().openDocument(flat);
        document->updateChangeCount(ChangeType::changeDone);
        // Only an edited document is autosaved, so the change has to come first. The path is
        // copied here because the file is looked for again after the document has closed.
        controller().autosaveAll();
        const auto autosaved = document->autosavedContentsFileURL();
        QVERIFY(autosaved && fs::exists(*autosaved));
        QString question;
        pressAlertButtonLater(answer, [&](QMessageBox* box) {
            question = box->text();
            // Window modal means the question blocks its own document's window and leaves the
            // others usable.
            QCOMPARE(box->windowModality(), Qt::WindowModal);
        });
        std::optional<bool> closed;
        controller().closeDocument(document, [&](bool answered) { closed = answered; });
        QTRY_VERIFY(closed.has_value());
        QCOMPARE(question, QStringLiteral("Do you want to save the changes made to the document \u201CBrick\u201D?"));
        QCOMPARE(*closed, closes);
        QCOMPARE(controller().documents().size(), std::size_t(closes ? 0 : 1));
        // The window may leave the screen a little after the answer arrives, so this check waits
        // where the one on the documents does not.
        QTRY_COMPARE(visibleDocumentWindows(), closes ? 0 : 1);
        // The autosave goes with a closed document; a save makes it unneeded too.
        QCOMPARE(fs::exists(*autosaved), !closes);
        // The test's own shared pointer keeps the document alive after the controller has let go
        // of it, so its state can still be asked.
        if (answer == QLatin1String("Save")) QVERIFY(!document->isDocumentEdited());
    }

    void closingAWindowAsksTheDocument() {
        auto document = controller().openDocument(flat);
        document->updateChangeCount(ChangeType::changeDone);
        DocumentWindow* window = document->windowControllers().front();
        bool asked = false;
        pressAlertButtonLater(QStringLiteral("Cancel"), [&asked](QMessageBox*) { asked = true; });
        // The close button closes half a second later, and the document asks then.
        window->close();
        QTRY_VERIFY(asked);
        // The alert has to be gone before the window is looked at, and the extra 20 ms let
        // anything queued behind it run. Otherwise a window about to close could still count as
        // visible.
        QTRY_VERIFY(!activeAlert());
        QTest::qWait(20);
        QVERIFY(window->isVisible());
        QCOMPARE(controller().documents().size(), std::size_t(1));
        // Asking twice at once shows one question.
        window->close();
        // The second close comes before the delayed question of the first has appeared, so both
        // requests are pending together.
        window->close();
        QTRY_VERIFY(activeAlert());
        QTest::qWait(20);
        int boxes = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) ++boxes;
        QCOMPARE(boxes, 1);
        // The alert is already on screen here; in the other tests the press is arranged before it
        // appears.
        pressAlertButtonLater(QStringLiteral("Don't Save"));
        QTRY_VERIFY(controller().documents().empty());
    }

    void revertPutsTheSavedVersionInPlace() {
        auto document = controller().openDocument(flat);
        const std::string identifier = document->identifier();
        // This changes the contents but is not relied on to mark the document as edited; the next
        // line does that.
        document->modifyConfiguration([](surfkit::Configuration& configuration) { configuration.name = "Changed"; });
        document->updateChangeCount(ChangeType::changeDone);
        const QRect geometry = document->windowControllers().front()->geometry();
        pressAlertButtonLater(QStringLiteral("Revert"));
        controller().revertDocumentToSaved(document);
        QCOMPARE(controller().documents().size(), std::size_t(1));
        auto reverted = controller().documents().front();
        // Reverting does not reload the same object. A new document takes its place, so a pointer
        // held across the call still refers to the old one with its changes.
        QVERIFY(reverted != document);
        QVERIFY(!reverted->isDocumentEdited());
        QVERIFY(reverted->configuration().name != std::optional<std::string>("Changed"));
        // The identifier and the window's geometry carry over, so to the user the replacement
        // appears as the same document in the same place.
        QCOMPARE(reverted->identifier(), identifier);
        QCOMPARE(reverted->windowControllers().front()->geometry(), geometry);
        // For a moment the old window may still be visible beside the new one.
        QTRY_COMPARE(visibleDocumentWindows(), 1);
    }

    void autosavesLeaveTheDocumentEdited() {
        auto untouched = controller().newDocument();
        auto edited = controller().newDocument();
        edited->updateChangeCount(ChangeType::changeDone);
        controller().autosaveAll();
        QVERIFY(!untouched->autosavedContentsFileURL());
        const auto autosaved = edited->autosavedContentsFileURL();
        QVERIFY(autosaved);
        QCOMPARE(autosaved->parent_path(), *Document::autosaveFolder());
        QVERIFY(fs::exists(*autosaved));
        // Two states are kept apart here: edited compares with the document's own file,
        // unautosaved with the last autosave. Autosaving settles only the second, so closing still
        // has to ask.
        QVERIFY(edited->isDocumentEdited());
        QVERIFY(!edited->hasUnautosavedChanges());
    }

    void anExportLockHoldsSavingAutosavingAndRevertingUntilItsLastRelease() {
        auto document = controller().openDocument(flat);
        const auto before = fs::last_write_time(flat);
        document->modifyConfiguration([](surfkit::Configuration& configuration) { configuration.name = "Changed"; });
        document->updateChangeCount(ChangeType::changeDone);
        document->unlockForExport(); // a release without a lock changes nothing
        // Locks are counted. With two taken, the first release below must hold everything back and
        // only the second may let it go.
        document->lockForExport();
        document->lockForExport();
        std::vector<bool> saved;
        // All three requests arrive while locked and none may act yet: no answer to the save, no
        // autosave file, and the same document in front.
        controller().saveDocument(document, [&saved](bool done) { saved.push_back(done); });
        controller().autosaveAll();
        controller().revertDocumentToSaved(document);
        QVERIFY(saved.empty());
        QVERIFY(!document->autosavedContentsFileURL());
        QCOMPARE(controller().documents().front(), document);
        document->unlockForExport();
        // Gives a save that was let go too early the chance to run and be noticed.
        QCoreApplication::processEvents();
        QVERIFY(saved.empty());
        QCOMPARE(fs::last_write_time(flat), before);

        // After the last release the save runs first; the autosave then has nothing to write, and the revert asks
        // and reverts.
        pressAlertButtonLater(QStringLiteral("Revert"));
        document->unlockForExport();
        QTRY_COMPARE(controller().documents().front() != document, true);
        QCOMPARE(saved, std::vector<bool>{true});
        QVERIFY(fs::last_write_time(flat) != before);
        QVERIFY(!document->autosavedContentsFileURL());
        QCOMPARE(controller().documents().size(), std::size_t(1));
        QVERIFY(controller().documents().front() != document);
        // The name shows the order. The revert reads the file again and still finds "Changed", so
        // the save had written it before; a revert run first would have brought back the old name.
        QCOMPARE(controller().documents().front()->configuration().name, std::optional<std::string>("Changed"));
    }

    void autosavesLeftByAKilledRunComeBackWhenNoOtherProgramRuns() {
        const fs::path autosaves = *Document::autosaveFolder();
        const fs::path left = writeFlatDocument(autosaves / "left-behind.pbr", "Left");
        const fs::path broken = autosaves / "broken.pbr";
        std::ofstream(broken) << "not a document";
        // A valid document under a staging name: hidden, with .tmp at the end. It could be read,
        // so only its name keeps it out of the single result expected below.
        const fs::path staging = autosaves / ".left-behind.pbr.0123456789abcdef.tmp";
        writeFlatDocument(staging, "Staging");
        {
            // Another program runs: its autosaves are its own.
            const int other = ::open((autosaves / ".in-use").c_str(), O_RDONLY | O_CLOEXEC);
            QVERIFY(other >= 0 && ::flock(other, LOCK_SH) == 0);
            QVERIFY(controller().reopenAutosavedDocuments().empty());
            ::close(other);
        }
        const auto reopened = controller().reopenAutosavedDocuments();
        QCOMPARE(reopened.size(), std::size_t(1));
        const auto& document = reopened.front();
        // It comes back as an untitled, edited document, because its contents were never saved by
        // the user. Nothing is unautosaved, since the file it was read from goes on as its
        // autosave.
        QVERIFY(!document->fileURL());
        QVERIFY(document->isDocumentEdited());
        QVERIFY(!document->hasUnautosavedChanges());
        QCOMPARE(document->autosavedContentsFileURL(), std::optional<fs::path>(left));
        QCOMPARE(document->configuration().name, std::optional<std::string>("Left"));
        QCOMPARE(visibleDocumentWindows(), 1);
        // Taken up once: a second look finds nothing new, and what could not be read stays.
        QVERIFY(controller().reopenAutosavedDocuments().empty());
        QVERIFY(fs::exists(broken));
        // Closed without saving, the autosave goes.
        QVERIFY(closeAllDiscarding(controller()));
        QVERIFY(!fs::exists(left));
        // The unreadable file is left in place by the controller, so the test takes it out of the
        // shared folder itself.
        fs::remove(broken);
        fs::remove(staging);
    }

    void theRecentListIsNewestFirstAndBounded() {
        controller().clearRecentDocuments();
        // None of these files exists, so an entry needs no file behind it. Noting Doc5 again moves
        // it to the front without a second entry: Doc5, Doc11, Doc10 and so on.
        for (int i = 0; i < 12; ++i)
            controller().noteNewRecentDocumentURL(root / ("Doc" + std::to_string(i) + ".pbr"));
        controller().noteNewRecentDocumentURL(root / "Doc5.pbr");
        const QStringList paths = controller().recentDocumentPaths();
        QCOMPARE(paths.size(), DocumentController::maximumRecentDocumentCount);
        QVERIFY(paths.front().endsWith(QStringLiteral("/Doc5.pbr")));
        QVERIFY(paths[1].endsWith(QStringLiteral("/Doc11.pbr")));
        QCOMPARE(paths.count(paths.front()), 1);

        // The menu lists them and opens what is chosen.
        controller().clearRecentDocuments();
        controller().noteNewRecentDocumentURL(flat);
        QMenu* recent = application->mainMenu().recentDocumentsMenu();
        // The menu is never popped up here, so the signal is sent by hand and its entries are read
        // afterwards.
        emit recent->aboutToShow();
        QAction* first = recent->actions().value(0);
        QVERIFY(first);
        QCOMPARE(surfkit::ui::menuItem::title(first), QStringLiteral("Brick.pbr"));
        first->trigger();
        QCOMPARE(controller().documents().size(), std::size_t(1));
        QAction* clear = recent->actions().last();
        QCOMPARE(surfkit::ui::menuItem::title(clear), QStringLiteral("Clear Menu"));
        // Validation sets whether an item is enabled. It is run by hand because the item is
        // triggered without opening the menu, and a disabled action would ignore trigger().
        application->router().validate(clear);
        QVERIFY(clear->isEnabled());
        clear->trigger();
        QVERIFY(controller().recentDocumentPaths().isEmpty());
    }

private:
    // Valid only between initTestCase and cleanupTestCase, while the application exists.
    DocumentController& controller() { return application->documentController(); }

    // Removed with all it holds when the test object is destroyed, which is after cleanupTestCase
    // has ended the application.
    QTemporaryDir folder;
    fs::path root;
    fs::path flat;
    std::unique_ptr<Application> application;
};

SURFKIT_UI_TEST_MAIN(DocumentControllerTests)
#include "DocumentControllerTests.moc"
