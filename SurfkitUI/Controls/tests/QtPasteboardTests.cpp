// The pasteboard over Qt's data: a file wrapper written to the clipboard or to a drag's data comes back as an equal
// wrapper; bytes that are no wrapper, and no contents at all, read as none; a package on disk is offered as its URL.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include "Platform/Foundation/FileWrapper.h"
#include "SurfkitUI/Controls/QtPasteboard.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace surfkit;
using namespace surfkit::ui;
using platform::foundation::FileWrapper;

namespace {

std::shared_ptr<FileWrapper> package() {
    auto folder = FileWrapper::directoryWithFileWrappers();
    folder->addRegularFile({'{', '}'}, "Configuration.json");
    folder->addRegularFile({1, 2, 3, 4}, "Image.jpg");
    folder->setPreferredFilename("CopyMaterial.pbrp");
    return folder;
}

void compareWrappers(const FileWrapper& read, const FileWrapper& written) {
    QCOMPARE(read.serializedRepresentation(), written.serializedRepresentation());
}

} // namespace

class QtPasteboardTests : public QObject {
    Q_OBJECT
private slots:
    void aWrapperTravelsThroughTheClipboard() {
        QtPasteboard pasteboard;
        auto written = package();
        pasteboard.declareTypes({Pasteboard::fileContentsType});
        pasteboard.clearContents();
        QVERIFY(pasteboard.writeFileWrapper(*written));
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(Pasteboard::fileContentsType));
        auto read = pasteboard.readFileWrapper();
        QVERIFY(read);
        compareWrappers(*read, *written);
        // A second pasteboard over the same clipboard reads the same: the contents live in the clipboard.
        auto again = QtPasteboard().readFileWrapper();
        QVERIFY(again);
        compareWrappers(*again, *written);

        pasteboard.clearContents();
        QVERIFY(!pasteboard.readFileWrapper());
        QVERIFY(pasteboard.types().empty());
    }

    void aWrapperTravelsThroughADrag() {
        QMimeData data;
        QtPasteboard pasteboard(&data);
        auto written = package();
        QVERIFY(pasteboard.writeFileWrapper(*written));
        QCOMPARE(pasteboard.types(), std::vector<std::string>{Pasteboard::fileContentsType});
        auto read = QtPasteboard(&data).readFileWrapper();
        QVERIFY(read);
        compareWrappers(*read, *written);
    }

    void bytesThatAreNoWrapperReadAsNone() {
        QMimeData data;
        data.setData(Pasteboard::fileContentsType, QByteArray("not a wrapper at all"));
        QVERIFY(!QtPasteboard(&data).readFileWrapper());
        QMimeData empty;
        QVERIFY(!QtPasteboard(&empty).readFileWrapper());
    }

    void aPackageOnDiskIsOfferedAsItsURL() {
        QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/CopyMaterial.pbrp");
        QDir().mkpath(path);
        auto written = package();
        written->setPreferredFilename(path.toStdString());
        QMimeData data;
        QVERIFY(QtPasteboard(&data).writeFileWrapper(*written));
        QCOMPARE(data.urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
        // A name that is not on disk gives no URL.
        QMimeData other;
        QVERIFY(QtPasteboard(&other).writeFileWrapper(*package()));
        QVERIFY(other.urls().isEmpty());
    }
};

SURFKIT_UI_TEST_MAIN(QtPasteboardTests)
#include "QtPasteboardTests.moc"
