#include "SurfkitCore/PBRConfiguration/Crop.h"

#include <array>

#include "Platform/Foundation/NumberText.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace {
const std::array<std::string, 4>& pointTexts() {
    static const std::array<std::string, 4> texts{"inputBottomRight", "inputTopRight", "inputTopLeft",
                                                  "inputBottomLeft"};
    return texts;
}

// Corner roles by position in a crop.
const std::array<Crop::Point, 4> cornerOrder{Crop::Point::inputTopLeft, Crop::Point::inputTopRight,
                                             Crop::Point::inputBottomRight, Crop::Point::inputBottomLeft};
} // namespace

const std::string& rawValue(Crop::Point point) {
    return pointTexts().at(static_cast<size_t>(point));
}

std::optional<Crop::Point> cropPointFromRawValue(std::string_view text) {
    for (size_t i = 0; i < pointTexts().size(); ++i)
        if (pointTexts()[i] == text) return static_cast<Crop::Point>(i);
    return std::nullopt;
}

std::optional<Crop> Crop::fromVectors(const std::vector<Vector2D>& vectors) {
    if (vectors.size() != cornerOrder.size()) return std::nullopt;
    std::vector<ControlPoint> points;
    for (size_t i = 0; i < vectors.size(); ++i)
        points.emplace_back(rawValue(cornerOrder[i]),
                            Point2{text::lenientFloatValue(vectors[i].x), text::lenientFloatValue(vectors[i].y)});
    return Crop(std::move(points));
}

std::vector<Vector2D> Crop::vectorPoints() const {
    std::vector<Vector2D> vectors;
    for (size_t i = 0; i < cropPoints.size() && i < cornerOrder.size(); ++i)
        vectors.emplace_back(platform::foundation::textFromFloat(static_cast<float>(cropPoints[i].vector.x)),
                             platform::foundation::textFromFloat(static_cast<float>(cropPoints[i].vector.y)));
    return vectors;
}

const std::vector<ControlPoint>& Crop::defaultCrop() {
    static const std::vector<ControlPoint> points{
        {rawValue(Point::inputTopLeft), {0, 1}},
        {rawValue(Point::inputTopRight), {1, 1}},
        {rawValue(Point::inputBottomRight), {1, 0}},
        {rawValue(Point::inputBottomLeft), {0, 0}},
    };
    return points;
}

} // namespace surfkit
