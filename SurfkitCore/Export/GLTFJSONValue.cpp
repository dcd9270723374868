#include "SurfkitCore/Export/GLTFJSONValue.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "Platform/Foundation/WorkerPool.h"

namespace surfkit {

namespace {

void newline(std::string& out, bool pretty, int depth) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c == '/';
}

// The characters of text as a JSON string holds them, escaped where JSON needs it and "/" as "\/".
void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t run = 0; // start of the characters not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!needsEscape(byte)) continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    out.append(text, run, text.size() - run);
}

void writeString(std::string& out, const std::string& text) {
    // Each character is escaped on its own, so a long text (a data URI) is escaped in parallel pieces.
    constexpr std::size_t pieceSize = 1 << 20;
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    if (text.size() <= pieceSize) {
        appendEscaped(out, text);
    } else {
        std::vector<std::string> pieces((text.size() + pieceSize - 1) / pieceSize);
        platform::foundation::parallelFor(pieces.size(), 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                appendEscaped(pieces[i], std::string_view(text).substr(i * pieceSize, pieceSize));
        });
        std::size_t length = 0;
        for (const std::string& piece : pieces)
            length += piece.size();
        out.reserve(out.size() + length + 1);
        for (const std::string& piece : pieces)
            out += piece;
    }
    out += '"';
}

void writeFloat(std::string& out, float value) {
    if (!std::isfinite(value)) throw GLTFEncodingError("a number is not finite");
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

GLTFJSONValue GLTFJSONValue::floats(const float* values, std::size_t count) {
    Array array;
    array.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        array.emplace_back(values[i]);
    return array;
}

GLTFJSONValue& GLTFJSONValue::operator[](const std::string& name) {
    if (!std::holds_alternative<Object>(storage_)) storage_ = Object{};
    return std::get<Object>(storage_)[name];
}

void GLTFJSONValue::push(GLTFJSONValue value) {
    if (!std::holds_alternative<Array>(storage_)) storage_ = Array{};
    std::get<Array>(storage_).push_back(std::move(value));
}

std::string GLTFJSONValue::text(bool pretty) const {
    std::string out;
    write(out, pretty, 0);
    if (pretty) out += '\n';
    return out;
}

void GLTFJSONValue::write(std::string& out, bool pretty, int depth) const {
    if (std::holds_alternative<std::monostate>(storage_)) {
        out += "null";
    } else if (const bool* flag = std::get_if<bool>(&storage_)) {
        out += *flag ? "true" : "false";
    } else if (const std::int64_t* integer = std::get_if<std::int64_t>(&storage_)) {
        out += std::to_string(*integer);
    } else if (const float* number = std::get_if<float>(&storage_)) {
        writeFloat(out, *number);
    } else if (const std::string* text = std::get_if<std::string>(&storage_)) {
        writeString(out, *text);
    } else if (const Array* array = asArray()) {
        out += '[';
        bool first = true;
        for (const GLTFJSONValue& element : *array) {
            if (!first) out += ',';
            first = false;
            newline(out, pretty, depth + 1);
            element.write(out, pretty, depth + 1);
        }
        if (!array->empty()) newline(out, pretty, depth);
        out += ']';
    } else if (const Object* object = asObject()) {
        out += '{';
        bool first = true;
        for (const auto& [name, member] : *object) {
            if (!first) out += ',';
            first = false;
            newline(out, pretty, depth + 1);
            writeString(out, name);
            out += pretty ? ": " : ":";
            member.write(out, pretty, depth + 1);
        }
        if (!object->empty()) newline(out, pretty, depth);
        out += '}';
    }
}

} // namespace surfkit
