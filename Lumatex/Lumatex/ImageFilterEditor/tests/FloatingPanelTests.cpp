// The floating preview window: an announcement on every showing (also when visible) and on closing, with the panel
// as object; closing lets the process-wide controller go; a refusing delegate keeps it open; it takes no focus
// from the document window; after a resize it takes the delegate's size on the next turn.
#include <QLineEdit>
#include <QtTest>

#include "Lumatex/Lumatex/ImageFilterEditor/FloatingPanel.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

namespace {

// Logs every delivered notification of one name, in order, until the recorder goes. The callback
// captures this, so a recorder has to stay at its address while registered; the tests hold it as a
// plain local.
struct Recorder {
    std::vector<const void*> objects;
    std::vector<std::size_t> userInfoSizes;
    platform::foundation::ObserverToken token;
    explicit Recorder(const char* name) {
        token = NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const Notification& note) {
            objects.push_back(note.object);
            userInfoSizes.push_back(note.userInfo.size());
        });
    }
};

// One delegate for two rules: it refuses to close until allow is set, and it answers each resize
// with keepAt, whatever size was proposed.
struct Refusing : FloatingPanelDelegate {
    bool allow = false;
    QSize keepAt{300, 200};
    bool windowShouldClose(QWidget*) override { return allow; }
    QSize windowDidResize(QWidget*, QSize) override { return keepAt; }
};

} // namespace

class FloatingPanelTests : public QObject {
    Q_OBJECT
private slots:
    void everyShowingAndTheCloseAreAnnounced() {
        Recorder shown(FloatingPanel::didShowNotification);
        Recorder closed(FloatingPanel::didCloseNotification);
        previewWindowController() = std::make_shared<PreviewWindowController>();
        // The QPointer does not keep the panel alive and turns null when the panel is destroyed,
        // which the last check waits for.
        QPointer<FloatingPanel> panel = previewWindowController()->window();
        panel->orderFront();
        panel->makeKeyAndOrderFront();
        // Two entries, because the second call finds the panel already visible and must announce
        // it again. The cast to QWidget* fixes which address is compared, as the recorded objects
        // are untyped pointers.
        QCOMPARE(shown.objects, (std::vector<const void*>{static_cast<QWidget*>(panel), static_cast<QWidget*>(panel)}));
        QVERIFY(closed.objects.empty());
        QVERIFY(panel->closePanel());
        QCOMPARE(closed.objects, std::vector<const void*>{static_cast<QWidget*>(panel)});
        QCOMPARE(closed.userInfoSizes, std::vector<std::size_t>{0});
        QVERIFY(!previewWindowController());
        QVERIFY(panel);      // still there while its close runs ...
        QTRY_VERIFY(!panel); // ... and gone on the next turn
    }

    void aRefusingDelegateKeepsItOpen() {
        Recorder closed(FloatingPanel::didCloseNotification);
        PreviewWindowController controller;
        Refusing delegate;
        controller.window()->setDelegate(&delegate);
        controller.showWindow();
        QVERIFY(!controller.window()->closePanel());
        QVERIFY(controller.window()->isVisible());
        QVERIFY(closed.objects.empty());
        // The same panel is asked again after its refusal. Exactly one record at the end means
        // that the refused attempt announced nothing.
        delegate.allow = true;
        QVERIFY(controller.window()->closePanel());
        QCOMPARE(closed.objects.size(), std::size_t(1));
    }

    void itTakesNoFocusFromTheDocumentWindow() {
        QWidget document;
        auto* field = new QLineEdit(&document);
        document.show();
        document.activateWindow();
        // Focus in the field only counts once its window is active, so this has to hold before the
        // panel appears.
        QVERIFY(QTest::qWaitForWindowActive(&document));
        field->setFocus();
        PreviewWindowController controller;
        controller.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
        // An activation can arrive some time after the window is exposed. Checking at once could
        // pass before the panel had taken the focus.
        QTest::qWait(50);
        QCOMPARE(QApplication::activeWindow(), &document);
        QCOMPARE(QApplication::focusWidget(), field);
    }

    void aResizeTakesTheDelegatesSizeNextTurn() {
        PreviewWindowController controller;
        Refusing delegate;
        delegate.allow = true;
        controller.window()->setDelegate(&delegate);
        controller.showWindow();
        controller.window()->resize(700, 650);
        // The plain compare must still see 700 by 650, since the delegate's answer is not applied
        // inside resize(). The retrying compare then runs the event loop until 300 by 200 arrives.
        QCOMPARE(controller.window()->size(), QSize(700, 650));
        QTRY_COMPARE(controller.window()->size(), QSize(300, 200));
    }
};

SURFKIT_UI_TEST_MAIN(FloatingPanelTests)
#include "FloatingPanelTests.moc"
