// The pasteboard over Qt's data: a file wrapper written to the clipboard or to a drag's data comes back as an equal
// wrapper; bytes that are no wrapper, and no contents at all, read as none; a package on disk is offered as its URL;
// a file list is read only when it names one package folder within the limits.
#include <QClipboard>
#include <QDir>
#include <QFile>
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

// Writes a small package folder through QtPasteboard, to the clipboard or to a QMimeData, and
// reads it back, often through a second QtPasteboard so that the contents must come from the
// shared data. The package built here exists in memory only, and its name matches nothing on disk
// unless a test gives it a path. File lists are tested the other way round: real files are laid
// out in a temporary folder, their URLs are put in the data, and the outcome of the read is
// reduced to one word. That read has three outcomes: a wrapper, null, or a thrown
// PastedFilesError.
std::shared_ptr<FileWrapper> package() {
    auto folder = FileWrapper::directoryWithFileWrappers();
    folder->addRegularFile({'{', '}'}, "Configuration.json");
    folder->addRegularFile({1, 2, 3, 4}, "Image.jpg");
    folder->setPreferredFilename("CopyMaterial.pbrp");
    return folder;
}

// Compares the serialized bytes, not the objects, since a read builds a new wrapper. A failed
// QCOMPARE returns from this helper only: the test is marked as failed, but its caller runs on.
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
        // Asks the clipboard itself, so a pasteboard that merely remembered the wrapper would fail
        // here.
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(Pasteboard::fileContentsType));
        auto read = pasteboard.readFileWrapper();
        QVERIFY(read);
        compareWrappers(*read, *written);
        // A second pasteboard over the same clipboard reads the same: the contents live in the clipboard.
        auto again = QtPasteboard().readFileWrapper();
        QVERIFY(again);
        compareWrappers(*again, *written);

        // Clearing must remove the types along with the contents, so nothing is left on offer.
        pasteboard.clearContents();
        QVERIFY(!pasteboard.readFileWrapper());
        QVERIFY(pasteboard.types().empty());
    }

    void aWrapperTravelsThroughADrag() {
        QMimeData data;
        // The pasteboard works on this object by pointer, so the data is declared first and
        // outlives it.
        QtPasteboard pasteboard(&data);
        auto written = package();
        QVERIFY(pasteboard.writeFileWrapper(*written));
        // Exactly one type: the package's name is not on disk, so no URL is offered beside the
        // contents.
        QCOMPARE(pasteboard.types(), std::vector<std::string>{Pasteboard::fileContentsType});
        auto read = QtPasteboard(&data).readFileWrapper();
        QVERIFY(read);
        compareWrappers(*read, *written);
    }

    void bytesThatAreNoWrapperReadAsNone() {
        QMimeData data;
        // The type is the right one and only the bytes are wrong, so the read has to cope with
        // failed decoding by giving null. The empty data below covers the type being absent.
        data.setData(Pasteboard::fileContentsType, QByteArray("not a wrapper at all"));
        QVERIFY(!QtPasteboard(&data).readFileWrapper());
        QMimeData empty;
        QVERIFY(!QtPasteboard(&empty).readFileWrapper());
    }

    void aFileListIsReadOnlyAsOnePackageFolder_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // the read wrapper's name, "none" or "refused"
        QTest::newRow("one package") << "package"
                                     << "Wood.pbrp";
        // The read wrapper must still be named Wood.pbrp; taking whatever follows the last
        // separator would give an empty name.
        QTest::newRow("its path ending in a separator") << "package/"
                                                        << "Wood.pbrp";
        QTest::newRow("no configuration") << "no configuration"
                                          << "refused";
        QTest::newRow("a configuration that is a folder") << "configuration folder"
                                                          << "refused";
        QTest::newRow("past the file limit") << "many files"
                                             << "refused";
        QTest::newRow("past the size limit") << "large"
                                             << "refused";
        QTest::newRow("two packages") << "two"
                                      << "refused";
        QTest::newRow("a plain file named as a package") << "file"
                                                         << "refused";
        QTest::newRow("a link to a package") << "link"
                                             << "refused";
        QTest::newRow("an image file") << "image"
                                       << "refused";
        QTest::newRow("a remote package") << "remote"
                                          << "refused";
        // Without a file list there is nothing to refuse, so the read gives null where the bad
        // lists above throw.
        QTest::newRow("text only") << "text"
                                   << "none";
    }
    // Each row's kind picks one of the branches below, which lays out its files and fills the
    // data; the read and the comparison at the end are common to all rows.
    void aFileListIsReadOnlyAsOnePackageFolder() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir root;
        // Creates the parent folders too, so a path such as Odd.pbrp/Configuration.json/inner
        // makes folders of its first two parts. Opening for writing truncates, so a second call on
        // the same name replaces the file with one of the new size.
        auto write = [&](const QString& name, qint64 size = 2) {
            const QString path = root.filePath(name);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size)); // sparse: the sizes count, not the disk
        };
        // The valid package is there for every kind: two files of 2 bytes each. The limit cases
        // start from it, so that the limit is the only thing wrong with them.
        write(QStringLiteral("Wood.pbrp/Configuration.json"));
        write(QStringLiteral("Wood.pbrp/Image.jpg"));
        const QUrl wood = QUrl::fromLocalFile(root.filePath(QStringLiteral("Wood.pbrp")));
        QMimeData data;
        if (kind == "package") data.setUrls({wood});
        if (kind == "package/") data.setUrls({QUrl::fromLocalFile(root.filePath(QStringLiteral("Wood.pbrp/")))});
        if (kind == "no configuration") {
            write(QStringLiteral("Bare.pbrp/Image.jpg"));
            data.setUrls({QUrl::fromLocalFile(root.filePath(QStringLiteral("Bare.pbrp")))});
        }
        if (kind == "configuration folder") {
            write(QStringLiteral("Odd.pbrp/Configuration.json/inner"));
            data.setUrls({QUrl::fromLocalFile(root.filePath(QStringLiteral("Odd.pbrp")))});
        }
        if (kind == "many files") {
            // With the two files already there the folder holds the limit plus 2. The added files
            // are empty, which keeps the total at 4 bytes and leaves the count as the only reason
            // to refuse.
            for (std::size_t i = 0; i < maximumPackageFiles; ++i)
                write(QStringLiteral("Wood.pbrp/%1").arg(i), 0);
            data.setUrls({wood});
        }
        if (kind == "large") {
            // The image alone fills the limit exactly, and the 2 bytes of Configuration.json take
            // the total past it, with only two files in the folder.
            write(QStringLiteral("Wood.pbrp/Image.jpg"), qint64(maximumPackageBytes));
            data.setUrls({wood});
        }
        if (kind == "two") {
            write(QStringLiteral("Oak.pbrp/Configuration.json"));
            // Both folders are valid packages, so it is their number that is refused.
            data.setUrls({wood, QUrl::fromLocalFile(root.filePath(QStringLiteral("Oak.pbrp")))});
        }
        if (kind == "file") {
            write(QStringLiteral("Flat.pbrp"));
            data.setUrls({QUrl::fromLocalFile(root.filePath(QStringLiteral("Flat.pbrp")))});
        }
        if (kind == "link") {
            // The link leads to the valid package, so following it would succeed; the refusal must
            // come from noticing the link itself.
            QVERIFY(QFile::link(wood.toLocalFile(), root.filePath(QStringLiteral("Link.pbrp"))));
            data.setUrls({QUrl::fromLocalFile(root.filePath(QStringLiteral("Link.pbrp")))});
        }
        if (kind == "image") {
            write(QStringLiteral("photo.png"));
            data.setUrls({QUrl::fromLocalFile(root.filePath(QStringLiteral("photo.png")))});
        }
        if (kind == "remote") data.setUrls({QUrl(QStringLiteral("https://example.org/Wood.pbrp"))});
        // The text is the path of a valid package, yet plain text must not be taken for a file
        // list.
        if (kind == "text") data.setText(wood.toLocalFile());

        QString read;
        try {
            auto wrapper = QtPasteboard(&data).readFileWrapper();
            // A wrapper without a name becomes an empty string, which matches no expected value
            // and so fails the row.
            read =
                !wrapper ? QStringLiteral("none") : QString::fromStdString(wrapper->preferredFilename().value_or(""));
            if (wrapper) QVERIFY(wrapper->isDirectory() && wrapper->fileWrappers()->count("Configuration.json"));
        } catch (const PastedFilesError&) {
            // Only PastedFilesError counts as a refusal; another exception would escape and fail
            // the test.
            read = QStringLiteral("refused");
        }
        QCOMPARE(read, expected);
    }

    void aPackageOnDiskIsOfferedAsItsURL() {
        QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/CopyMaterial.pbrp");
        QDir().mkpath(path);
        auto written = package();
        // The full path serves as the preferred name, which is how the pasteboard can find the
        // folder on disk. That folder is empty, so the URL depends on the path existing and not on
        // matching contents.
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

// The shared main creates the QApplication before the test object, which the clipboard test needs.
SURFKIT_UI_TEST_MAIN(QtPasteboardTests)
#include "QtPasteboardTests.moc"
