// A core bitmap as the image the interface shows, for every component type and channel count bitmaps come in: grey
// stays grey (its alpha dropped), colour becomes RGBA (opaque without alpha), 16-bit and float become 16-bit (float
// clamped to 0...1 and rounded). A width of 3 makes the image's rows longer than the bitmap's, and some rows of a
// length the image cannot read in place.
#include <QTest>
#include <cstring>
#include <memory>

#include "SurfkitUI/Controls/BitmapImage.h"

using surfkit::ui::imageOf;
namespace img = platform::imaging;

Q_DECLARE_METATYPE(img::ComponentType)

namespace {

constexpr int width = 3, height = 2;

// The stored value of channel c at (x, y), as a fraction; floats also go outside 0...1.
double level(int x, int y, int c, bool wide) {
    const double value = (x * 7 + y * 13 + c * 29) % 31 / 30.0;
    return wide ? value * 1.6 - 0.3 : value;
}

img::BitmapPtr makeBitmap(img::ComponentType type, int channels) {
    auto bitmap = img::Bitmap::allocate(width, height, channels, type,
                                        channels <= 2 ? img::ColorModel::grey : img::ColorModel::sRGB);
    std::uint8_t* data = bitmap->mutableData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::size_t at = std::size_t((y * width + x) * channels + c);
                if (type == img::ComponentType::UInt8) {
                    data[at] = std::uint8_t(level(x, y, c, false) * 255);
                } else if (type == img::ComponentType::UInt16) {
                    const auto value = std::uint16_t(level(x, y, c, false) * 65535);
                    std::memcpy(data + at * 2, &value, 2);
                } else {
                    const auto value = float(level(x, y, c, true));
                    std::memcpy(data + at * 4, &value, 4);
                }
            }
    return bitmap;
}

// What the image holds for channel c of the pixel (x, y), by the rules above.
unsigned expected(img::ComponentType type, int channels, int x, int y, int c) {
    const bool alpha = c == 3;
    if (alpha && channels != 4) return type == img::ComponentType::UInt8 ? 255 : 65535;
    const int source = alpha ? 3 : std::min(c, channels - 1);
    switch (type) {
    case img::ComponentType::UInt8:
        return unsigned(std::uint8_t(level(x, y, source, false) * 255));
    case img::ComponentType::UInt16:
        return unsigned(std::uint16_t(level(x, y, source, false) * 65535));
    case img::ComponentType::Float32:
        return unsigned(std::clamp(float(level(x, y, source, true)), 0.0f, 1.0f) * 65535.0f + 0.5f);
    }
    return 0;
}

} // namespace

class BitmapImageTests : public QObject {
    Q_OBJECT
private slots:
    void everyKindOfBitmapBecomesItsImage_data() {
        QTest::addColumn<img::ComponentType>("type");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QImage::Format>("format");
        using T = img::ComponentType;
        const struct {
            T type;
            const char* name;
            QImage::Format grey, colour;
        } types[] = {{T::UInt8, "8-bit", QImage::Format_Grayscale8, QImage::Format_RGBA8888},
                     {T::UInt16, "16-bit", QImage::Format_Grayscale16, QImage::Format_RGBA64},
                     {T::Float32, "float", QImage::Format_Grayscale16, QImage::Format_RGBA64}};
        const char* layouts[] = {"grey", "grey with alpha", "RGB", "RGBA"};
        for (const auto& kind : types)
            for (int channels = 1; channels <= 4; ++channels)
                QTest::addRow("%s %s", kind.name, layouts[channels - 1])
                    << kind.type << channels << (channels <= 2 ? kind.grey : kind.colour);
    }
    void everyKindOfBitmapBecomesItsImage() {
        QFETCH(img::ComponentType, type);
        QFETCH(int, channels);
        QFETCH(QImage::Format, format);
        const QImage image = imageOf(makeBitmap(type, channels));
        QCOMPARE(image.format(), format);
        QCOMPARE(image.size(), QSize(width, height));
        const int outChannels = channels <= 2 ? 1 : 4;
        const bool wide = type != img::ComponentType::UInt8;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < outChannels; ++c) {
                    const uchar* at = image.constScanLine(y) + (x * outChannels + c) * (wide ? 2 : 1);
                    std::uint16_t value = *at;
                    if (wide) std::memcpy(&value, at, 2);
                    QVERIFY2(value == expected(type, channels, x, y, c),
                             qPrintable(QStringLiteral("(%1, %2) channel %3: %4").arg(x).arg(y).arg(c).arg(value)));
                }
    }

    // A bitmap of the usual sizes is shown without a copy: the image reads the bitmap's pixels and keeps the bitmap
    // alive as long as it needs them; a write to the image leaves the bitmap as it was.
    void anImageSharesItsBitmap() {
        auto made = img::Bitmap::allocate(4, 2, 1, img::ComponentType::UInt8, img::ColorModel::grey);
        made->mutableData()[5] = 200;
        img::BitmapPtr bitmap = made;
        made.reset();
        const std::weak_ptr<const img::Bitmap> watched = bitmap;
        auto image = std::make_unique<QImage>(imageOf(bitmap));
        QCOMPARE(image->constBits(), bitmap->data());
        bitmap.reset();
        QVERIFY(!watched.expired());
        QCOMPARE(image->pixelColor(1, 1).red(), 200);
        image.reset();
        QVERIFY(watched.expired());

        bitmap = img::Bitmap::make(4, 1, 1, img::ComponentType::UInt8, img::ColorModel::grey, {10, 20, 30, 40});
        QImage written = imageOf(bitmap);
        written.setPixelColor(1, 0, Qt::black);
        QCOMPARE(bitmap->data()[1], std::uint8_t(20));
        QCOMPARE(written.pixelColor(1, 0).red(), 0);
        QCOMPARE(written.pixelColor(2, 0).red(), 30);
    }

    void anEmptyBitmapIsANullImage() {
        QVERIFY(imageOf(nullptr).isNull());
        QVERIFY(imageOf(img::Bitmap::allocate(0, 4, 1, img::ComponentType::UInt8, img::ColorModel::grey)).isNull());
    }
};

QTEST_GUILESS_MAIN(BitmapImageTests)
#include "BitmapImageTests.moc"
