// What every interface test program shares: a main that gives the program folders of its own (settings, data,
// runtime), a fixed font, no animations and no beeps, skips a display test where there is no X server, and helpers
// that press alert buttons and save screenshots.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "Platform/Imaging/Bitmap.h"
#include "SurfkitCore/PBRDocument/ProcessWork.h"
#include "SurfkitUI/Controls/AnimationPolicy.h"
#include "SurfkitUI/Controls/Beeper.h"

namespace surfkit::ui::testing {

inline int& beepCount() {
    static int count = 0;
    return count;
}

// Points the freedesktop folders at a fresh temporary folder, so the program's settings and data start empty.
inline void isolateFolders(QTemporaryDir& root) {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = root.path() + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(folder);
        qputenv(name, folder.toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = root.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
}

// 77 (skipped) or 1 for a display test without a display; 0 when the test may run.
inline int displayPrecondition() {
    if (qgetenv("LUMATEX_TEST_DISPLAY") != "1" || !qEnvironmentVariableIsEmpty("DISPLAY")) return 0;
    if (qgetenv("LUMATEX_REQUIRE_DISPLAY") == "1") {
        std::fprintf(stderr, "this test needs an X server, and DISPLAY is not set\n");
        return 1;
    }
    std::fprintf(stderr, "skipped: this test needs an X server (scripts/test starts one)\n");
    return 77;
}

template <class Test> int runTest(int argc, char** argv) {
    if (int precondition = displayPrecondition()) return precondition;
    QTemporaryDir root;
    isolateFolders(root);
    QApplication application(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    AnimationPolicy::setAnimationsEnabled(false);
    Beeper::setHandler([] { ++beepCount(); });
    int result = 0;
    {
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    // As the programs do before they exit: renders and the process-wide queues' workers end while the application
    // is still there, so none runs while the statics are destroyed.
    if (!surfkit::finishProcessWork()) {
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}

// The alert box on show now (a QMessageBox), or null.
inline QMessageBox* activeAlert() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// Waits for an alert to show, then clicks its button of that title; false when none showed or it has no such
// button. Runs inside the alert's own event loop when the alert is modal, so it is started before the alert opens.
inline void pressAlertButtonLater(const QString& title, std::function<void(QMessageBox*)> inspect = {}) {
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [title, inspect, poll](int tries) {
        QMessageBox* box = activeAlert();
        if (!box && tries > 0) {
            QTimer::singleShot(10, [poll, tries] { (*poll)(tries - 1); });
            return;
        }
        if (!box) return;
        if (inspect) inspect(box);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == title) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
    };
    QTimer::singleShot(0, [poll] { (*poll)(500); });
}

// The dark palette the screenshot tests show every view in: dark bevel shades too, so that disabled text is not
// etched in white.
inline QPalette darkPalette() {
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

// Saves a grab of the widget as <name>.png in the build tree's screenshot folder; answers the file's path.
inline QString saveScreenshot(QWidget* widget, const QString& name) {
    QString folder = qEnvironmentVariable("LUMATEX_SCREENSHOTS");
    if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/lumatex-screenshots");
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(file);
    return file;
}

// The mean grey of a band of an 8-bit grey bitmap, the band's rows and columns given as fractions of its size.
inline double meanGrey(const platform::imaging::BitmapPtr& bitmap, double fromY, double toY, double fromX, double toX) {
    double sum = 0;
    int count = 0;
    for (int y = int(fromY * bitmap->height()); y < int(toY * bitmap->height()); ++y)
        for (int x = int(fromX * bitmap->width()); x < int(toX * bitmap->width()); ++x, ++count)
            sum += bitmap->row(y)[x];
    return count ? sum / count : 0;
}

} // namespace surfkit::ui::testing

#define SURFKIT_UI_TEST_MAIN(TestClass)                                                                                \
    int main(int argc, char** argv) {                                                                                  \
        return surfkit::ui::testing::runTest<TestClass>(argc, argv);                                                   \
    }
