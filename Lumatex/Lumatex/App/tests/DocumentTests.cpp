// The application document: building its window, the map items refreshed when its file moves, untitled names, the
// watermark from the preferences, the messages and image-load errors of the core (every completion runs once), the
// clean-up of untitled documents, the save panel's types and printing without a 3D view.
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/FileReadError.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/App/WatermarkDefaults.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Platform/Foundation/DocumentError.h"
#include "Platform/Foundation/FileError.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/URLRequestError.h"

using namespace lumatex;
using namespace lumatex::testing;
using namespace surfkit::ui::testing;
namespace fs = std::filesystem;
using platform::foundation::UserDefaults;

namespace {

// Checks what a Document does by itself and what it passes on to its window's content, the alerts
// and the file panels. RecordingContent stands in for the real content and notes each request in a
// log that init empties before every run, so the tests read counts and states from it. Messages
// and image errors are answered later from the event loop, so the tests arrange the press or the
// typed path first and then wait for the completion. The helper builds the error of a failed file
// read, and its number decides whether that is a refusal, as EACCES is, or something else, as
// ENOENT is.
std::exception_ptr permissionError(const fs::path& file, int number) {
    return std::make_exception_ptr(
        fs::filesystem_error("cannot read", file, std::error_code(number, std::generic_category())));
}

// What a completion delivered. The count tells a completion that brought nothing from one that
// never ran, and also shows a second run.
struct ImageLoadResult {
    int calls = 0;
    std::optional<fs::path> url;
    std::optional<std::vector<std::uint8_t>> data;
    std::exception_ptr error;
};

// The returned function refers to the result and does not own it, so the result has to outlive
// every call that may still be pending.
surfkit::PBRDocument::ImageLoadCompletion recordInto(ImageLoadResult& result) {
    return [&result](std::optional<fs::path> url, std::optional<std::vector<std::uint8_t>> data, std::exception_ptr e) {
        ++result.calls;
        result.url = std::move(url);
        result.data = std::move(data);
        result.error = e;
    };
}

// Gives an empty text for a null box, so a check fails on the text instead of crashing.
QString alertText(QMessageBox* box) {
    return box ? box->text() : QString();
}

} // namespace

class DocumentTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        setUpProcess();
        QApplication::setQuitOnLastWindowClosed(false);
        application = std::make_unique<Application>();
        // Has to be in place before the first window is made, or that window would not report to
        // the log.
        RecordingContent::install();
        QVERIFY(folder.isValid());
    }
    void init() {
        // One test ends the application to see what happens without it. The next run gets a new
        // one here.
        if (!application) application = std::make_unique<Application>();
        RecordingContent::log() = RecordingContent::Log();
    }
    void cleanup() {
        // The application may be gone at this point, and then there is nothing to close.
        if (application) QVERIFY(closeAllDiscarding(application->documentController()));
    }
    void cleanupTestCase() { application.reset(); }

    void theWindowIsBuiltForTheDocument() {
        // Made without the controller, so nothing has prepared the document. The filter set and
        // the material sync are still missing and have to come from makeWindowControllers.
        auto document = std::make_shared<Document>();
        QVERIFY(!document->filterSet());
        QVERIFY(!document->configuration().syncMaterials);
        document->makeWindowControllers();
        QVERIFY(document->configuration().syncMaterials);
        QVERIFY(document->filterSet());
        QCOMPARE(document->windowControllers().size(), std::size_t(1));
        DocumentWindow* window = document->windowControllers().front();
        QCOMPARE(window->document(), document);
        QVERIFY(window->contentViewController());
        // Both sides of QCOMPARE need the same type, hence the cast to the base class.
        QCOMPARE(window->contentViewController()->document(), std::static_pointer_cast<surfkit::PBRDocument>(document));
        QCOMPARE(RecordingContent::log().representedObjects, 1);
        // The content had the document, with its filter set and material sync, before the window joined it.
        QCOMPARE(RecordingContent::log().windowsAtHandOver, std::size_t(0));
        QVERIFY(RecordingContent::log().filterSetAtHandOver);
        QVERIFY(RecordingContent::log().syncAtHandOver);

        // A document that has a filter set keeps it.
        auto read = std::make_shared<Document>();
        auto filters = std::make_shared<surfkit::FilterSet>(read, read, nullptr);
        read->setFilterSet(filters);
        read->makeWindowControllers();
        // The same pointer is expected: making the window fills in a missing filter set but must
        // not replace one already there, which would lose its state.
        QCOMPARE(read->filterSet(), filters);
    }

    void theMapItemsRefreshOnlyWhenTheFileMovesElsewhere_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("refreshes");
        // The first move goes from no place to a.pbr and refreshes once; setting a.pbr again adds
        // nothing, which leaves 1. Going on to b.pbr makes it 2. Losing the place does not
        // refresh, so "to nothing" also stays at 1.
        QTest::newRow("the same place") << "a.pbr"
                                        << "a.pbr" << 1;
        QTest::newRow("to nothing") << "a.pbr"
                                    << "" << 1;
        QTest::newRow("to another place") << "a.pbr"
                                          << "b.pbr" << 2;
        QTest::newRow("nothing to nothing") << ""
                                            << "" << 0;
    }
    void theMapItemsRefreshOnlyWhenTheFileMovesElsewhere() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, refreshes);
        auto document = std::make_shared<Document>();
        // The refresh goes to the window's content, so without a window the log would stay at 0
        // for every row.
        document->makeWindowControllers();
        // An empty name stands for no place at all. The files are never created, as only the paths
        // matter.
        auto place = [&](const QString& name) -> std::optional<fs::path> {
            if (name.isEmpty()) return std::nullopt;
            return fs::path(folder.path().toStdString()) / name.toStdString();
        };
        document->setFileURL(place(first));
        document->setFileURL(place(second));
        QCOMPARE(RecordingContent::log().updateItems, refreshes);
    }

    void untitledDocumentsAreNumbered() {
        auto& controller = application->documentController();
        auto first = controller.newDocument();
        auto second = controller.newDocument();
        QCOMPARE(first->windowDisplayName(), QStringLiteral("Material"));
        QCOMPARE(second->windowDisplayName(), QStringLiteral("Material 2"));
        QCOMPARE(second->windowControllers().front()->windowTitle(), QStringLiteral("Material 2[*]"));
        bool closed = false;
        controller.closeDocument(first, [&](bool answer) { closed = answer; });
        // An unedited document closes without a question, so the answer is there as soon as the
        // call returns.
        QVERIFY(closed);
        // The name freed by the closed document is used again, although "Material 2" is still
        // open. The number is not a running count.
        QCOMPARE(controller.newDocument()->windowDisplayName(), QStringLiteral("Material"));
    }

    void theWatermarkFollowsThePreferences_data() {
        QTest::addColumn<bool>("show");
        QTest::addColumn<bool>("useName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("off, whatever else") << false << true << "Mine" << false;
        // A null text means that no string is stored, which is not the same as an empty one. The
        // mark is still expected, without a string of its own.
        QTest::newRow("on, no text") << true << false << QString() << true;
        QTest::newRow("on, material name") << true << true << QString() << true;
        // The sign outside ASCII and the angle brackets must come back exactly as stored.
        QTest::newRow("on, with text") << true << false << "© Studio <b>" << true;
    }
    void theWatermarkFollowsThePreferences() {
        QFETCH(bool, show);
        QFETCH(bool, useName);
        QFETCH(QString, text);
        QFETCH(bool, expected);
        UserDefaults& defaults = UserDefaults::standard();
        watermarkDefaults::setShowWatermark(defaults, show);
        watermarkDefaults::setUseMaterialNameWatermark(defaults, useName);
        watermarkDefaults::setWatermarkString(defaults,
                                              text.isNull() ? std::nullopt : std::optional(text.toStdString()));
        // The preferences are read when the document is made, so they have to be set before this
        // line.
        auto document = std::make_shared<Document>();
        QCOMPARE(document->watermark().has_value(), expected);
        if (expected) {
            QVERIFY(document->watermark()->showWatermark);
            QCOMPARE(document->watermark()->useMaterialName, useName);
            QCOMPARE(document->watermark()->watermarkString,
                     text.isNull() ? std::nullopt : std::optional(text.toStdString()));
        }
        // The document keeps what it took; later changes reach it through its workspace only.
        watermarkDefaults::setShowWatermark(defaults, !show);
        QCOMPARE(document->watermark().has_value(), expected);
        // The standard defaults are shared by the whole process, so the mark is switched off and
        // its text removed for the tests that follow.
        watermarkDefaults::setShowWatermark(defaults, false);
        watermarkDefaults::setWatermarkString(defaults, std::nullopt);
    }

    void messagesShowAndAlwaysComplete() {
        auto document = std::make_shared<Document>();
        int completions = 0;
        std::string message;
        QString shown, informative;
        pressAlertButtonLater(QStringLiteral("OK"), [&](QMessageBox* box) {
            shown = box->text();
            informative = box->informativeText();
        });
        // The path holds angle brackets, which the informative text has to carry unchanged.
        const auto error = std::make_exception_ptr(platform::foundation::FileError("/tmp/x <y>.png", "gone"));
        document->handleMessage("Copy Material", error, [&](const std::string& text, std::exception_ptr e) {
            ++completions;
            message = text;
            // Exception pointers are equal only when they refer to the same exception, so an error
            // wrapped or copied on the way would fail.
            QVERIFY(e == error);
        });
        QCOMPARE(completions, 0); // on the main queue, later
        QTRY_COMPARE(completions, 1);
        QCOMPARE(message, std::string("Copy Material"));
        QCOMPARE(shown, QStringLiteral("Copy Material"));
        QCOMPARE(informative, QString::fromStdString(surfkit::errorDescription(error)));
    }

    void withoutTheDelegateAMessageStillCompletes() {
        // The delegate is reached through a shared pointer to the application's own, which is
        // cleared when the application ends.
        QCOMPARE(AppDelegate::shared(), &application->appDelegate());
        application.reset(); // made again by init()
        QVERIFY(!AppDelegate::shared());
        auto document = std::make_shared<Document>();
        int completions = 0;
        document->handleMessage("Remove Variant", nullptr,
                                [&](const std::string&, std::exception_ptr) { ++completions; });
        // With nobody to show the message, the completion still runs. A caller that waits for it
        // would otherwise never go on.
        QTRY_COMPARE(completions, 1);
        QVERIFY(!activeAlert());
    }

    void aRefusedImageOpensThePanelAndEveryAnswerCompletes_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("givesData");
        QTest::newRow("the file is chosen") << "chosen" << true;
        QTest::newRow("the panel is cancelled") << "" << false;
        // On Linux this file can be opened, but reading it from the start fails because nothing is
        // mapped at address zero. The failure therefore comes after the choice in the panel and
        // not from a missing file.
        QTest::newRow("the chosen file cannot be read") << "/proc/self/mem" << false;
    }
    void aRefusedImageOpensThePanelAndEveryAnswerCompletes() {
        QFETCH(QString, answer);
        QFETCH(bool, givesData);
        const fs::path refused = fs::path(folder.path().toStdString()) / "refused photo.jpg";
        // The file itself is readable. The refusal exists only in the error handed over, so
        // choosing the same file again can succeed.
        std::ofstream(refused) << "JPEG bytes";
        const auto first = permissionError(refused, EACCES);
        auto document = std::make_shared<Document>();
        ImageLoadResult result;
        QString panelFolder, panelName, failure;
        // "chosen" is replaced by the full path of the refused file. The other answers are typed
        // as they are, and the empty one cancels the panel.
        const QString typed = answer == QLatin1String("chosen") ? QString::fromStdString(refused.string()) : answer;
        answerFileDialogLater(QStringLiteral("RegrantPanel"), typed, [&](QFileDialog* panel) {
            // Read before the answer is typed, so these are the folder and name the panel
            // proposed: those of the refused file.
            panelFolder = panel->directory().absolutePath();
            panelName = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            QVERIFY(!panel->isModal());
        });
        // Only the row with an absolute path ends in a failure alert. In the other rows a waiting
        // press would have no alert to answer.
        if (answer.startsWith(QLatin1Char('/')))
            pressAlertButtonLater(QStringLiteral("OK"), [&](QMessageBox* box) { failure = alertText(box); });
        document->handleImageLoadError(first, refused.string(), recordInto(result));
        QTRY_COMPARE(result.calls, 1);
        QCOMPARE(panelFolder, folder.path());
        QCOMPARE(panelName, QStringLiteral("refused photo.jpg"));
        QCOMPARE(result.data.has_value(), givesData);
        if (givesData) {
            QCOMPARE(result.url, std::optional(refused));
            QCOMPARE(std::string(result.data->begin(), result.data->end()), std::string("JPEG bytes"));
            QVERIFY(!result.error);
        } else if (answer.isEmpty()) {
            QVERIFY(!result.url);
            // After a cancel the caller gets back the very error it came with. When the chosen
            // file cannot be read, the new error takes its place.
            QVERIFY(result.error == first);
        } else {
            QCOMPARE(failure, QString::fromLatin1(Document::loadingImageFailedMessage));
            QVERIFY(result.error && result.error != first);
        }
        // Waits a little longer for a second completion that must not come.
        QTest::qWait(20);
        QCOMPARE(result.calls, 1);
    }

    void otherImageErrorsShowLoadImageAndComplete_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("no such file") << 0;
        QTest::newRow("a refusal that names no file") << 1;
        QTest::newRow("an error of another kind") << 2;
    }
    void otherImageErrorsShowLoadImageAndComplete() {
        QFETCH(int, kind);
        const fs::path file = fs::path(folder.path().toStdString()) / "missing.png";
        std::exception_ptr error;
        if (kind == 0) error = permissionError(file, ENOENT);
        // This error says access denied but carries no path, unlike a filesystem_error, so there
        // is no file to ask the user for again. It must end in the plain alert.
        if (kind == 1) error = std::make_exception_ptr(std::system_error(EACCES, std::generic_category()));
        if (kind == 2) error = std::make_exception_ptr(platform::foundation::DocumentError::unimplemented());
        auto document = std::make_shared<Document>();
        ImageLoadResult result;
        QString shown;
        pressAlertButtonLater(QStringLiteral("OK"), [&](QMessageBox* box) { shown = alertText(box); });
        document->handleImageLoadError(error, file.string(), recordInto(result));
        QTRY_COMPARE(result.calls, 1);
        QCOMPARE(shown, QString::fromLatin1(surfkit::PBRDocument::LoadImageMessage));
        QVERIFY(!fileDialog(QStringLiteral("RegrantPanel")));
        // The caller gets the original error, not one made for the alert.
        QVERIFY(result.error == error);
        QVERIFY(!result.url && !result.data);
    }

    void fileReadErrorsAreTold_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("refusal");
        // The two permission numbers share one code and both count as a refusal. EIO stands for
        // the numbers without a code of their own in this table and gets the general one.
        QTest::newRow("not permitted") << EPERM << 257 << true;
        QTest::newRow("access denied") << EACCES << 257 << true;
        QTest::newRow("no such file") << ENOENT << 260 << false;
        QTest::newRow("input/output") << EIO << 256 << false;
    }
    void fileReadErrorsAreTold() {
        QFETCH(int, number);
        QFETCH(int, code);
        QFETCH(bool, refusal);
        const FileReadError read = FileReadError::from(permissionError("/data/photo.jpg", number));
        QCOMPARE(read.code, code);
        // The system number is kept beside the code, so EPERM and EACCES can still be told apart
        // afterwards.
        QCOMPARE(read.underlyingCode, std::optional(number));
        QCOMPARE(read.filePath, std::optional<std::string>("/data/photo.jpg"));
        QCOMPARE(read.isPermissionRefusal(), refusal);
        // A "no permission" code over another system error is no refusal.
        FileReadError other{FileReadError::noPermissionCode, ENOENT, std::string("/data/photo.jpg")};
        QVERIFY(!other.isPermissionRefusal());
        // Our own read errors name the file; the number is found by opening it again.
        const FileReadError missing = FileReadError::from(std::make_exception_ptr(platform::foundation::FileError(
            "/no/such/folder/x.png", "gone", platform::foundation::FileError::Operation::read)));
        QCOMPARE(missing.code, FileReadError::noSuchFileCode);
    }

    void anUntitledDocumentThatClosesRemovesItsMaskFiles_data() {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QList<bool>>("removals");
        // The list holds one entry for each removal the content was asked for. {true} is a single
        // request, and an empty list means that none was made.
        QTest::newRow("untitled, closed") << false << "Don't Save" << QList<bool>{true};
        QTest::newRow("untitled, close cancelled") << false << "Cancel" << QList<bool>{};
        // A document with a file keeps its mask files even when it is closed without saving.
        QTest::newRow("saved, closed") << true << "Don't Save" << QList<bool>{};
    }
    void anUntitledDocumentThatClosesRemovesItsMaskFiles() {
        QFETCH(bool, saved);
        QFETCH(QString, answer);
        QFETCH(QList<bool>, removals);
        auto& controller = application->documentController();
        std::shared_ptr<Document> document;
        if (saved) {
            const fs::path url = writeFlatDocument(fs::path(folder.path().toStdString()) / "Saved.pbr");
            document = controller.openDocument(url);
        } else {
            document = controller.newDocument();
        }
        QVERIFY(document);
        // The change makes closing ask its question. Without it the "Cancel" row would have
        // nothing to cancel.
        document->updateChangeCount(platform::foundation::Document::ChangeType::changeDone);
        pressAlertButtonLater(answer);
        std::optional<bool> closed;
        controller.closeDocument(document, [&](bool answered) { closed = answered; });
        QTRY_VERIFY(closed.has_value());
        QCOMPARE(*closed, answer != QLatin1String("Cancel"));
        // The log starts empty for each row, so it holds only what this closing caused.
        QCOMPARE(RecordingContent::log().removeMaskFiles, removals);
    }

    void theSavePanelOffersThePackageFirst() {
        Document document;
        const auto types = document.savePanelTypes();
        // The order counts: the first type is the one offered when a name is typed without an
        // extension.
        QCOMPARE(types.size(), std::size_t(2));
        QCOMPARE(types[0].extension, QStringLiteral("pbrp"));
        QCOMPARE(types[0].typeName, QString::fromLatin1(surfkit::PBRDocument::PBRPackageDocumentType));
        QCOMPARE(types[1].extension, QStringLiteral("pbr"));
        QVERIFY(document.shouldRunSavePanelWithAccessoryView());
        // The path need not exist; the panel leaves every such entry open to choice.
        QVERIFY(document.panelShouldEnable(QStringLiteral("/anywhere")));
    }

    void printingNeedsThe3DView() {
        auto document = std::make_shared<Document>();
        try {
            (void)document->printImage();
            QFAIL("a document without a window printed");
        } catch (const platform::foundation::Error& error) {
            QCOMPARE(error.domain(), std::string(platform::foundation::DocumentError::osStatusErrorDomain));
            QCOMPARE(error.code(), -4);
        }
        document->makeWindowControllers(); // a window, but no 3D view yet
        // The window alone is not enough, so the same kind of error is expected again. The flag
        // below then makes the content report a 3D view, and only that lets the image be made.
        QVERIFY_THROWS_EXCEPTION(platform::foundation::Error, (void)document->printImage());
        RecordingContent::log().hasSceneView = true;
        QCOMPARE(document->printImage().size(), QSize(64, 48));
    }

private:
    // One folder for all tests of this class, with no subfolder for each, so a new test should use
    // file names that the others do not.
    QTemporaryDir folder;
    std::unique_ptr<Application> application;
};

SURFKIT_UI_TEST_MAIN(DocumentTests)
#include "DocumentTests.moc"
