// Revealing a file: through the file manager's bus service when one answers, else by opening the folder that holds
// the file. Runs in a session bus of its own, with a fake file manager on it.
#include <QDesktopServices>
#include <QTemporaryDir>
#include <QUrl>

#include "SurfkitUI/Controls/FileRevealer.h"
#include "SurfkitUI/Controls/tests/FakeSessionServices.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace surfkit::ui;
using namespace surfkit::ui::testing;

class FileRevealerTests : public QObject {
    Q_OBJECT
public slots:
    // Stands for the desktop's opener of folders (QDesktopServices hands file URLs here while the test runs).
    void openFolder(const QUrl& url) { openedFolders << url; }

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFolder");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void theFileManagerShowsTheFileSelected() {
        FakeSessionServices services;
        QVERIFY(services.startFileManager());
        QTemporaryDir folder;
        const QString file = folder.path() + QStringLiteral("/A file #1.glb");
        openedFolders.clear();
        FileRevealer::reveal(file);
        QTRY_COMPARE(services.fileManager.shownItems.size(), 1);
        QCOMPARE(services.fileManager.shownItems.front(), QStringList{QUrl::fromLocalFile(file).toString()});
        QTest::qWait(50);
        QVERIFY(openedFolders.isEmpty());
    }

    void withoutAFileManagerTheFolderOpens() {
        QTemporaryDir folder;
        openedFolders.clear();
        FileRevealer::reveal(folder.path() + QStringLiteral("/model.usdz"));
        QTRY_COMPARE(openedFolders.size(), 1);
        QCOMPARE(openedFolders.front(), QUrl::fromLocalFile(folder.path()));
    }

private:
    QList<QUrl> openedFolders;
};

SURFKIT_UI_TEST_MAIN(FileRevealerTests)
#include "FileRevealerTests.moc"
