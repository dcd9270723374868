/*
 * Converts a point to and from a JSON object with the members "x" and "y"; both are required texts
 * on reading and written in that order.
 */
#include "SurfkitCore/PBRConfiguration/Vector2D.h"

namespace surfkit {

namespace {
const std::string keyX = "x";
const std::string keyY = "y";
} // namespace

Vector2D Vector2D::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    return Vector2D(reader.requiredString(keyX), reader.requiredString(keyY));
}

OrderedJson Vector2D::toJson() const {
    OrderedJson json = OrderedJson::object();
    json[keyX] = x;
    json[keyY] = y;
    return json;
}

} // namespace surfkit
