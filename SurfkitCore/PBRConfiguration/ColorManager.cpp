#include "SurfkitCore/PBRConfiguration/ColorManager.h"

#include <algorithm>

#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace fnd = platform::foundation;

namespace {
const std::string colorPrefix = "#";
const std::string blackText = "#000000";
const std::string whiteText = "#FFFFFF";
} // namespace

bool isBlackColor(const Color& color) {
    // Grey colours have no red, green and blue of their own: compare them as the RGB colour they stand for.
    Color rgb =
        color.colorSpace() == Color::ColorSpace::grey ? color.usingColorSpace(Color::ColorSpace::extendedSRGB) : color;
    const auto& c = rgb.components();
    return c[0] == 0 && c[1] == 0 && c[2] == 0;
}

ColorManager& ColorManager::shared() {
    // Never destroyed: it observes for the life of the process.
    static ColorManager* manager = new ColorManager(fnd::NotificationCenter::defaultCenter());
    return *manager;
}

ColorManager::ColorManager(fnd::NotificationCenter& center)
    : observer_(center.addObserver(ColorChangedNotification, nullptr,
                                   [this](const fnd::Notification& notification) { colorChanged(notification); })) {}

std::optional<std::string> ColorManager::lastKey() const {
    std::lock_guard lock(mutex_);
    return lastKey_;
}

void ColorManager::setLastKey(std::optional<std::string> key) {
    std::lock_guard lock(mutex_);
    lastKey_ = std::move(key);
}

std::vector<ColorItem>& ColorManager::colorsLocked() const {
    if (!recentColors_) {
        recentColors_.emplace();
        for (Index i = 0; i < recentColorCount; ++i)
            recentColors_->emplace_back(
                Color::grey(static_cast<double>(i) / static_cast<double>(recentColorCount - 1)));
    }
    return *recentColors_;
}

std::vector<ColorItem> ColorManager::recentColors() const {
    std::lock_guard lock(mutex_);
    return colorsLocked();
}

void ColorManager::setRecentColors(std::vector<ColorItem> colors) {
    std::lock_guard lock(mutex_);
    recentColors_ = std::move(colors);
}

void ColorManager::colorChanged(const fnd::Notification& notification) {
    const std::string* text = notification.value<std::string>(colorKey);
    const std::string* keyPath = notification.value<std::string>(keyPathKey);
    if (!text || !keyPath) return;
    if (!text::hasPrefix(*text, colorPrefix)) return;
    if (*text == blackText || *text == whiteText) return;
    ColorItem item(Color::fromHex(*text));
    std::lock_guard lock(mutex_);
    auto& colors = colorsLocked();
    auto found = std::find(colors.begin(), colors.end(), item);
    if (found != colors.end()) {
        colors.erase(found);
    } else if (!colors.empty()) {
        colors.pop_back();
    }
    colors.insert(colors.begin(), item);
}

Color ColorManager::color(Index index) const {
    std::lock_guard lock(mutex_);
    const auto& colors = colorsLocked();
    if (index < 0 || index >= recentColorCount || static_cast<std::uint64_t>(index) >= colors.size())
        return Color::white();
    return colors[static_cast<size_t>(index)].color;
}

} // namespace surfkit
