#include "SurfkitUI/Controls/PaletteIcon.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <tuple>

#include "Platform/Foundation/Bundle.h"

namespace surfkit::ui {

namespace {

// The colours our line icons are drawn in: the ink greys and the accent.
constexpr const char* inkGreys[] = {"#8c8c8c", "#808080", "#4a4a4a", "#3c4a5e", "#3a3a3a"};
constexpr const char* accentBlue = "#3d6fb5";
// The accent is held to the contrast asked of text, so that its thin, smoothed strokes still reach the 3:1 asked
// of a control's parts.
constexpr double minimumContrast = 4.5;

double luminance(const QColor& colour) {
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mix(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// The drawing with its ink greys and its accent in the given colours (colours written as #rrggbb, any case).
QByteArray recoloured(const QByteArray& svg, const IconInks& inks) {
    static const QRegularExpression colour(QStringLiteral("#[0-9A-Fa-f]{6}\\b"));
    QString text = QString::fromUtf8(svg);
    QString out;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& match : colour.globalMatch(text)) {
        out += QStringView(text).mid(from, match.capturedStart() - from);
        const QString found = match.captured().toLower();
        const bool grey = std::any_of(std::begin(inkGreys), std::end(inkGreys),
                                      [&](const char* each) { return found == QLatin1String(each); });
        out += grey ? inks.ink.name() : found == QLatin1String(accentBlue) ? inks.accent.name() : match.captured();
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out.toUtf8();
}

class PaletteIconEngine : public QIconEngine {
public:
    // The drawing for the off state and, when given, the one for the on state.
    PaletteIconEngine(QByteArray off, QByteArray on) : off_(std::move(off)), on_(std::move(on)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pixmap = render((QSizeF(rect.size()) * scale).toSize(), mode, state);
        pixmap.setDevicePixelRatio(scale);
        painter->drawPixmap(rect, pixmap);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return render(size, mode, state);
    }

    // Qt asks for the pixmap in device pixels, with the scale it will be shown at.
    QPixmap scaledPixmap(const QSize& pixels, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap = render(pixels, mode, state);
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QIconEngine* clone() const override { return new PaletteIconEngine(off_, on_); }
    QString key() const override { return QStringLiteral("PaletteIconEngine"); }
    bool isNull() override { return off_.isEmpty(); }

private:
    // The drawing at that size in pixels, in the application palette's colours.
    QPixmap render(const QSize& pixels, QIcon::Mode mode, QIcon::State state) {
        if (pixels.isEmpty()) return {};
        const IconInks inks = iconInks(QGuiApplication::palette(), mode);
        const bool on = state == QIcon::On && !on_.isEmpty();
        const auto key = std::tuple(pixels.width(), pixels.height(), inks.ink.rgb(), inks.accent.rgb(), on);
        if (auto found = pixmaps_.find(key); found != pixmaps_.end()) return found->second;
        QPixmap pixmap(pixels);
        pixmap.fill(Qt::transparent);
        QSvgRenderer renderer(recoloured(on ? on_ : off_, inks));
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        {
            QPainter painter(&pixmap);
            renderer.render(&painter, QRectF(QPointF(), QSizeF(pixels)));
        }
        // A few sizes and palettes at most: the cache stays small.
        if (pixmaps_.size() > 32) pixmaps_.clear();
        pixmaps_[key] = pixmap;
        return pixmap;
    }

    QByteArray off_, on_;
    std::map<std::tuple<int, int, QRgb, QRgb, bool>, QPixmap> pixmaps_;
};

} // namespace

IconInks iconInks(const QPalette& palette, QIcon::Mode mode) {
    const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
    const QColor background = palette.color(group, QPalette::Button);
    if (mode == QIcon::Selected) {
        const QColor text = palette.color(group, QPalette::HighlightedText);
        return {text, text};
    }
    const QColor ink = palette.color(group, QPalette::ButtonText);
    QColor accent = palette.color(group, QPalette::Highlight);
    // Disabled icons keep the disabled text's faintness; an enabled accent must stand out.
    if (mode != QIcon::Disabled)
        for (int step = 1; step <= 10 && contrast(accent, background) < minimumContrast; ++step)
            accent = mix(palette.color(group, QPalette::Highlight), ink, step / 10.0);
    return {ink, accent};
}

QIcon paletteIcon(const QString& svgFile, const QString& onFile) {
    const auto read = [](const QString& name) {
        QFile file(name);
        return !name.isEmpty() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QByteArray off = read(svgFile);
    if (off.isEmpty()) return {};
    return QIcon(new PaletteIconEngine(std::move(off), read(onFile)));
}

QIcon paletteImage(const std::string& package, const QString& name, const QString& onName) {
    static std::map<std::tuple<std::string, QString, QString>, QIcon> icons;
    const auto key = std::tuple(package, name, onName);
    if (auto found = icons.find(key); found != icons.end()) return found->second;
    const auto bundle = platform::foundation::Bundle::forPackage(package);
    const auto path = [&bundle](const QString& image) {
        const auto file =
            bundle && !image.isEmpty() ? bundle->urlForResource(image.toStdString(), "svg") : std::nullopt;
        return file ? QString::fromStdString(file->string()) : QString();
    };
    const QIcon icon = paletteIcon(path(name), path(onName));
    icons[key] = icon;
    return icon;
}

} // namespace surfkit::ui
