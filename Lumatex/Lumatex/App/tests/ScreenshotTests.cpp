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

QPalette darkPalette() {
    QPalette palette;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230), disabled(128, 128, 128);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, disabled);
    // The bevel shades: light ones dark, so disabled text is not etched in white.
    palette.setColor(QPalette::Light, QColor(75, 75, 75));
    palette.setColor(QPalette::Midlight, QColor(64, 64, 64));
    palette.setColor(QPalette::Mid, QColor(40, 40, 40));
    palette.setColor(QPalette::Dark, QColor(30, 30, 30));
    palette.setColor(QPalette::Shadow, QColor(20, 20, 20));
    palette.setColor(QPalette::Disabled, QPalette::Light, window);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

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

QMenu* openMenu(DocumentWindow* window, const QString& title) {
    QMenuBar* bar = window->menuBar();
    for (QAction* item : bar->actions())
        if (item->text() == title) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
            if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; })) return nullptr;
            return qobject_cast<QMenu*>(QApplication::activePopupWidget());
        }
    return nullptr;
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
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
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
