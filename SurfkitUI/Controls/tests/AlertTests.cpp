// Alerts: texts shown as plain text whatever they hold, responses numbered from 1000 in button order, Escape pressing
// Cancel, and the sheet form completing with the response.
#include <QLabel>
#include <QMessageBox>

#include "SurfkitUI/Controls/Alert.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace surfkit::ui;
using namespace surfkit::ui::testing;

// Presses buttons and keys on alerts while they are open. runModal() does not return until the
// alert is answered, so the press is queued beforehand and runs from the alert's own event loop;
// the sheet test needs no queueing because beginSheet() returns without waiting.
class AlertTests : public QObject {
    Q_OBJECT
private slots:
    void textsStayPlainText() {
        Alert alert;
        alert.messageText = QStringLiteral("<b>bold</b> name.png");
        alert.informativeText = QStringLiteral("<a href=\"x\">link</a> & more");
        QStringList shown;
        bool allPlain = true;
        pressAlertButtonLater(QStringLiteral("OK"), [&](QMessageBox* box) {
            for (auto* label : box->findChildren<QLabel*>()) {
                // Labels without text say nothing about the format, so they are left out of the
                // check.
                if (label->text().isEmpty()) continue;
                shown << label->text();
                allPlain = allPlain && label->textFormat() == Qt::PlainText;
            }
        });
        // The lambda has filled shown and allPlain by the time this returns, so the checks on them
        // must follow it.
        QCOMPARE(alert.runModal(), Alert::firstButtonReturn);
        QVERIFY(shown.contains(alert.messageText));
        QVERIFY(shown.contains(alert.informativeText));
        QVERIFY(allPlain);
    }

    void responsesFollowTheButtonOrder_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("response");
        // The response is 1000 plus the button's index in the list, so Cancel at index 2 gives
        // 1002.
        QTest::newRow("first") << QStringLiteral("Save") << 1000;
        QTest::newRow("second") << QStringLiteral("Don't Save") << 1001;
        QTest::newRow("third") << QStringLiteral("Cancel") << 1002;
    }
    void responsesFollowTheButtonOrder() {
        QFETCH(QString, press);
        QFETCH(int, response);
        Alert alert;
        alert.messageText = QStringLiteral("Save changes?");
        alert.buttons = {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")};
        pressAlertButtonLater(press);
        QCOMPARE(alert.runModal(), response);
    }

    void escapePressesCancel() {
        Alert alert;
        alert.messageText = QStringLiteral("Replace?");
        alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
        // Fires once the alert's event loop runs; the retry covers an alert that is not up yet.
        QTimer::singleShot(0, [] {
            QTRY_VERIFY(activeAlert());
            QTest::keyClick(activeAlert(), Qt::Key_Escape);
        });
        // Cancel is the second button, so Escape gives 1000 + 1.
        QCOMPARE(alert.runModal(), 1001);
    }

    void aSheetCompletesWithTheResponse() {
        QWidget window;
        window.show();
        Alert alert;
        alert.messageText = QStringLiteral("Revert?");
        alert.buttons = {QStringLiteral("Revert"), QStringLiteral("Cancel")};
        int response = 0;
        alert.beginSheet(&window, [&](int answer) { response = answer; });
        QVERIFY(activeAlert());
        QCOMPARE(activeAlert()->windowModality(), Qt::WindowModal);
        QCOMPARE(response, 0); // nothing waits for the answer
        for (QAbstractButton* button : activeAlert()->buttons())
            if (button->text() == QLatin1String("Revert")) QTest::mouseClick(button, Qt::LeftButton);
        // The completion may run after the click returns, so the value is polled rather than read
        // once.
        QTRY_COMPARE(response, 1000);
    }
};

SURFKIT_UI_TEST_MAIN(AlertTests)
#include "AlertTests.moc"
