/*
 * Builds and codes one path and identifier pair. Decoding goes through the Stored constructor,
 * which skips the extension step of the public one.
 */
#include "SurfkitCore/PBRConfiguration/FileMapping.h"

namespace surfkit {

namespace {
const std::string keyPath = "path";
const std::string keyIdentifier = "identifier";
} // namespace

FileMapping::FileMapping(std::string path, std::string identifier)
    : path(std::move(path)), identifier(std::move(identifier)) {
    // The parameters share the members' names and have been moved from by now, so the body must
    // reach the members through this->.
    if (!text::pathExtension(this->identifier).empty()) return;
    std::string extension = text::pathExtension(this->path);
    if (extension.empty()) return;
    if (auto extended = text::appendingPathExtension(this->identifier, extension)) this->identifier = *extended;
}

FileMapping FileMapping::fromJson(const Json& json, const std::string& codingPath) {
    JsonObjectReader reader(json, codingPath);
    auto path = reader.requiredString(keyPath);
    return FileMapping(Stored{}, std::move(path), reader.requiredString(keyIdentifier));
}

OrderedJson FileMapping::toJson() const {
    OrderedJson json = OrderedJson::object();
    json[keyPath] = path;
    json[keyIdentifier] = identifier;
    return json;
}

} // namespace surfkit
