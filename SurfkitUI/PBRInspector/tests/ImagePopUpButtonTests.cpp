// The contents pop-up: the cell's geometry (a 200-point frame gives a 106-point swatch, the compact separator at
// x + 44.5, a title cut 20 points before the right edge, none without a label) and what it paints; and the drag
// pop-up button: link over copy over generic while hovering, a drop refused without a delegate, while disabled, when
// the delegate says no or without a local file, and only the first file handed on.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QTest>

#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/DragPopUpButton.h"
#include "SurfkitUI/PBRInspector/ImagePopUpBottonCell.h"

using namespace surfkit::ui;

Q_DECLARE_METATYPE(DragPopUpButton::DragOperation)

namespace {

// The cell painted alone on white, in a frame of that size.
QImage paint(const ImagePopUpBottonCell& cell, QSize size, const QWidget* view = nullptr) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    cell.drawWithFrame(painter, QRectF(QPointF(0, 0), QSizeF(size)), view);
    return image;
}

// Whether any pixel of the column range differs from white.
bool inked(const QImage& image, int fromX, int toX) {
    for (int x = fromX; x < toX; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) != QColor(Qt::white)) return true;
    return false;
}

class Receiver : public DragPopUpButtonDelegate {
public:
    bool accepts = true;
    std::vector<QUrl> dropped;
    int asked = 0;
    bool dragPopUpButtonAcceptsDrop(DragPopUpButton*) override {
        ++asked;
        return accepts;
    }
    void dragPopUpButtonDidDropFileURL(DragPopUpButton*, const QUrl& url) override { dropped.push_back(url); }
};

QMimeData* files(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

QMimeData* pngOnly() {
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    return data;
}

// Drags the data onto the button and drops it there; answers whether the button took the drop. Qt delivers a drop
// only to the widget that took the drag's entry, and never to a disabled one.
bool drop(DragPopUpButton& button, QMimeData* data, Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction) {
    QDragEnterEvent entering(QPoint(5, 5), actions, data, Qt::LeftButton, {});
    QApplication::sendEvent(&button, &entering);
    QDropEvent event(QPointF(5, 5), actions, data, Qt::LeftButton, {});
    event.ignore();
    QApplication::sendEvent(&button, &event);
    delete data;
    return event.isAccepted();
}

} // namespace

class ImagePopUpButtonTests : public QObject {
    Q_OBJECT
private slots:
    void aNewCellShowsNothingAndReadsNoTitle() {
        ImagePopUpBottonCell cell;
        QVERIFY(!cell.label());
        QVERIFY(cell.colorImage().isNull());
        QVERIFY(!cell.color());
        QVERIFY(!cell.compact());
        QCOMPARE(ImagePopUpBottonCell::compactImageSize(), QSizeF(32, 12));
        QCOMPARE(cell.attributedLabelText(), QStringLiteral("no title"));
        // Without a label no title is drawn; "no title" is only what the label would read.
        QVERIFY(!inked(paint(cell, {200, 22}), 0, 200));
    }

    void aShortLabelStillReservesFiftyFourPoints() {
        ImagePopUpBottonCell cell;
        cell.setLabel(QStringLiteral("Red"));
        cell.setColor(QColor(Qt::red));
        QVERIFY(cell.labelWidth() < 54);
        const QRectF frame(0, 0, 200, 22);
        const QRectF inner = ImagePopUpBottonCell::innerFrame(frame);
        QCOMPARE(inner, QRectF(8, 3, 192, 15));
        QCOMPARE(cell.swatchWidth(inner), 106.0);
        QCOMPARE(cell.swatchStrokeRect(inner), QRectF(7.5, 6.5, 106, 7));
        QCOMPARE(cell.swatchFillRect(inner), QRectF(8, 7, 105, 6));
        // The title follows the swatch.
        QCOMPARE(cell.titleRect(inner).x(), 8 + 106 + 8.0);

        const QImage image = paint(cell, {200, 22});
        QCOMPARE(image.pixelColor(60, 10), QColor(Qt::red));
        QCOMPARE(image.pixelColor(8 + 106 + 2, 10), QColor(Qt::white));
    }

    void aLongLabelShrinksTheSwatchAndIsCutBeforeTheArrow() {
        ImagePopUpBottonCell cell;
        cell.setColor(QColor(Qt::blue));
        cell.setLabel(QStringLiteral("A label far too long to fit beside the swatch of this pop-up button"));
        const QRectF inner = ImagePopUpBottonCell::innerFrame(QRectF(0, 0, 200, 22));
        const double reserved = std::round(static_cast<float>(cell.labelWidth()));
        QCOMPARE(cell.reservedLabelWidth(), reserved);
        // No room is left for a swatch; the title starts where the swatch would, within the frame.
        QCOMPARE(cell.swatchWidth(inner), 0.0);
        const QRectF title = cell.titleRect(inner);
        QCOMPARE(title.left(), inner.left() + 8);
        QCOMPARE(title.right(), inner.right() - 20);
        // A label that leaves some room: a narrower swatch, the title after it, still cut before the arrow.
        cell.setLabel(QStringLiteral("Anodised aluminium"));
        const double room = 192 - 16 - std::round(static_cast<float>(cell.labelWidth())) - 16;
        QVERIFY(room > 0 && room < 106);
        QCOMPARE(cell.swatchWidth(inner), room);
        QCOMPARE(cell.titleRect(ImagePopUpBottonCell::innerFrame(QRectF(0, 0, 120, 22))).right(), 120 - 20.0);
        cell.setLabel(QStringLiteral("A label far too long to fit beside the swatch of this pop-up button"));
        // Nothing is painted in the last 20 points but the frame's own right edge.
        const QImage image = paint(cell, {200, 22});
        QVERIFY(!inked(image, 200 - 20 + 1, 200));
    }

    void theCompactLayoutDrawsASeparatorAndNoSwatch() {
        ImagePopUpBottonCell cell;
        cell.setCompact(true);
        cell.setColor(QColor(Qt::red));
        cell.setLabel(QStringLiteral("Red"));
        QCOMPARE(ImagePopUpBottonCell::separatorLine(QRectF(0, 0, 200, 22)), QLineF(44.5, 2, 44.5, 18));
        QCOMPARE(ImagePopUpBottonCell::separatorLine(QRectF(10, 0, 200, 22)).x1(), 54.5);
        const QRectF inner = ImagePopUpBottonCell::innerFrame(QRectF(0, 0, 200, 22));
        QCOMPARE(cell.titleRect(inner).x(), inner.x() + 40);
        const QImage image = paint(cell, {200, 22});
        QCOMPARE(image.pixelColor(44, 10), QColor(Qt::lightGray));
        for (int x = 0; x < 44; ++x)
            QVERIFY(image.pixelColor(x, 10) != QColor(Qt::red));
    }

    void theImageShowsItsMiddleBandAtTheLeft() {
        ImagePopUpBottonCell cell;
        QImage map(100, 100, QImage::Format_ARGB32);
        map.fill(Qt::green);
        // A red band at the top that the middle band leaves out.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x)
                map.setPixelColor(x, y, Qt::red);
        cell.setColorImage(map);
        cell.setCompact(true);
        const QRectF inner = ImagePopUpBottonCell::innerFrame(QRectF(0, 0, 200, 22));
        const QRectF destination = cell.imageDestination(inner);
        QCOMPARE(destination, QRectF(8, 5, 32, 11));
        QCOMPARE(ImagePopUpBottonCell::imageSource(QSizeF(100, 100), destination),
                 QRectF(0, 50 - 11 * 100.0 / 32 / 2, 100, 11 * 100.0 / 32));
        const QImage image = paint(cell, {200, 22});
        QCOMPARE(image.pixelColor(20, 6), QColor(Qt::green));
        QCOMPARE(image.pixelColor(20, 14), QColor(Qt::green));
        // An image alone also moves the title past it.
        cell.setLabel(QStringLiteral("Map"));
        QCOMPARE(cell.titleRect(inner).x(), inner.x() + 40);
    }

    // The label sits on the button's middle, as the image does, for the heights the button takes with the fonts.
    void theLabelIsCentredVertically() {
        ImagePopUpBottonCell cell;
        cell.setLabel(QStringLiteral("Dielectric"));
        for (const int height : {22, 30, 40}) {
            const QRectF frame(0, 0, 200, height);
            const QRectF inner = ImagePopUpBottonCell::innerFrame(frame);
            QCOMPARE(cell.titleRect(inner).center().y(), inner.center().y());
            const QImage image = paint(cell, {200, height});
            int top = height, bottom = -1;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < 200; ++x)
                    if (image.pixelColor(x, y) != QColor(Qt::white)) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            QVERIFY(bottom >= top);
            QVERIFY2(std::abs((top + bottom + 1) / 2.0 - inner.center().y()) <= 2,
                     qPrintable(QStringLiteral("height %1: ink from %2 to %3").arg(height).arg(top).arg(bottom)));
        }
    }

    void aDisabledButtonDrawsItsLabelInTheDisabledColour() {
        DragPopUpButton button;
        auto cell = std::make_unique<ImagePopUpBottonCell>();
        cell->setLabel(QStringLiteral("Roughness"));
        button.setCell(std::move(cell));
        QCOMPARE(ImagePopUpBottonCell::labelColor(button.palette(), false),
                 button.palette().color(QPalette::Disabled, QPalette::ButtonText));
        QPalette palette = button.palette();
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::magenta);
        palette.setColor(QPalette::Active, QPalette::ButtonText, Qt::darkGreen);
        button.setPalette(palette);
        auto painted = [&button] {
            const QImage image = paint(*button.cell(), {200, 22}, &button);
            bool magenta = false, green = false;
            for (int x = 0; x < 200; ++x)
                for (int y = 0; y < 22; ++y) {
                    const QColor c = image.pixelColor(x, y);
                    magenta |= c.red() > 200 && c.blue() > 200 && c.green() < 60;
                    green |= c.green() > 80 && c.red() < 40 && c.blue() < 40;
                }
            return std::pair(magenta, green);
        };
        QCOMPARE(painted(), std::pair(false, true));
        button.setEnabled(false);
        QCOMPARE(painted(), std::pair(true, false));
    }

    void hoveringPrefersLinkThenCopyThenGeneric_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("actions");
        QTest::addColumn<DragPopUpButton::DragOperation>("operation");
        QTest::addColumn<int>("dropAction");
        using Op = DragPopUpButton::DragOperation;
        const int linkCopy = Qt::LinkAction | Qt::CopyAction;
        QTest::newRow("files, link and copy") << 0 << linkCopy << Op::link << int(Qt::LinkAction);
        QTest::newRow("files, copy") << 0 << int(Qt::CopyAction) << Op::copy << int(Qt::CopyAction);
        QTest::newRow("files, move only") << 0 << int(Qt::MoveAction) << Op::generic << int(Qt::MoveAction);
        QTest::newRow("PNG data, link and copy") << 1 << linkCopy << Op::link << int(Qt::LinkAction);
        QTest::newRow("text only") << 2 << linkCopy << Op::generic << int(Qt::CopyAction);
        QTest::newRow("nothing") << 3 << int(Qt::CopyAction) << Op::generic << int(Qt::CopyAction);
    }
    void hoveringPrefersLinkThenCopyThenGeneric() {
        QFETCH(int, kind);
        QFETCH(int, actions);
        QFETCH(DragPopUpButton::DragOperation, operation);
        QFETCH(int, dropAction);
        QMimeData* data = nullptr;
        if (kind == 0) data = files({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
        if (kind == 1) data = pngOnly();
        if (kind == 2) {
            data = new QMimeData;
            data->setText(QStringLiteral("words"));
        }
        if (kind == 3) data = new QMimeData;
        const auto possible = Qt::DropActions(actions);
        QCOMPARE(DragPopUpButton::draggingEntered(data, possible), operation);
        QWidget window;
        auto* button = new DragPopUpButton(&window);
        window.show();
        QDragEnterEvent event(QPoint(5, 5), possible, data, Qt::LeftButton, {});
        QApplication::sendEvent(button, &event);
        QVERIFY(event.isAccepted());
        QCOMPARE(int(event.dropAction()), dropAction);
        // The button becomes the window's focus while the drag hovers, and gives it up when the drag leaves.
        QCOMPARE(window.focusWidget(), button);
        QDragLeaveEvent leaving;
        QApplication::sendEvent(button, &leaving);
        QVERIFY(!window.focusWidget());
        delete data;
    }

    void aDropHandsOnTheFirstLocalFileWhenTheDelegateAgrees() {
        DragPopUpButton button;
        Receiver receiver;
        button.setDelegate(&receiver);
        const QUrl first = QUrl::fromLocalFile(QStringLiteral("/tmp/first.png"));
        const QUrl second = QUrl::fromLocalFile(QStringLiteral("/tmp/second.png"));
        QVERIFY(drop(button, files({QUrl(QStringLiteral("https://example.org/remote.png")), first, second})));
        QCOMPARE(receiver.dropped, (std::vector<QUrl>{first}));

        // PNG data alone hovers as droppable but is refused here.
        QVERIFY(!drop(button, pngOnly()));
        QVERIFY(!drop(button, files({QUrl(QStringLiteral("https://example.org/remote.png"))})));
        receiver.accepts = false;
        QVERIFY(!drop(button, files({first})));
        receiver.accepts = true;
        button.setEnabled(false);
        QVERIFY(!drop(button, files({first})));
        button.setEnabled(true);
        button.setDelegate(nullptr);
        QVERIFY(!drop(button, files({first})));
        QCOMPARE(receiver.dropped.size(), std::size_t(1));
    }

    void aDisabledButtonTakesNoFocusFromADrag() {
        QWidget window;
        auto* button = new DragPopUpButton(&window);
        button->setEnabled(false);
        window.show();
        QMimeData* data = files({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(button, &event);
        QVERIFY(!window.focusWidget());
        delete data;
    }
};

SURFKIT_UI_TEST_MAIN(ImagePopUpButtonTests)
#include "ImagePopUpButtonTests.moc"
