// Colour texts ("#RRGGBB") to colours and back, and the process-wide list of recently used colours that follows
// the "ColorChanged" notification the document model posts whenever it stores a colour.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Color.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"

namespace surfkit {

using platform::foundation::Color;

// True when red, green and blue are all exactly 0; a colour in another space is compared in extended sRGB.
bool isBlackColor(const Color& color);

struct ColorItem {
    Color color;
    std::string key; // the colour's six hexadecimal digits

    explicit ColorItem(const Color& color) : color(color), key(color.toHexString()) {}
    bool operator==(const ColorItem& other) const { return key == other.key; }
};

// Thread-safe: the notification arrives on whatever thread stored the colour, while the interface reads the list
// on the main thread. One mutex guards the list and lastKey.
class ColorManager {
public:
    static constexpr const char* ColorChangedNotification = "ColorChanged";
    static constexpr const char* colorKey = "Color";
    static constexpr const char* keyPathKey = "Key";
    static constexpr Index recentColorCount = 24;

    // Made on first use, when it starts observing the default notification center; lives as long as the process.
    static ColorManager& shared();
    // A manager observing the given center (tests use their own).
    explicit ColorManager(platform::foundation::NotificationCenter& center);
    ColorManager(const ColorManager&) = delete;
    ColorManager& operator=(const ColorManager&) = delete;

    std::optional<std::string> lastKey() const;
    void setLastKey(std::optional<std::string> key);

    // 24 items, most recent first; the 24 greys from black to white until colours arrive.
    std::vector<ColorItem> recentColors() const;
    void setRecentColors(std::vector<ColorItem> colors);

    void colorChanged(const platform::foundation::Notification& notification);

    // The colour of a recent-colours swatch; white for any index the list does not have.
    Color color(Index index) const;

private:
    std::vector<ColorItem>& colorsLocked() const;

    mutable std::mutex mutex_;
    std::optional<std::string> lastKey_;
    mutable std::optional<std::vector<ColorItem>> recentColors_;
    platform::foundation::ObserverToken observer_;
};

} // namespace surfkit
