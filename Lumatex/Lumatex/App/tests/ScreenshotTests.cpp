// Screenshots of the application's windows in the light and the dark palette (and, run with QT_SCALE_FACTOR=2, at
// twice the size), saved as PNG files in the build tree's screenshot folder for a person to look at: the document
// window with its menu bar, its File and Edit menus open, the "Save changes?" question and the preferences window.
// Each grab is also checked for being drawn at the expected size.
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/PreferencesWindow.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
using namespace surfkit::ui::testing;
namespace fs = std::filesystem;

namespace {

QString suffix() {
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    return scale.isEmpty() || scale == QLatin1String("1") ? QString() : QStringLiteral("-x") + scale;
}

// Saves the grab and checks it has the widget's size in device pixels.
void shoot(QWidget* widget, const QString& name) {
    const QString file = saveScreenshot(widget, name + suffix());
    QImage image(file);
    QVERIFY2(!image.isNull(), qPrintable(file));
    QCOMPARE(image.size(), widget->size() * widget->devicePixelRatio());
    qInfo("screenshot: %s", qPrintable(file));
}

} // namespace

class ScreenshotTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        setUpProcess();
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QVERIFY(folder.isValid());
        example = writeFlatDocument(fs::path(folder.path().toStdString()) / "Example.pbr");
    }

    void windows_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void windows() {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? surfkit::ui::testing::darkPalette() : QApplication::style()->standardPalette());
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        Application application;
        application.finishLaunching({QString::fromStdString(example.string())});
        DocumentWindow* window = application.documentController().documents().front()->windowControllers().front();
        window->resize(900, 560);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(QTest::qWaitForWindowActive(window));
        shoot(window, QStringLiteral("document-window-") + look);

        for (const QString& title : {QStringLiteral("File"), QStringLiteral("Edit")}) {
            QMenu* menu = openMenu(window, title);
            QVERIFY(menu);
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            shoot(menu, title.toLower() + QStringLiteral("-menu-") + look);
            menu->close();
            QTRY_VERIFY(!QApplication::activePopupWidget());
        }

        auto document = window->document();
        document->updateChangeCount(platform::foundation::Document::ChangeType::changeDone);
        pressAlertButtonLater(QStringLiteral("Cancel"), [&](QMessageBox* box) {
            QVERIFY(QTest::qWaitForWindowExposed(box));
            shoot(box, QStringLiteral("save-changes-") + look);
        });
        bool answered = false;
        application.documentController().closeDocument(document, [&](bool) { answered = true; });
        QTRY_VERIFY(answered);

        application.showPreferences();
        PreferencesWindow* preferences = application.preferencesWindow();
        QVERIFY(QTest::qWaitForWindowExposed(preferences));
        QTest::mouseClick(preferences->showWatermarkBox(), Qt::LeftButton);
        QVERIFY(preferences->showWatermarkBox()->isChecked());
        shoot(preferences, QStringLiteral("preferences-") + look);
        QTest::mouseClick(preferences->showWatermarkBox(), Qt::LeftButton);
        preferences->close();
        QVERIFY(closeAllDiscarding(application.documentController()));
    }

private:
    QTemporaryDir folder;
    fs::path example;
};

SURFKIT_UI_TEST_MAIN(ScreenshotTests)
#include "ScreenshotTests.moc"
