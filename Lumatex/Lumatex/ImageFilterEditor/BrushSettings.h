// The settings of the mask brushes and their store: one record per brush (type, radius, opacity, flow, hardness,
// colour), the list of saved records with the switch that links the dodge and burn settings, and the process-wide
// model that reads the list from the "Brushes" default (a JSON text) once and writes it back on every save.
// Radii are kept within minRadius ... maxRadius wherever a value comes from outside (stored text, popover, radius
// drag); a tip is never made for a radius beyond maxRadius. Main thread only, apart from the first access to
// shared().
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Color.h"

namespace platform::foundation {
class UserDefaults;
}

namespace lumatex {

struct BrushData {
    enum class BrushType { color = 0, dodge = 1, burn = 2, erase = 3 };

    static constexpr float minRadius = 8;
    static constexpr float maxRadius = 500;

    BrushType brushType = BrushType::dodge;
    float radius = 20;
    float opacity = 1;
    float flow = 1;
    float hardness = 0.5f;
    platform::foundation::Color color = platform::foundation::Color::white();

    // The defaults of a type.
    explicit BrushData(BrushType type = BrushType::dodge);
    // Explicit values; the colour is the colour of the type.
    BrushData(BrushType type, float radius, float opacity, float flow, float hardness);

    // The colour of a type: opaque red, white, black, grey 0.5.
    static platform::foundation::Color colorOfType(BrushType type);
    // The brush's colour with that alpha.
    platform::foundation::Color colorWithAlpha(double alpha) const;
    // The grey byte a mask brush paints (dodge 255, burn 0, erase 128); none for the colour brush.
    std::optional<int> greyLevel() const;

    // The radius of the fully opaque core, (hardness + 0.33) / 1.33 of the radius, rounded half away from zero.
    float innerRadius() const { return innerRadius(radius, hardness); }
    float innerRadiusFor(float r) const { return innerRadius(r, hardness); }
    static float innerRadius(float radius, float hardness);
    float outerRadius() const;
    QPointF center() const { return {radius, radius}; }
    QRectF bounds() const { return {0, 0, 2.0 * radius, 2.0 * radius}; }

    // The tip: a premultiplied ARGB image of Int(2 x radius) pixels, transparent outside the disc; a null image when
    // no such image can be made (a radius below 0.5, above maxRadius or not a number).
    QImage brushImage() const;
    // The cleared bitmap of a tip of that radius, or a null image.
    static QImage makeBrushContext(float radius);

    std::string jsonString() const;

    // Records of the same type are equal; the other fields take no part.
    bool operator==(const BrushData& other) const { return brushType == other.brushType; }
};

struct BrushStore {
    bool linkBrushes = true;
    std::vector<BrushData> brushes;

    // Linked, with the dodge, burn and erase defaults in that order.
    static BrushStore defaultStore();
    // The store of a "Brushes" text; none when the text is no valid store.
    static std::optional<BrushStore> fromJsonString(const std::string& text);
    std::string jsonString() const;

    // The first record of the type, else the type's defaults.
    BrushData brush(BrushData::BrushType type) const;
    // Replaces the first record of the brush's type (or appends it); with linking on, a dodge or burn brush also
    // overwrites its partner's settings when the partner has a record.
    void update(const BrushData& brush);
};

class BrushModel {
public:
    static constexpr const char* brushesKey = "Brushes";

    // The process-wide model over the program's defaults, made on first use.
    static BrushModel& shared();
    // A model over the given defaults (which must outlive it); reads the store at once.
    explicit BrushModel(platform::foundation::UserDefaults& defaults);

    BrushStore brushStore;
    void save();

private:
    platform::foundation::UserDefaults& defaults_;
};

} // namespace lumatex
