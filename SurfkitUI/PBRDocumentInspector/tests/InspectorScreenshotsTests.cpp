// Screenshots of the inspector's controls and of the document inspector, in the light and in a dark palette (and,
// run again with QT_SCALE_FACTOR=2, at twice the pixel density), saved in the build tree's screenshot folder. Each
// grab is also checked for what must show: the control drew something, and at scale 2 at twice the pixels.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/Controls/DoubleSlider.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRDocumentInspector/DocumentInspector.h"
#include "SurfkitUI/PBRInspector/CollapsibleView.h"
#include "SurfkitUI/PBRInspector/DragPopUpButton.h"
#include "SurfkitUI/PBRInspector/MenuImageView.h"
#include "SurfkitUI/PBRInspector/MenuItemRecentColorView.h"
#include "SurfkitUI/PBRInspector/PathImageView.h"
#include "SurfkitUI/PBRInspector/PlusMinusTextField.h"

using namespace surfkit;
using namespace surfkit::ui;

namespace {

// Makes an opaque 128 by 128 test picture. The gradient fill covers the whole image, which matters
// because QImage leaves the pixels of a new image uninitialised.
QImage mapImage() {
    QImage image(128, 128, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 128, 128);
    gradient.setColorAt(0, QColor(120, 80, 50));
    gradient.setColorAt(1, QColor(220, 190, 150));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(90, 60, 40), 3));
    // Five lines, starting at y = 8, 32, 56, 80 and 104, each dropping 10 pixels across the width,
    // so the last one ends at 114 and stays inside the picture.
    for (int y = 8; y < 128; y += 24)
        painter.drawLine(0, y, 128, y + 10);
    return image;
}

// Only the exact value "2" gives the suffix. A run with "2.0" or "3" takes the same file names as
// a run at normal scale.
QString scaleSuffix() {
    return qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2") ? QStringLiteral("@2x") : QString();
}

} // namespace

// Qt Test runs the private slots as tests, with initTestCase() ahead of them; shoot() is a plain
// method, so it is not run by itself. Each test hands shoot() a function that builds its control,
// not a finished control, because shoot() needs a fresh one for each palette.
class InspectorScreenshotsTests : public QObject {
    Q_OBJECT

    // Shows the control in a window of the palette, grabs the window and checks it.
    void shoot(const QString& name, const std::function<QWidget*()>& make, QSize size) {
        // The palette is set before make() runs, so a control that reads colours while it is being
        // built gets the right ones. The function is called twice in all, first for the light and
        // then for the dark pass.
        for (bool dark : {false, true}) {
            QApplication::setPalette(dark ? surfkit::ui::testing::darkPalette()
                                          : QApplication::style()->standardPalette());
            // The window lives for one pass. Adding the control to its layout makes the control
            // its child, so both are destroyed before the next pass begins.
            QWidget window;
            window.setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(10, 10, 10, 10);
            QWidget* control = make();
            layout->addWidget(control);
            window.resize(size);
            window.show();
            // A failed check returns from shoot() only. The test that called it goes on, which is
            // how theDocumentInspector() still reaches its clean-up.
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCoreApplication::processEvents();
            const QString file = testing::saveScreenshot(
                &window, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")) + scaleSuffix());
            // The picture is read back from the saved file and not taken from the grab, so a file
            // that could not be written or decoded fails the check as a null image.
            const QImage shot(file);
            QVERIFY(!shot.isNull());
            // Compares against the window's real size, since the layout's minimum can make the
            // window larger than the size asked for. A window of 240 by 44 at a pixel ratio of 2
            // must give 480 by 88 pixels.
            QCOMPARE(shot.size(), window.size() * window.devicePixelRatio());
            // Something besides the window's background was drawn.
            const QColor background = shot.pixelColor(2, 2);
            // The reference pixel (2, 2) lies within the 10-pixel margin, where no control draws.
            // The scan takes every second pixel in both directions and stops at the first that
            // differs, so a mark confined to odd rows or odd columns is not seen.
            bool drawn = false;
            for (int y = 0; y < shot.height() && !drawn; y += 2)
                for (int x = 0; x < shot.width() && !drawn; x += 2)
                    drawn = shot.pixelColor(x, y) != background;
            QVERIFY2(drawn, qPrintable(name));
        }
        // Leaves the light palette behind for whatever runs next.
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

private slots:
    void initTestCase() {
        // One fixed style keeps the shots alike across desktops. It is set before any shot because
        // shoot() takes the light palette from the current style.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // Moves the real pointer away from the windows, so that no control is drawn hovered by
        // chance. Tests that want the hovered look call the control's handler themselves.
        QCursor::setPos(-1000, -1000);
    }

    void theSlider() {
        shoot(QStringLiteral("DoubleSlider"),
              [] {
                  auto* slider = new DoubleSlider;
                  slider->setDoubleRange(0, 1);
                  slider->setDoubleValue(0.35);
                  return slider;
              },
              {240, 44});
    }

    void thePlusMinusField() {
        shoot(QStringLiteral("PlusMinusTextField"),
              [] {
                  auto* field = new PlusMinusTextField;
                  field->setText(QStringLiteral("0.75"));
                  field->setFixedHeight(22);
                  return field;
              },
              {180, 42});
    }

    void theCollapsibleSection() {
        shoot(QStringLiteral("CollapsibleView"),
              [] {
                  auto* column = new QWidget;
                  auto* layout = new QVBoxLayout(column);
                  layout->setContentsMargins(0, 0, 0, 0);
                  for (bool open : {true, false}) {
                      auto* section = new CollapsibleView;
                      section->setContentTitle(open ? QStringLiteral("Properties") : QStringLiteral("Settings"));
                      auto* content = new QLabel(QStringLiteral("Lighting model, colours and maps"));
                      content->setContentsMargins(12, 4, 12, 4);
                      // The explicit resize makes setContentView() take 60 as the content's height
                      // instead of the label's size hint, so it has to come before that call.
                      content->resize(260, 60);
                      section->setContentView(content);
                      // Must precede updateConstraints(), which picks the starting height from
                      // this flag: the content's height when open, 0 when closed.
                      section->setExpanded(open);
                      layout->addWidget(section);
                      // Builds the layout now and not when the window is shown. Building hides the
                      // disclosure button, so a later build would undo the call below; once built,
                      // the build at polish time returns at once.
                      section->updateConstraints();
                      // The pointer over an open section's title shows its button; a closed one keeps it.
                      section->updateDisclosureButton(section->titleView(), true);
                  }
                  // The stretch takes the spare height, so the two sections stay together at the
                  // top.
                  layout->addStretch();
                  return column;
              },
              {300, 150});
    }

    void theContentsPopUp() {
        shoot(QStringLiteral("DragPopUpButton"),
              [] {
                  auto* column = new QWidget;
                  auto* layout = new QVBoxLayout(column);
                  layout->setContentsMargins(0, 0, 0, 0);
                  // Builds one row of the column. The menu is a child of its button and goes away
                  // with it. The cell is fully set up before it is moved into the button, since
                  // the local pointer is null afterwards.
                  auto add = [layout](bool compact, bool withColor, bool withImage, const QString& label,
                                      bool enabled) {
                      auto* button = new DragPopUpButton;
                      auto* menu = new QMenu(button);
                      menu->addAction(QStringLiteral("Reset"));
                      button->setMenu(menu);
                      auto cell = std::make_unique<ImagePopUpBottonCell>();
                      cell->setCompact(compact);
                      if (withColor) cell->setColor(QColor(196, 64, 48));
                      if (withImage) cell->setColorImage(mapImage());
                      cell->setLabel(label);
                      button->setCell(std::move(cell));
                      button->setFixedHeight(24);
                      button->setEnabled(enabled);
                      layout->addWidget(button);
                  };
                  // The label spells the swatch's own colour: C4, 40 and 30 in hexadecimal are
                  // 196, 64 and 48. The rows after it cover a compact cell with an image, a label
                  // too long for the width, and a disabled button.
                  add(false, true, false, QStringLiteral("#C44030"), true);
                  add(true, false, true, QStringLiteral("Roughness.png"), true);
                  add(false, true, false, QStringLiteral("A long colour name cut in its middle to fit"), true);
                  add(false, true, false, QStringLiteral("Disabled"), false);
                  return column;
              },
              {240, 140});
    }

    void theImageWell() {
        shoot(QStringLiteral("PathImageView"),
              [] {
                  auto* well = new PathImageView;
                  well->setImage(mapImage());
                  well->setMinimumSize(120, 120);
                  // Nothing stops the progress again, so both shots are taken while it is on.
                  well->startProgress();
                  return well;
              },
              {160, 160});
    }

    void theMenuItemViews() {
        shoot(QStringLiteral("MenuItemViews"),
              [] {
                  auto* column = new QWidget;
                  auto* layout = new QVBoxLayout(column);
                  layout->setContentsMargins(0, 0, 0, 0);
                  auto* row = new MenuImageView;
                  row->setImage(mapImage());
                  row->setLabel(QStringLiteral("Roughness.png"));
                  auto* lit = new MenuImageView;
                  lit->setImage(mapImage());
                  lit->setLabel(QStringLiteral("Displacement.png (under the pointer)"));
                  // Calls the handler directly, so this row is drawn as hovered while the real
                  // pointer is parked off the screen. The plain row above it serves as the
                  // comparison.
                  lit->mouseEntered({0, 1.0});
                  auto* palette = new MenuItemRecentColorView;
                  palette->mouseEntered({5, 1.0});
                  layout->addWidget(row);
                  layout->addWidget(lit);
                  layout->addWidget(palette);
                  return column;
              },
              {300, 140});
    }

    // Sets up a document with one selected scene and a current material "Stone", then stores a
    // backup for a material of that name under the document's key. The scene is added to the
    // document before it is selected.
    void theDocumentInspector() {
        auto preview = PBRScene::make();
        preview->setSelectedNode(platform::scene::Node::make(std::string("Box")));
        auto scene = std::make_shared<PBRProjectScene>(std::nullopt, preview, "Slate", nullptr);
        auto document = std::make_shared<PBRDocument>(std::filesystem::path("/home/user/Materials/Floor tiles.pbrp"));
        document->modifyConfiguration([](Configuration& c) { c.setCurrentMaterial("Stone", {}); });
        document->setProjectScenes({scene});
        document->setSelectedProjectScene(scene);
        auto stone = platform::scene::Material::make();
        stone->setName("Stone");
        // The cache is shared by the whole process, so this entry would outlive the test; it is
        // kept in a variable so that it can be removed at the end.
        auto backup = MaterialCache::shared().configuration(stone, document->materialKey(std::nullopt), nullptr);
        backup->addConfiguration({"diffuse.contents", "roughness.intensity"});
        // Owns the inspectors outside the function given to shoot(). That function returns only a
        // view, and the controller behind it has to stay alive while the window shows it. The
        // vector ends up with two inspectors, one for each palette, and each outlives its view.
        std::vector<std::unique_ptr<DocumentInspector>> inspectors;
        shoot(QStringLiteral("DocumentInspector"),
              [&inspectors, document] {
                  inspectors.push_back(std::make_unique<DocumentInspector>());
                  DocumentInspector* inspector = inspectors.back().get();
                  inspector->setRepresentedObject(document);
                  // Runs the work waiting on the main queue, so that updates posted there are done
                  // before the view is handed over and grabbed.
                  platform::foundation::MainQueue::drain();
                  inspector->setBorderWidth(1);
                  inspector->setBorderColor(Qt::gray);
                  // The window's layout takes the view; the inspector stays its controller.
                  return inspector->view();
              },
              {380, 420});
        MaterialCache::shared().removeBackups({backup});
    }
};

SURFKIT_UI_TEST_MAIN(InspectorScreenshotsTests)
#include "InspectorScreenshotsTests.moc"
