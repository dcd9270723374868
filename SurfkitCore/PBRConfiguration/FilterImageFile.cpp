/*
 * Codes a reference to a mask or source image: the file name and the use flag are required on
 * reading, while the mode may be absent.
 */
#include "SurfkitCore/PBRConfiguration/FilterImageFile.h"

#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace {
const std::string keyFilename = "filename";
const std::string keyUse = "use";
const std::string keyMode = "mode";
} // namespace

FilterImageFile::FilterImageFile(std::optional<std::string> filename, bool use, std::optional<std::string> mode)
    : filename(filename ? std::move(*filename) : text::newUUIDString() + ".png"), use(use), mode(std::move(mode)) {}

FilterImageFile FilterImageFile::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    auto name = reader.requiredString(keyFilename);
    auto use = reader.optionalBool(keyUse);
    // The flag is read as optional and checked here, so a missing one raises an error that carries
    // its key path instead of silently becoming false.
    if (!use) throw DecodingError(reader.pathFor(keyUse), "required key is missing");
    return FilterImageFile(std::move(name), *use, reader.optionalString(keyMode));
}

OrderedJson FilterImageFile::toJson() const {
    OrderedJson json = OrderedJson::object();
    json[keyFilename] = filename;
    json[keyUse] = use;
    // An absent mode writes no key, so it reads back as absent.
    if (mode) json[keyMode] = *mode;
    return json;
}

} // namespace surfkit
