/*
 * Keeps the brush settings, converts them to and from JSON, and draws a brush's tip as an image.
 * BrushStore holds a list of BrushData with the link flag, and its update copies settings between
 * dodge and burn while they are linked. BrushModel reads a store from the user defaults when
 * constructed and writes it back only in save, so changes stay in memory until then. Reading is
 * all or nothing: one malformed brush rejects the stored text, and the default store is used.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/BrushSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/UserDefaults.h"

namespace lumatex {

namespace {

using Color = platform::foundation::Color;
using OrderedJson = nlohmann::ordered_json;

// A 32-bit value as the JSON number of its shortest text, so 0.4 is written 0.4.
double shortestDouble(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    *result.ptr = '\0';
    // Widening the float directly would give 0.4000000059604645 for 0.4f; reading back its
    // shortest text gives the double nearest to 0.4.
    return std::strtod(text, nullptr);
}

OrderedJson brushJson(const BrushData& brush) {
    OrderedJson json;
    json["brushType"] = static_cast<int>(brush.brushType);
    // Only the colour type writes its colour; the other types get theirs back from colorOfType
    // when read. The ordered JSON type keeps the keys in the order they are added here.
    if (brush.brushType == BrushData::BrushType::color) json["color"] = brush.color.toHexString();
    json["radius"] = shortestDouble(brush.radius);
    json["opacity"] = shortestDouble(brush.opacity);
    json["flow"] = shortestDouble(brush.flow);
    json["hardness"] = shortestDouble(brush.hardness);
    return json;
}

// A finite 32-bit value of a JSON number; none for another kind or a number a float cannot hold.
std::optional<float> floatValue(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    const float value = static_cast<float>(found->get<double>());
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<BrushData> brushFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto type = json.find("brushType");
    if (type == json.end() || !type->is_number_integer()) return std::nullopt;
    const auto raw = type->get<long long>();
    // Checked before the cast below, so a number outside 0 to 3 never becomes a BrushType.
    if (raw < 0 || raw > 3) return std::nullopt;
    const auto radius = floatValue(json, "radius"), opacity = floatValue(json, "opacity");
    const auto flow = floatValue(json, "flow"), hardness = floatValue(json, "hardness");
    // A missing or non-numeric setting refuses the brush, whereas a radius out of range is only
    // clamped. The other three numbers are taken as read.
    if (!radius || !opacity || !flow || !hardness) return std::nullopt;
    BrushData brush(static_cast<BrushData::BrushType>(raw),
                    std::clamp(*radius, BrushData::minRadius, BrushData::maxRadius), *opacity, *flow, *hardness);
    // The colour is optional: without it the brush keeps the one its constructor chose for the
    // type.
    if (const auto color = json.find("color"); color != json.end()) {
        if (!color->is_string()) return std::nullopt;
        brush.color = Color::fromHex(color->get<std::string>());
    }
    return brush;
}

} // namespace

BrushData::BrushData(BrushType type) : BrushData(type, 20, 1, 1, 0.5f) {
    if (type == BrushType::erase) {
        radius = 100;
        hardness = 1;
    }
}

// Stores the numbers unchecked, so limiting them is left to the caller, as brushFromJson does for
// the radius.
BrushData::BrushData(BrushType type, float radius, float opacity, float flow, float hardness)
    : brushType(type), radius(radius), opacity(opacity), flow(flow), hardness(hardness), color(colorOfType(type)) {}

Color BrushData::colorOfType(BrushType type) {
    switch (type) {
    case BrushType::color:
        return Color::sRGB(1, 0, 0);
    case BrushType::dodge:
        return Color::white();
    case BrushType::burn:
        return Color::black();
    case BrushType::erase:
        return Color::grey(0.5);
    }
    return Color::sRGB(1, 0, 0);
}

Color BrushData::colorWithAlpha(double alpha) const {
    // For dodge, burn and erase the stored colour is ignored and the grey comes from the type
    // alone.
    if (brushType != BrushType::color) return Color::grey(colorOfType(brushType).components()[0], alpha);
    const auto c = color.usingColorSpace(Color::ColorSpace::sRGB).components();
    return Color::sRGB(c[0], c[1], c[2], alpha);
}

// These are the byte forms of white, black and mid grey (0.5 * 255 rounds to 128). No value means
// that the brush paints with its own colour.
std::optional<int> BrushData::greyLevel() const {
    switch (brushType) {
    case BrushType::dodge:
        return 255;
    case BrushType::burn:
        return 0;
    case BrushType::erase:
        return 128;
    case BrushType::color:
        return std::nullopt;
    }
    return std::nullopt;
}

// The factor is about 1 / 1.33, so hardness 1 gives the full radius and hardness 0 still leaves a
// core of roughly a quarter. For radius 20, hardness 1, 0.5 and 0 give 20, 12 and 5.
float BrushData::innerRadius(float radius, float hardness) {
    return std::round((hardness + 0.33f) * 0.7518797f * radius);
}

float BrushData::outerRadius() const {
    return std::round(radius);
}

QImage BrushData::makeBrushContext(float radius) {
    // NaN compares false with maxRadius, so it needs its own test before the cast to int.
    if (!std::isfinite(radius) || radius > maxRadius) return {};
    // The side is twice the radius, cut to a whole number: 20.3 gives 40 pixels, and a radius
    // below 0.5 gives none and so a null image.
    const int n = static_cast<int>(2 * radius);
    if (n <= 0) return {};
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    // A new QImage has undefined pixels, and brushImage skips those it doesn't cover.
    image.fill(Qt::transparent);
    return image;
}

QImage BrushData::brushImage() const {
    QImage image = makeBrushContext(radius);
    if (image.isNull()) return image;
    // The paint colour as bytes.
    int red = 0, green = 0, blue = 0;
    if (const auto grey = greyLevel()) {
        red = green = blue = *grey;
    } else {
        const auto c = color.usingColorSpace(Color::ColorSpace::sRGB).components();
        red = static_cast<int>(std::lround(std::clamp(c[0], 0.0, 1.0) * 255));
        green = static_cast<int>(std::lround(std::clamp(c[1], 0.0, 1.0) * 255));
        blue = static_cast<int>(std::lround(std::clamp(c[2], 0.0, 1.0) * 255));
    }
    const double alpha = std::clamp(double(opacity) * double(flow), 0.0, 1.0);
    const float inner = innerRadius(), outer = outerRadius();
    // A small brush can round both radii to the same number, as radius 2 with hardness 0.9 does;
    // it is then drawn hard, which avoids dividing by zero in the falloff.
    const bool soft = hardness != 1 && inner != outer;
    const double r = radius;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Distance from the pixel's centre, hence the half, to the middle of the tip.
            const double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
            double coverage;
            // Full inside the inner radius, then falling linearly to nothing at the outer one:
            // with radii 12 and 20, a distance of 16 gives 0.5.
            if (soft)
                coverage = d <= inner ? 1.0 : d >= outer ? 0.0 : (outer - d) / (outer - inner);
            else
                coverage = std::clamp(r - d + 0.5, 0.0, 1.0); // the disc's edge antialiased over one pixel
            const int a = static_cast<int>(std::lround(alpha * coverage * 255));
            if (a == 0) continue;
            // The premultiplied format wants colour already scaled by alpha, and qRgba doesn't do
            // that. Adding 127 rounds to nearest: 128 at alpha 51 is 25.6 and becomes 26.
            line[x] = qRgba((red * a + 127) / 255, (green * a + 127) / 255, (blue * a + 127) / 255, a);
        }
    }
    return image;
}

std::string BrushData::jsonString() const {
    return brushJson(*this).dump(2);
}

// There is no entry for the colour type; brush() supplies its defaults until update adds one.
BrushStore BrushStore::defaultStore() {
    return {true,
            {BrushData(BrushData::BrushType::dodge), BrushData(BrushData::BrushType::burn),
             BrushData(BrushData::BrushType::erase)}};
}

std::optional<BrushStore> BrushStore::fromJsonString(const std::string& text) {
    // With exceptions turned off, invalid text comes back as a discarded value, which the next
    // line refuses.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto link = json.find("linkBrushes");
    const auto brushes = json.find("brushes");
    if (link == json.end() || !link->is_boolean() || brushes == json.end() || !brushes->is_array()) return std::nullopt;
    BrushStore store{link->get<bool>(), {}};
    for (const auto& element : *brushes) {
        auto brush = brushFromJson(element);
        // An empty array, by contrast, is accepted and gives a store without brushes.
        if (!brush) return std::nullopt;
        store.brushes.push_back(*brush);
    }
    return store;
}

std::string BrushStore::jsonString() const {
    OrderedJson json;
    json["linkBrushes"] = linkBrushes;
    json["brushes"] = OrderedJson::array();
    for (const auto& brush : brushes)
        json["brushes"].push_back(brushJson(brush));
    return json.dump(2);
}

// The first entry of the type wins, and a type that isn't stored gets its defaults, so callers
// need no check for absence.
BrushData BrushStore::brush(BrushData::BrushType type) const {
    for (const auto& brush : brushes)
        if (brush.brushType == type) return brush;
    return BrushData(type);
}

void BrushStore::update(const BrushData& brush) {
    using Type = BrushData::BrushType;
    const auto find = [this](Type type) {
        return std::find_if(brushes.begin(), brushes.end(), [type](const BrushData& b) { return b.brushType == type; });
    };
    if (auto found = find(brush.brushType); found != brushes.end())
        *found = brush;
    else
        brushes.push_back(brush);
    // Linking concerns dodge and burn only; a change to another type ends here.
    if (!linkBrushes || (brush.brushType != Type::dodge && brush.brushType != Type::burn)) return;
    const Type partner = brush.brushType == Type::dodge ? Type::burn : Type::dodge;
    // The partner is rebuilt from the numbers alone, so it keeps its own colour: a dodge radius of
    // 35 gives burn a radius of 35, still in black. A partner that isn't stored is not added.
    if (auto found = find(partner); found != brushes.end())
        *found = BrushData(partner, brush.radius, brush.opacity, brush.flow, brush.hardness);
}

BrushModel& BrushModel::shared() {
    static BrushModel model(platform::foundation::UserDefaults::standard());
    return model;
}

// Only a reference to the defaults is kept, so they must outlive the model.
BrushModel::BrushModel(platform::foundation::UserDefaults& defaults) : defaults_(defaults) {
    const auto value = defaults_.object(brushesKey);
    std::optional<BrushStore> store;
    // A missing, non-string or unreadable entry leads to the default store; the saved entry itself
    // stays untouched until save.
    if (value && value->is_string()) store = BrushStore::fromJsonString(value->get<std::string>());
    brushStore = store ? std::move(*store) : BrushStore::defaultStore();
}

void BrushModel::save() {
    defaults_.setString(brushesKey, brushStore.jsonString());
}

} // namespace lumatex
