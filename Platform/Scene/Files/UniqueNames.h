// Internal to the scene file writers (namespace detail): the names a file format gives its objects, made valid for
// the format and unique within one set: a name taken before gets "_2", "_3" ... appended.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace platform::scene::detail {

class UniqueNames {
public:
    // valid turns any text into a valid name of the format (never empty); it must keep a valid name as it is and
    // keep a name valid when "_" and digits are appended.
    explicit UniqueNames(std::function<std::string(std::string_view)> valid) : valid_(std::move(valid)) {}

    // The valid form of wanted, unique in this set, which now holds it.
    std::string unique(std::string_view wanted);

private:
    std::function<std::string(std::string_view)> valid_;
    std::set<std::string> taken_;
};

// Valid for formats whose names are identifiers: ASCII letters, digits and "_", not starting with a digit; any other
// character (every byte of a non-ASCII one) becomes "_", and an empty text is fallback.
std::string identifierName(std::string_view text, std::string_view fallback);

} // namespace platform::scene::detail
