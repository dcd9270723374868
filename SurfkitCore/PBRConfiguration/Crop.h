// The perspective crop of a source photo: four corners in the order top-left, top-right, bottom-right,
// bottom-left, stored in a document as four decimal-text points.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SurfkitCore/PBRConfiguration/ControlPoint.h"
#include "SurfkitCore/PBRConfiguration/Vector2D.h"

namespace surfkit {

struct Crop {
    enum class Point { inputBottomRight, inputTopRight, inputTopLeft, inputBottomLeft };

    std::vector<ControlPoint> cropPoints;

    explicit Crop(std::vector<ControlPoint> points) : cropPoints(std::move(points)) {}
    // From the stored form; none unless there are exactly four points (a damaged document must not give a crop).
    static std::optional<Crop> fromVectors(const std::vector<Vector2D>& vectors);

    std::vector<Vector2D> vectorPoints() const;

    bool operator==(const Crop& other) const { return cropPoints == other.cropPoints; }

    // The whole image.
    static const std::vector<ControlPoint>& defaultCrop();
};

const std::string& rawValue(Crop::Point point);
std::optional<Crop::Point> cropPointFromRawValue(std::string_view text);

} // namespace surfkit
