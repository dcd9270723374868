// The image well: which drags it takes (one image, by content or else by extension; not two files, a non-image, a
// remote file), a drop announced as "ImageDroppedNotification" and one alert for the files that are not images, the
// double click counted exactly, the busy indicator's start and stop, and the image drawn scaled down only.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTemporaryDir>
#include <QTest>

#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitUI/Controls/Alert.h"
#include "SurfkitUI/Controls/BusyIndicator.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/ImageDrop.h"
#include "SurfkitUI/PBRInspector/PackageBundle.h"
#include "SurfkitUI/PBRInspector/PathImageView.h"

using namespace surfkit::ui;
namespace fnd = platform::foundation;

namespace {

// The sender is kept as a bare address, to be compared and never followed. The path stays empty
// for a notification that carries none, such as the double click.
struct Posted {
    const void* object = nullptr;
    std::filesystem::path url;
};

// Collects the notifications of one name for as long as it lives.
class Recorder {
public:
    // Observing starts in the constructor, for any sender, and the callback holds this object's
    // address, so a recorder must stay where it was made. The list is declared before the token:
    // it exists before the first notification can arrive and outlives the token at destruction.
    explicit Recorder(const char* name)
        : token_(
              fnd::NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const fnd::Notification& n) {
                  Posted posted{n.object, {}};
                  // The value is a pointer into the notification and is null where the key is
                  // absent, so the path is copied while the callback runs.
                  if (const auto* url = n.value<std::filesystem::path>(imageDroppedURLKey)) posted.url = *url;
                  seen.push_back(posted);
              })) {}
    std::vector<Posted> seen;

private:
    fnd::ObserverToken token_;
};

// An alert is recognised by its object name among the top-level widgets. A box that is closed but
// not yet deleted is left out, which is what lets a test wait for the list to become empty.
std::vector<QMessageBox*> openAlerts() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->objectName() == QLatin1String(Alert::objectName) && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

// A name holding "://" is kept as a URL and becomes a remote file; the rest are local paths. The
// caller owns the result and deletes it, since the events sent here just borrow it.
QMimeData* filesData(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << (path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

bool enter(QWidget* view, QMimeData* data) {
    // A drop event starts out ignored, so isAccepted() is true only when the view has taken the
    // drag.
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(view, &event);
    return event.isAccepted();
}

void dropOn(QWidget* view, QMimeData* data) {
    // QApplication passes a drop to the widget that accepted the latest drag enter. A test
    // therefore has to call enter() successfully before this, or the view never sees the drop.
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(view, &event);
}

void click(QWidget* view, QEvent::Type type, ulong timestamp) {
    // The press is sent with the type the caller names, so a test can play a source that reports
    // double clicks or one that sends plain presses. The release follows 20 ms later; a press at
    // 10000 is released at 10020.
    QMouseEvent press(type, QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), Qt::LeftButton, Qt::LeftButton, {});
    press.setTimestamp(timestamp);
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), Qt::LeftButton,
                        Qt::NoButton, {});
    release.setTimestamp(timestamp + 20);
    QApplication::sendEvent(view, &release);
}

} // namespace

// The temporary folder is a member, so the files written once in initTestCase() serve all the
// tests, and the folder is deleted along with the object.
class PathImageViewTests : public QObject {
    Q_OBJECT
    QTemporaryDir folder;

    QString file(const QString& name) const { return folder.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) {
        QFile out(file(name));
        // A failing QVERIFY returns from this helper alone: the failure is recorded, but the
        // caller goes on with its next line.
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

private slots:
    void initTestCase() {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(file(QStringLiteral("photo.png"))));
        // The format is named because Qt cannot tell it from the extension .dat. The file is a
        // true JPEG whose name gives no hint of it.
        QVERIFY(picture.save(file(QStringLiteral("photo-named.dat")), "JPEG"));
        write(QStringLiteral("notes.txt"), "plain words\n");
        write(QStringLiteral("words.png"), "plain words, though the name says otherwise\n");
        write(QStringLiteral("empty.png"), {});
        write(QStringLiteral("empty.txt"), {});
        QDir(folder.path()).mkdir(QStringLiteral("folder.png"));
        // packageBundle() stops a process that lacks the package's resources. Calling it here
        // makes that happen at the start and not in the middle of the alert test.
        packageBundle();
    }

    void imagesAreKnownByContentElseByExtension_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("image");
        QTest::newRow("a PNG photo") << "photo.png" << true;
        QTest::newRow("a JPEG with another extension") << "photo-named.dat" << true;
        QTest::newRow("text") << "notes.txt" << false;
        // Readable content outweighs the name: this file holds words, so its .png does not count.
        QTest::newRow("text named as an image") << "words.png" << false;
        // An empty file has no content to judge by, so the extension decides, and empty.txt below
        // is refused by the same rule. A missing file or a folder is no image, even when its name
        // ends in .png.
        QTest::newRow("no content, an image's extension") << "empty.png" << true;
        QTest::newRow("no content, another extension") << "empty.txt" << false;
        QTest::newRow("a file that is not there") << "missing.png" << false;
        QTest::newRow("a folder") << "folder.png" << false;
    }
    void imagesAreKnownByContentElseByExtension() {
        QFETCH(QString, name);
        QFETCH(bool, image);
        QCOMPARE(isImageFile(file(name).toStdString()), image);
    }

    void aDragIsTakenForOneImageOnly_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("taken");
        QTest::newRow("one image") << QStringList{"photo.png"} << true;
        // Both files are images, so it is their number alone that has the drag refused.
        QTest::newRow("two images") << QStringList{"photo.png", "photo-named.dat"} << false;
        QTest::newRow("not an image") << QStringList{"notes.txt"} << false;
        QTest::newRow("unreadable content, so by extension") << QStringList{"empty.png"} << true;
        // The extension would do, but the file is not local, so neither its content nor its name
        // is considered enough.
        QTest::newRow("a remote image") << QStringList{"https://example.org/photo.png"} << false;
        QTest::newRow("nothing") << QStringList{} << false;
    }
    void aDragIsTakenForOneImageOnly() {
        QFETCH(QStringList, files);
        QFETCH(bool, taken);
        QStringList paths;
        for (const QString& name : files)
            paths << (name.contains(QLatin1String("://")) ? name : file(name));
        PathImageView view;
        QMimeData* data = filesData(paths);
        // enter() is a full round trip: the event is answered before it returns, and the data can
        // be deleted straight after.
        QCOMPARE(enter(&view, data), taken);
        delete data;
    }

    void imageDataIsTakenAsOneItem() {
        PathImageView view;
        QMimeData data;
        // Eight zero bytes are not a PNG. The drag is still taken, so the offered format decides
        // at this stage and the data is not decoded.
        data.setData(QStringLiteral("image/png"), QByteArray(8, '\0'));
        QVERIFY(enter(&view, &data));
        QMimeData text;
        text.setText(QStringLiteral("words"));
        QVERIFY(!enter(&view, &text));
    }

    void aDroppedImageIsAnnouncedWithTheViewAndItsFile() {
        Recorder dropped(imageDroppedNotification);
        PathImageView view;
        view.show();
        QMimeData* data = filesData({file(QStringLiteral("photo.png"))});
        QVERIFY(enter(&view, data));
        dropOn(&view, data);
        delete data;
        QCOMPARE(dropped.seen.size(), std::size_t(1));
        // The view is cast to QWidget first and to void after, because the address of a base class
        // part may differ from that of the whole object. Whoever compares senders must go by the
        // same base.
        QCOMPARE(dropped.seen[0].object, static_cast<const void*>(static_cast<QWidget*>(&view)));
        // The dropped data is already deleted here; the recorder's own copy of the path is what is
        // compared.
        QCOMPARE(dropped.seen[0].url, std::filesystem::path(file(QStringLiteral("photo.png")).toStdString()));
        QVERIFY(openAlerts().empty());
        // The view does not take the image into itself.
        QVERIFY(view.image().isNull());
    }

    void filesThatAreNotImagesGiveOneAlert() {
        Recorder dropped(imageDroppedNotification);
        QWidget window;
        auto* view = new PathImageView(&window);
        window.show();
        // The drop is judged by what it holds: here more than the entry was shown.
        QMimeData* entry = filesData({file(QStringLiteral("photo.png"))});
        QVERIFY(enter(view, entry));
        // Of three files one is an image and two are not: one notification for photo.png, and a
        // single alert for notes.txt and words.png together.
        QMimeData* data = filesData(
            {file(QStringLiteral("notes.txt")), file(QStringLiteral("photo.png")), file(QStringLiteral("words.png"))});
        dropOn(view, data);
        delete data;
        delete entry;
        QCOMPARE(dropped.seen.size(), std::size_t(1));
        // The alert is open although dropOn() has returned, so it does not block. The test can
        // read its texts and press its button from here.
        const auto alerts = openAlerts();
        QCOMPARE(alerts.size(), std::size_t(1));
        QCOMPARE(alerts[0]->text(), packageLocalized(cannotImportTitleKey));
        QCOMPARE(alerts[0]->informativeText(), packageLocalized(cannotImportMessageKey));
        QCOMPARE(alerts[0]->icon(), QMessageBox::Warning);
        QCOMPARE(alerts[0]->buttons().size(), 1);
        QCOMPARE(alerts[0]->buttons()[0]->text(), packageLocalized(okTitleKey));
        // The alert belongs to the window and not to the view inside it.
        QCOMPARE(alerts[0]->parentWidget(), &window);
        alerts[0]->buttons()[0]->click();
        // Closing may take some turns of the event loop, so the check is repeated until it holds
        // or the time runs out.
        QTRY_VERIFY(openAlerts().empty());
    }

    void exactlyTwoClicksPostADoubleClick() {
        Recorder doubled(imageDoubleClickNotification);
        PathImageView view;
        view.resize(100, 100);
        // The events go straight to the view, without Qt's own detection of double clicks, so the
        // counting rests on the types and timestamps given here.
        click(&view, QEvent::MouseButtonPress, 10000);
        QCOMPARE(doubled.seen.size(), std::size_t(0));
        // 100 ms after the first press makes two clicks, and the notification is posted once for
        // them.
        click(&view, QEvent::MouseButtonDblClick, 10100);
        QCOMPARE(doubled.seen.size(), std::size_t(1));
        QCOMPARE(doubled.seen[0].object, static_cast<const void*>(static_cast<QWidget*>(&view)));
        // A third quick click makes a triple click: nothing more.
        click(&view, QEvent::MouseButtonPress, 10200);
        QCOMPARE(doubled.seen.size(), std::size_t(1));
        // Two slow clicks are two single clicks.
        click(&view, QEvent::MouseButtonPress, 20000);
        // Ten seconds lie between these presses, far more than a double click allows, so each
        // starts a new count and the total stays 1.
        click(&view, QEvent::MouseButtonPress, 30000);
        QCOMPARE(doubled.seen.size(), std::size_t(1));
        // Two quick plain presses (as from a source that reports no double click) count as two as well.
        click(&view, QEvent::MouseButtonPress, 40000);
        // 150 ms apart is close enough to count as two although both are plain presses, which
        // brings the total to 2.
        click(&view, QEvent::MouseButtonPress, 40150);
        QCOMPARE(doubled.seen.size(), std::size_t(2));
    }

    void startAndStopActOnlyOnAChange() {
        PathImageView view;
        view.resize(100, 80);
        // A child is visible only when its parents are shown, so isVisible() could not become true
        // without this. isHidden() reports the indicator's own state.
        view.show();
        BusyIndicator* indicator = view.progressIndicator();
        QVERIFY(indicator);
        QVERIFY(indicator->isHidden());
        view.startProgress();
        view.startProgress();
        QVERIFY(indicator->isVisible());
        QVERIFY(indicator->isAnimating());
        QCOMPARE(indicator->geometry().center(), view.rect().center());
        // One stop ends the indicator although start was called twice, so the calls are not
        // counted and need not be paired.
        view.stopProgress();
        QVERIFY(indicator->isHidden());
        QVERIFY(!indicator->isAnimating());
        view.stopProgress();
        QVERIFY(indicator->isHidden());
    }

    void anImageIsScaledDownToFitButNeverUp() {
        PathImageView view;
        view.resize(100, 50);
        view.setImage(QImage(400, 100, QImage::Format_RGB32));
        // The scale is the smaller of 100 / 400 = 0.25 and 50 / 100 = 0.5. That gives 100 x 25,
        // centred at y = (50 - 25) / 2 = 12.5.
        QCOMPARE(view.imageRect(), QRectF(0, 12.5, 100, 25));
        view.setImage(QImage(20, 10, QImage::Format_RGB32));
        // The view would have room for five times this size, but the scale stops at 1. The image
        // keeps its 20 x 10 and is centred at x = (100 - 20) / 2 = 40 and y = (50 - 10) / 2 = 20.
        QCOMPARE(view.imageRect(), QRectF(40, 20, 20, 10));
    }
};

SURFKIT_UI_TEST_MAIN(PathImageViewTests)
#include "PathImageViewTests.moc"
