// The look check itself, on small windows made for each fault it looks for: a label narrower than its text, a
// button too short for its text's height, two buttons on top of each other, a field cut by the pane that holds it,
// a grey icon on a grey button, a toolbar too narrow for its items; each is found and named, and a window without
// faults gives nothing.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <functional>

#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "tests/session/tests/LookCheck.h"

namespace {

// Draws a disc 16 pixels across in the middle of a transparent 20 x 20 picture, so the button's
// own background shows around it. The fill must come before the drawing, because a new QPixmap
// starts with undefined contents.
QIcon disc(QColor colour) {
    QPixmap picture(20, 20);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(2, 2, 16, 16));
    return QIcon(picture);
}

// The parent owns the button. Auto-raise leaves out the raised frame until the pointer is over it,
// and the 30 x 30 box leaves 5 pixels around the 20 x 20 icon.
QToolButton* iconButton(QWidget* parent, QColor colour) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("icon"));
    button->setIcon(disc(colour));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setGeometry(10, 10, 30, 30);
    return button;
}

using Fixture = std::function<void(QWidget*)>;

} // namespace

// Lets a QVariant hold the function, which the test table needs for its column. The macro
// specializes a Qt template, so it must stand outside the unnamed namespace and ahead of the first
// use.
Q_DECLARE_METATYPE(Fixture)

class LookCheckTests : public QObject {
    Q_OBJECT
private slots:
    // Size hints and drawing depend on the style, so one fixed style keeps the rows from varying
    // with the desktop's.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    // Each row pairs a function that fills an empty window with the start of the expected message;
    // an empty string means no problem may be found. The functions are only stored here and run
    // later, once the row's window exists.
    void eachFaultIsFoundAndNamed_data() {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QString>("found");
        QTest::newRow("nothing amiss") << Fixture([](QWidget* window) {
            auto* label = new QLabel(QStringLiteral("Contrast"), window);
            label->setGeometry(10, 10, label->sizeHint().width(), label->sizeHint().height());
            auto* button = new QPushButton(QStringLiteral("Apply"), window);
            button->setGeometry(10, 40, button->sizeHint().width(), button->sizeHint().height());
            // Moved because at its default place of 10, 10 it would lie over the label.
            iconButton(window, Qt::black)->move(150, 10);
        }) << QString();
        QTest::newRow("a label narrower than its text") << Fixture([](QWidget* window) {
            auto* label = new QLabel(QStringLiteral("Coat Roughness"), window);
            label->setObjectName(QStringLiteral("narrow"));
            // Only the width falls short, the height being the full hint. The 106 expected below
            // is measured in the font in use, so another font or text changes it.
            label->setGeometry(10, 10, label->sizeHint().width() / 2, label->sizeHint().height());
        }) << QStringLiteral("QLabel narrow \"Coat Roughness\" in QWidget: its text needs 106 x");
        QTest::newRow("a button too short for its text") << Fixture([](QWidget* window) {
            auto* button = new QPushButton(QStringLiteral("Default"), window);
            button->setObjectName(QStringLiteral("short"));
            button->setGeometry(10, 10, 120, button->fontMetrics().height() / 2);
        }) << QStringLiteral("QPushButton short \"Default\" in QWidget: its text needs");
        QTest::newRow("two buttons on top of each other")
            << Fixture([](QWidget* window) {
                   auto* first = new QPushButton(QStringLiteral("One"), window);
                   first->setObjectName(QStringLiteral("one"));
                   first->setGeometry(10, 10, 80, 30);
                   auto* second = new QPushButton(QStringLiteral("Two"), window);
                   second->setObjectName(QStringLiteral("two"));
                   // The first covers x 10 to 90 and y 10 to 40, the second x 60 to 140 and y 20
                   // to 50; they share 60 to 90 and 20 to 40, hence 30 x 20.
                   second->setGeometry(60, 20, 80, 30);
               })
            << QStringLiteral(
                   "QPushButton one \"One\" in QWidget and QPushButton two \"Two\" in QWidget overlap by 30 x 20");
        QTest::newRow("a field cut by its pane") << Fixture([](QWidget* window) {
            auto* pane = new QWidget(window);
            pane->setObjectName(QStringLiteral("pane"));
            pane->setGeometry(10, 10, 100, 40);
            auto* field = new QLineEdit(QStringLiteral("1.0"), pane);
            field->setObjectName(QStringLiteral("value"));
            // Coordinates are relative to the pane: the right edge at 60 + 80 = 140 passes the
            // pane's width of 100, while the bottom at 30 stays within its height of 40.
            field->setGeometry(60, 5, 80, 25);
        }) << QStringLiteral("QLineEdit value \"1.0\" in QWidget > QWidget pane is cut by QWidget pane");
        QTest::newRow("a grey icon on a grey button") << Fixture([](QWidget* window) {
            // A factor of 115 divides the colour's brightness by 1.15, so 230 becomes 200, close
            // to the button's own grey.
            iconButton(window, window->palette().color(QPalette::Button).darker(115));
        }) << QStringLiteral("QToolButton icon in QWidget: its icon stands out by");
        QTest::newRow("a toolbar too narrow for its items") << Fixture([](QWidget* window) {
            auto* toolbar = new QToolBar(window);
            toolbar->setObjectName(QStringLiteral("bar"));
            for (int i = 0; i < 12; ++i)
                toolbar->addAction(QStringLiteral("Item %1").arg(i));
            toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
            // Twelve text items in 200 pixels would leave under 17 pixels each, so they can't all
            // fit.
            toolbar->setGeometry(0, 0, 200, 40);
        }) << QStringLiteral("QToolBar bar in QWidget puts items in its overflow menu");
    }
    void eachFaultIsFoundAndNamed() {
        QFETCH(Fixture, fixture);
        QFETCH(QString, found);
        QWidget window;
        window.resize(300, 200);
        // Filled before it is shown, so the children appear together with the window; a child
        // added later would stay hidden until shown itself.
        fixture(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList problems = lumatex::look::lookAt(&window, true);
        if (found.isEmpty()) {
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
            return;
        }
        // Exactly one problem is allowed, so a fixture that sets off a second finding fails too.
        // It also ends the test on an empty list before front() is reached.
        QCOMPARE(problems.size(), 1);
        // Only the start is compared, which leaves measured values at the end of a message free to
        // vary.
        QVERIFY2(problems.front().startsWith(found), qPrintable(problems.front()));
    }
};

SURFKIT_UI_TEST_MAIN(LookCheckTests)
#include "LookCheckTests.moc"
