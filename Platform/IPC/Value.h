// A value that crosses a connection: each keeps its kind on the wire, so a file URL never arrives as text, an integer
// never as a floating-point number, and a flag never as either. Lists and dictionaries nest; an error carries the
// failed operation's domain, code, description and failure reason. "none" stands for an absent optional argument.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::ipc {

// An error as it travels: the domain and code identify it, the texts are for people.
struct ErrorValue {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    std::optional<std::string> failureReason;

    friend bool operator==(const ErrorValue&, const ErrorValue&) = default;
};

// A local file, by its absolute path.
struct FileURL {
    std::filesystem::path path;

    friend bool operator==(const FileURL&, const FileURL&) = default;
};

class Value {
public:
    enum class Kind { none, url, text, integer, number, flag, list, dictionary, error };
    using List = std::vector<Value>;
    using Dictionary = std::map<std::string, Value>;

    Value() = default;
    Value(FileURL url) : storage_(std::move(url)) {}
    Value(std::string text) : storage_(std::move(text)) {}
    Value(const char* text) : storage_(std::string(text)) {}
    Value(std::int64_t integer) : storage_(integer) {}
    Value(int integer) : storage_(static_cast<std::int64_t>(integer)) {}
    Value(double number) : storage_(number) {}
    Value(bool flag) : storage_(flag) {}
    Value(List list) : storage_(std::move(list)) {}
    Value(Dictionary dictionary) : storage_(std::move(dictionary)) {}
    Value(ErrorValue error) : storage_(std::move(error)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    // The kind's name on the wire and in error texts: "none", "url", "text", "integer", "float", "flag", "list",
    // "dictionary", "error".
    static const char* kindName(Kind kind);

    const FileURL* url() const { return std::get_if<FileURL>(&storage_); }
    const std::string* text() const { return std::get_if<std::string>(&storage_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&storage_); }
    const double* number() const { return std::get_if<double>(&storage_); }
    const bool* flag() const { return std::get_if<bool>(&storage_); }
    const List* list() const { return std::get_if<List>(&storage_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&storage_); }
    const ErrorValue* error() const { return std::get_if<ErrorValue>(&storage_); }

    // The wire form: null for none, else an object with the kind's name as its only key. A floating-point number
    // that is not finite has no JSON form: std::invalid_argument.
    nlohmann::json toJSON() const;
    // Throws ConnectionError (malformedMessage) for anything that is not exactly such a form: another key, a second
    // key, a URL that is not an absolute path, an integer outside 64 bits, nesting deeper than depthLimit.
    static Value fromJSON(const nlohmann::json& json, int depthLimit = 16);

    friend bool operator==(const Value&, const Value&) = default;

private:
    // In the order of Kind.
    std::variant<std::monostate, FileURL, std::string, std::int64_t, double, bool, List, Dictionary, ErrorValue>
        storage_;
};

} // namespace platform::ipc
