// The JSON the glTF writer emits, as a small value tree and its text: object members in byte order of their names,
// pretty (two blanks per level, one member or element per line) or compact, "/" written as "\/", 32-bit floats in
// their shortest round-trip text, integers as integers. A number that is not finite cannot be written: the text
// step throws GLTFEncodingError.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace surfkit {

// Why an asset could not be encoded: a number that is not finite, or a model whose references do not hold.
class GLTFEncodingError : public platform::foundation::Error {
public:
    explicit GLTFEncodingError(const std::string& reason) : Error("GLTFEncodingError", 1, reason) {}
};

class GLTFJSONValue {
public:
    using Array = std::vector<GLTFJSONValue>;
    using Object = std::map<std::string, GLTFJSONValue>;

    GLTFJSONValue() = default;
    GLTFJSONValue(bool flag) : storage_(flag) {}
    GLTFJSONValue(int number) : storage_(static_cast<std::int64_t>(number)) {}
    GLTFJSONValue(std::int64_t number) : storage_(number) {}
    GLTFJSONValue(float number) : storage_(number) {}
    GLTFJSONValue(std::string text) : storage_(std::move(text)) {}
    GLTFJSONValue(const char* text) : storage_(std::string(text)) {}
    GLTFJSONValue(Array array) : storage_(std::move(array)) {}
    GLTFJSONValue(Object object) : storage_(std::move(object)) {}

    static GLTFJSONValue object() { return Object{}; }
    static GLTFJSONValue array() { return Array{}; }
    static GLTFJSONValue floats(const float* values, std::size_t count);

    // The member of an object, made when missing (a value that is no object becomes an empty one first).
    GLTFJSONValue& operator[](const std::string& name);
    // Appends to an array (a value that is no array becomes an empty one first).
    void push(GLTFJSONValue value);

    const Object* asObject() const { return std::get_if<Object>(&storage_); }
    const Array* asArray() const { return std::get_if<Array>(&storage_); }
    bool isEmptyObject() const { return asObject() && asObject()->empty(); }

    // The JSON text. Throws GLTFEncodingError for a number that is not finite.
    std::string text(bool pretty) const;

private:
    void write(std::string& out, bool pretty, int depth) const;

    std::variant<std::monostate, bool, std::int64_t, float, std::string, Array, Object> storage_;
};

} // namespace surfkit
