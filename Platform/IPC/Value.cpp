#include "Platform/IPC/Value.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "Platform/IPC/ConnectionError.h"

namespace platform::ipc {

namespace {

using Json = nlohmann::json;

[[noreturn]] void malformed(const std::string& what) {
    throw ConnectionError(ConnectionError::Code::malformedMessage, what);
}

const Json& member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) malformed(std::string("an error value without \"") + key + "\"");
    return *found;
}

ErrorValue errorFromJSON(const Json& json) {
    if (!json.is_object()) malformed("an error value that is no object");
    for (const auto& [key, _] : json.items())
        if (key != "domain" && key != "code" && key != "description" && key != "reason")
            malformed("an error value with the key \"" + key + "\"");
    const Json& domain = member(json, "domain");
    const Json& code = member(json, "code");
    const Json& description = member(json, "description");
    if (!domain.is_string() || !code.is_number_integer() || !description.is_string())
        malformed("an error value with fields of the wrong kind");
    if (code.is_number_unsigned() &&
        code.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        malformed("an error code outside 64 bits");
    ErrorValue error{domain.get<std::string>(), code.get<std::int64_t>(), description.get<std::string>(), std::nullopt};
    if (const auto reason = json.find("reason"); reason != json.end()) {
        if (!reason->is_string()) malformed("an error reason that is no text");
        error.failureReason = reason->get<std::string>();
    }
    return error;
}

} // namespace

const char* Value::kindName(Kind kind) {
    switch (kind) {
    case Kind::none:
        return "none";
    case Kind::url:
        return "url";
    case Kind::text:
        return "text";
    case Kind::integer:
        return "integer";
    case Kind::number:
        return "float";
    case Kind::flag:
        return "flag";
    case Kind::list:
        return "list";
    case Kind::dictionary:
        return "dictionary";
    case Kind::error:
        return "error";
    }
    return "unknown";
}

Json Value::toJSON() const {
    const char* key = kindName(kind());
    switch (kind()) {
    case Kind::none:
        return nullptr;
    case Kind::url:
        return Json{{key, url()->path.string()}};
    case Kind::text:
        return Json{{key, *text()}};
    case Kind::integer:
        return Json{{key, *integer()}};
    case Kind::number:
        if (!std::isfinite(*number())) throw std::invalid_argument("a number that is not finite has no wire form");
        return Json{{key, *number()}};
    case Kind::flag:
        return Json{{key, *flag()}};
    case Kind::list: {
        Json items = Json::array();
        for (const Value& item : *list())
            items.push_back(item.toJSON());
        return Json{{key, std::move(items)}};
    }
    case Kind::dictionary: {
        Json entries = Json::object();
        for (const auto& [name, item] : *dictionary())
            entries[name] = item.toJSON();
        return Json{{key, std::move(entries)}};
    }
    case Kind::error: {
        const ErrorValue& value = *error();
        Json fields{{"domain", value.domain}, {"code", value.code}, {"description", value.description}};
        if (value.failureReason) fields["reason"] = *value.failureReason;
        return Json{{key, std::move(fields)}};
    }
    }
    return nullptr;
}

Value Value::fromJSON(const Json& json, int depthLimit) {
    if (json.is_null()) return Value();
    if (!json.is_object() || json.size() != 1) malformed("a value that is not an object with one kind");
    if (depthLimit <= 0) malformed("values nested too deeply");
    const auto first = json.begin();
    const std::string& key = first.key();
    const Json& content = first.value();
    if (key == "url") {
        if (!content.is_string()) malformed("a URL that is no text");
        const std::string path = content.get<std::string>();
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
            malformed("a URL that is no absolute file path");
        return Value(FileURL{path});
    }
    if (key == "text") {
        if (!content.is_string()) malformed("a text that is no string");
        return Value(content.get<std::string>());
    }
    if (key == "integer") {
        if (!content.is_number_integer()) malformed("an integer that is no whole number");
        if (content.is_number_unsigned() &&
            content.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            malformed("an integer outside 64 bits");
        return Value(content.get<std::int64_t>());
    }
    if (key == "float") {
        if (!content.is_number()) malformed("a float that is no number");
        const double number = content.get<double>();
        // A literal too large for a double reads as infinity, which has no wire form of its own.
        if (!std::isfinite(number)) malformed("a float outside the range of a double");
        return Value(number);
    }
    if (key == "flag") {
        if (!content.is_boolean()) malformed("a flag that is no boolean");
        return Value(content.get<bool>());
    }
    if (key == "list") {
        if (!content.is_array()) malformed("a list that is no array");
        List items;
        items.reserve(content.size());
        for (const Json& item : content)
            items.push_back(fromJSON(item, depthLimit - 1));
        return Value(std::move(items));
    }
    if (key == "dictionary") {
        if (!content.is_object()) malformed("a dictionary that is no object");
        Dictionary entries;
        for (const auto& [name, item] : content.items())
            entries.emplace(name, fromJSON(item, depthLimit - 1));
        return Value(std::move(entries));
    }
    if (key == "error") return Value(errorFromJSON(content));
    malformed("a value of the unknown kind \"" + key + "\"");
}

} // namespace platform::ipc
