// The real program reached by the keyboard, on a fresh machine (home, settings and data folders of the test's own):
// Tab, and Backtab the other way round, reach every control of the material inspector and of the map pane on the
// example; the menus carry the shortcuts the program promises, the remembered export command Ctrl+Shift+E among
// them; a new untitled window left alone closes without asking to save.
//
// With LUMATEX_SESSION_ROLE set, the program is the child that runs the application's main() with the driver; each
// problem it finds is one report line, and it ends with status 0 when it could look at everything.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/ViewController.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/InspectorPane.h"
#include "tests/session/tests/SessionSupport.h"

using namespace lumatex;
using namespace lumatex::session;

namespace {

WorkspaceController* workspaceOf(DocumentWindow* window) {
    return dynamic_cast<WorkspaceController*>(window->contentViewController());
}

void activate(QWidget* window) {
    for (int tries = 0; tries < 100 && QApplication::activeWindow() != window; ++tries) {
        window->raise();
        window->activateWindow();
        QTest::qWait(50);
    }
}

// A widget the user works with: buttons, sliders, fields, pop-ups, lists. The line edit inside a pop-up or a spin
// box and the scroll bars of a scroll area belong to their owner.
bool isControl(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget)) return false;
    if (qobject_cast<const QLineEdit*>(widget) && (qobject_cast<const QComboBox*>(widget->parentWidget()) ||
                                                   qobject_cast<const QAbstractSpinBox*>(widget->parentWidget())))
        return false;
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

// The pane's controls, and every other widget that says it takes the keyboard by Tab (the map items, their curves).
std::vector<QWidget*> controlsIn(QWidget* pane) {
    std::vector<QWidget*> controls;
    for (QWidget* widget : pane->findChildren<QWidget*>())
        if (widget->isVisible() && widget->isEnabled() &&
            (isControl(widget) || (!qobject_cast<QScrollBar*>(widget) && (widget->focusPolicy() & Qt::TabFocus))))
            controls.push_back(widget);
    return controls;
}

std::string describe(const QWidget* widget) {
    std::string text = widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) text += " " + widget->objectName().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        text += " \"" + button->text().toStdString() + "\"";
    if (!widget->toolTip().isEmpty()) text += " (" + widget->toolTip().toStdString() + ")";
    return text;
}

// The widgets that hold the keyboard, from the start, as one key moves it on each time, until it comes back to
// the start (or stays where it is, which is reported).
QSet<QWidget*> walk(QWidget* start, Qt::Key key) {
    QSet<QWidget*> reached{start};
    start->setFocus(key == Qt::Key_Tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    for (int step = 0; step < 4000; ++step) {
        QWidget* before = QApplication::focusWidget();
        if (!before) {
            report(std::string(key == Qt::Key_Tab ? "Tab" : "Backtab") + " left the window");
            break;
        }
        QTest::keyClick(before, key);
        QWidget* now = QApplication::focusWidget();
        if (now == before) {
            report(std::string(key == Qt::Key_Tab ? "Tab" : "Backtab") + " stays on " + describe(before));
            break;
        }
        if (now == start) break;
        reached.insert(now);
    }
    return reached;
}

// Every control of the two panes is reached by Tab from the inspector's first control, and by Backtab.
void reachEveryControl() {
    const auto document = onlyDocument();
    DocumentWindow* window = document->windowControllers().front();
    std::string problem;
    if (!raiseRoughnessContrast(*document, window, problem)) return endChild(1, problem);
    activate(window);
    WorkspaceController* workspace = workspaceOf(window);
    auto* inspector = dynamic_cast<surfkit::ui::ViewController*>(workspace->materialViewController());
    auto* maps = dynamic_cast<FilterViewController*>(workspace->filterViewController());
    if (!inspector || !maps) return endChild(1, "the window has no inspector or no map pane");
    const std::vector<std::pair<const char*, QWidget*>> panes{{"inspector", inspector->view()},
                                                              {"map pane", maps->view()}};
    std::vector<QWidget*> first = controlsIn(inspector->view());
    if (first.empty()) return endChild(1, "the inspector shows no controls");
    QWidget* start = nullptr;
    for (QWidget* control : first)
        if (control->focusPolicy() & Qt::TabFocus) start = start ? start : control;
    if (!start) return endChild(1, "no control of the inspector takes the keyboard");
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        const QSet<QWidget*> reached = walk(start, key);
        std::fprintf(stderr, "%s reaches %lld widgets; the inspector has %zu controls, the map pane %zu\n",
                     key == Qt::Key_Tab ? "Tab" : "Backtab", static_cast<long long>(reached.size()),
                     controlsIn(inspector->view()).size(), controlsIn(maps->view()).size());
        for (const auto& [name, pane] : panes)
            for (QWidget* control : controlsIn(pane)) {
                QWidget* holder = control;
                while (holder->focusProxy())
                    holder = holder->focusProxy();
                if (!reached.contains(holder) && !reached.contains(control))
                    report(std::string(key == Qt::Key_Tab ? "Tab" : "Backtab") + " does not reach the " + name + "'s " +
                           describe(control));
            }
    }
    endChild(0);
}

// The shortcuts of the menus, and Ctrl+Shift+E on the export item remembered last, and on no other.
void checkShortcuts() {
    const auto document = onlyDocument();
    DocumentWindow* window = document->windowControllers().front();
    activate(window);
    struct Row {
        const char* selector;
        const char* keys;
    };
    const Row rows[] = {{"newDocument:", "Ctrl+N"},
                        {"openDocument:", "Ctrl+O"},
                        {DocumentWindow::performCloseSelector, "Ctrl+W"},
                        {Document::saveDocumentSelector, "Ctrl+S"},
                        {Document::saveDocumentAsSelector, "Ctrl+Shift+S"},
                        {Document::printDocumentSelector, "Ctrl+P"},
                        {AppDelegate::terminateSelector, "Ctrl+Q"},
                        {"undo:", "Ctrl+Z"},
                        {"redo:", "Ctrl+Shift+Z"},
                        {"copy:", "Ctrl+C"},
                        {"paste:", "Ctrl+V"},
                        {"showSearch:", "Ctrl+F"},
                        {DocumentWindow::performMiniaturizeSelector, "Ctrl+M"}};
    for (const Row& row : rows) {
        const QList<QAction*> items = CommandRouter::shared()->actions(QString::fromLatin1(row.selector));
        if (items.isEmpty()) {
            report(std::string("no menu item for ") + row.selector);
            continue;
        }
        if (items.front()->shortcut() != QKeySequence(QString::fromLatin1(row.keys)))
            report(std::string(row.selector) + " has \"" + items.front()->shortcut().toString().toStdString() +
                   "\", not " + row.keys);
    }
    // One key sequence, one enabled item: Qt fires neither of two.
    QHash<QKeySequence, QString> taken;
    const auto everyItem = [](auto&& self, QMenu* menu, QList<QAction*>& into) -> void {
        for (QAction* item : menu->actions()) {
            into << item;
            if (item->menu()) self(self, item->menu(), into);
        }
    };
    QList<QAction*> all;
    for (QAction* top : window->menuBar()->actions())
        if (top->menu()) everyItem(everyItem, top->menu(), all);
    for (QAction* item : all) {
        if (item->shortcut().isEmpty()) continue;
        const QString title = surfkit::ui::menuItem::title(item);
        if (taken.contains(item->shortcut()) && taken.value(item->shortcut()) != title)
            report("\"" + title.toStdString() + "\" and \"" + taken.value(item->shortcut()).toStdString() +
                   "\" share " + item->shortcut().toString().toStdString());
        taken.insert(item->shortcut(), title);
    }

    // The export menu, opened after each format became the remembered one.
    const QKeySequence exportKey(QStringLiteral("Ctrl+Shift+E"));
    QMenu* exportMenu = nullptr;
    for (QAction* item : all)
        if (item->menu() && item->menu()->title() == QStringLiteral("Export")) exportMenu = item->menu();
    if (!exportMenu) return endChild(1, "File has no Export menu");
    for (const char* format : {"gltf", "usdz", "scn", "obj", "dae", "c3dmat", "png"}) {
        platform::foundation::UserDefaults::standard().setString("LastExportMenuItem", format);
        exportMenu->popup(window->mapToGlobal(QPoint(40, 40)));
        if (!waitFor([&] { return exportMenu->isVisible(); }, 5000)) return endChild(1, "the export menu did not open");
        for (QAction* item : exportMenu->actions()) {
            if (item->isSeparator()) continue;
            const bool remembered = surfkit::ui::menuItem::identifier(item) == QString::fromLatin1(format);
            if ((item->shortcut() == exportKey) != remembered)
                report(std::string("with ") + format + " remembered, \"" +
                       surfkit::ui::menuItem::title(item).toStdString() + "\" has \"" +
                       item->shortcut().toString().toStdString() + "\"");
        }
        exportMenu->close();
        waitFor([&] { return !exportMenu->isVisible(); }, 5000);
    }
    endChild(0);
}

// File > New by its shortcut; the new window is left alone until its maps are drawn; Ctrl+W closes it at once.
void closeALeftAloneUntitledWindow() {
    const auto example = onlyDocument();
    DocumentWindow* window = example->windowControllers().front();
    activate(window);
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    DocumentController* controller = DocumentController::shared();
    if (!waitFor([&] { return controller->documents().size() == 2; }, 10000))
        return endChild(1, "Ctrl+N opened no new window");
    std::shared_ptr<Document> fresh;
    for (const auto& open : controller->documents())
        if (!open->fileURL()) fresh = open;
    if (!fresh || fresh->windowControllers().empty()) return endChild(1, "the new document has no window");
    DocumentWindow* shown = fresh->windowControllers().front();
    if (!QTest::qWaitForWindowExposed(shown)) return endChild(1, "the new window did not show");
    auto* maps = dynamic_cast<FilterViewController*>(workspaceOf(shown)->filterViewController());
    // Its first renders come and go, and a while more for anything they set off.
    waitFor([&] { return maps && maps->imageItems().size() == 9 && allShown(maps); }, 20000);
    QTest::qWait(1500);
    if (fresh->isDocumentEdited()) report("the untitled document left alone is marked edited");
    activate(shown);
    QTest::keyClick(shown, Qt::Key_W, Qt::ControlModifier);
    const bool closed = waitFor([&] { return controller->documents().size() == 1; }, 10000);
    if (QMessageBox* alert = surfkit::ui::testing::activeAlert()) {
        report("closing asked: " + alert->text().toStdString());
        testing::closeAllDiscarding(*controller);
    } else if (!closed) {
        report("Ctrl+W left the untitled window open");
    }
    endChild(0);
}

void startDriver() {
    QTimer::singleShot(0, [] {
        if (!waitFor([] { return onlyDocument() != nullptr; }, 20000)) return endChild(1, "the example did not open");
        DocumentWindow* window = onlyDocument()->windowControllers().front();
        window->resize(1400, 900);
        if (!QTest::qWaitForWindowExposed(window)) return endChild(1, "the window did not show");
        const QString role = qEnvironmentVariable(kRoleKey);
        try {
            if (role == QLatin1String("reach")) return reachEveryControl();
            if (role == QLatin1String("shortcuts")) return checkShortcuts();
            if (role == QLatin1String("untitled")) return closeALeftAloneUntitledWindow();
            endChild(1, "no such role");
        } catch (const std::exception& error) {
            endChild(1, error.what());
        }
    });
}

} // namespace

class LookAndReachTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(fs::exists(example() / "Example.pbr"), "the build makes the example"); }

    void theChildFindsNothingAmiss_data() {
        QTest::addColumn<QString>("role");
        QTest::newRow("Tab reaches every control") << QStringLiteral("reach");
        QTest::newRow("the menus' shortcuts") << QStringLiteral("shortcuts");
        QTest::newRow("an untitled window left alone closes") << QStringLiteral("untitled");
    }
    void theChildFindsNothingAmiss() {
        QFETCH(QString, role);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        Child child(root.path(), role, {copyOfExample(root)});
        QVERIFY(child.process().waitForFinished(180000));
        QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process().exitCode(), 0);
        const QStringList problems = child.reported();
        for (const QString& line : problems)
            qWarning("%s", qPrintable(line));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1String("; "))));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kRoleKey)) {
        qAddPreRoutine(startDriver);
        return lumatexMain(argc, argv);
    }
    QApplication application(argc, argv);
    LookAndReachTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "LookAndReachTests.moc"
