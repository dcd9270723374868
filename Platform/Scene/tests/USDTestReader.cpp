#include "Platform/Scene/tests/USDTestReader.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <functional>
#include <lz4.h>

namespace fixtures::usd {

const Prim* Layer::prim(const std::string& path) const {
    const std::vector<Prim>* level = &prims;
    const Prim* found = nullptr;
    std::size_t at = 1;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, end - at);
        found = nullptr;
        for (const Prim& p : *level)
            if (p.name == name) found = &p;
        if (!found) return nullptr;
        level = &found->children;
        at = end + 1;
    }
    return found;
}

std::vector<std::string> textureFiles(const Prim& prim) {
    std::vector<std::string> files;
    if (const auto file = prim.properties.find("inputs:file"); file != prim.properties.end())
        files.push_back(file->second.texts.at(0));
    for (const Prim& child : prim.children)
        for (auto& f : textureFiles(child))
            files.push_back(std::move(f));
    return files;
}

namespace {

// ---- .usda -------------------------------------------------------------------------------------------------------

struct Token {
    enum Kind { word, string, asset, path, number, punct, end } kind;
    std::string text;
};

class Lexer {
public:
    explicit Lexer(const std::string& text) : text_(text) {}

    Token next() {
        skip();
        if (at_ >= text_.size()) return {Token::end, ""};
        const char c = text_[at_];
        if (c == '"') return {Token::string, quoted()};
        if (c == '@') return {Token::asset, asset()};
        if (c == '<') {
            const auto close = text_.find('>', at_);
            if (close == std::string::npos) throw ReadError("unterminated path");
            Token t{Token::path, text_.substr(at_ + 1, close - at_ - 1)};
            at_ = close + 1;
            return t;
        }
        if (std::strchr("()[]{}=,", c)) {
            ++at_;
            return {Token::punct, std::string(1, c)};
        }
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            const std::size_t start = at_++;
            while (at_ < text_.size() &&
                   (std::isalnum(static_cast<unsigned char>(text_[at_])) || std::strchr(".-+", text_[at_])))
                ++at_;
            return {Token::number, text_.substr(start, at_ - start)};
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const std::size_t start = at_;
            while (at_ < text_.size() &&
                   (std::isalnum(static_cast<unsigned char>(text_[at_])) || std::strchr("_:.[]", text_[at_])))
                ++at_;
            return {Token::word, text_.substr(start, at_ - start)};
        }
        throw ReadError(std::string("unexpected character ") + c);
    }

private:
    void skip() {
        while (at_ < text_.size()) {
            if (std::isspace(static_cast<unsigned char>(text_[at_])))
                ++at_;
            else if (text_[at_] == '#')
                at_ = std::min(text_.find('\n', at_), text_.size());
            else
                break;
        }
    }
    std::string quoted() {
        std::string out;
        for (++at_; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c == '\n') throw ReadError("line break in a string");
            if (c == '\\') {
                const char e = text_.at(++at_);
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            } else {
                out += c;
            }
        }
        throw ReadError("unterminated string");
    }
    std::string asset() {
        if (text_.compare(at_, 3, "@@@") == 0) {
            std::string out;
            for (at_ += 3; at_ < text_.size(); ++at_) {
                if (text_.compare(at_, 4, "\\@@@") == 0) {
                    out += "@@@";
                    at_ += 3;
                } else if (text_.compare(at_, 3, "@@@") == 0) {
                    at_ += 3;
                    return out;
                } else {
                    out += text_[at_];
                }
            }
            throw ReadError("unterminated asset path");
        }
        const auto close = text_.find('@', at_ + 1);
        if (close == std::string::npos || text_.find('\n', at_) < close) throw ReadError("unterminated asset path");
        std::string out = text_.substr(at_ + 1, close - at_ - 1);
        at_ = close + 1;
        return out;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

class Parser {
public:
    explicit Parser(const std::string& text) : lexer_(text) {
        if (text.rfind("#usda 1.0\n", 0) != 0) throw ReadError("no #usda 1.0 header");
        advance();
    }

    Layer layer() {
        Layer out;
        if (isPunct("(")) {
            advance();
            while (!isPunct(")")) {
                const std::string key = word();
                expect("=");
                Property value;
                this->value(value);
                if (key == "defaultPrim")
                    out.defaultPrim = value.texts.at(0);
                else if (key == "upAxis")
                    out.upAxis = value.texts.at(0);
                else if (key == "metersPerUnit")
                    out.metersPerUnit = value.numbers.at(0);
                else
                    throw ReadError("unknown layer metadata " + key);
            }
            advance();
        }
        while (token_.kind != Token::end)
            out.prims.push_back(prim());
        return out;
    }

private:
    void advance() { token_ = lexer_.next(); }
    bool isPunct(const char* p) const { return token_.kind == Token::punct && token_.text == p; }
    void expect(const char* p) {
        if (!isPunct(p)) throw ReadError(std::string("expected ") + p + " at " + token_.text);
        advance();
    }
    std::string word() {
        if (token_.kind != Token::word) throw ReadError("expected a word at " + token_.text);
        std::string w = token_.text;
        advance();
        return w;
    }
    std::string take(Token::Kind kind, const char* what) {
        if (token_.kind != kind) throw ReadError(std::string("expected ") + what + " at " + token_.text);
        std::string t = token_.text;
        advance();
        return t;
    }

    void value(Property& into) {
        if (token_.kind == Token::number) {
            double v = 0;
            const std::string& t = token_.text;
            const auto result = std::from_chars(t.data(), t.data() + t.size(), v);
            if (result.ec != std::errc() || result.ptr != t.data() + t.size()) throw ReadError("bad number " + t);
            into.numbers.push_back(v);
            advance();
        } else if (token_.kind == Token::string || token_.kind == Token::asset) {
            into.texts.push_back(token_.text);
            advance();
        } else if (isPunct("(") || isPunct("[")) {
            const char* close = isPunct("(") ? ")" : "]";
            advance();
            while (!isPunct(close)) {
                value(into);
                if (!isPunct(close)) expect(",");
            }
            advance();
        } else {
            throw ReadError("unexpected value " + token_.text);
        }
    }

    Prim prim() {
        if (word() != "def") throw ReadError("expected def");
        Prim p;
        p.typeName = word();
        p.name = take(Token::string, "a prim name");
        if (isPunct("(")) {
            advance();
            while (!isPunct(")")) {
                if (word() != "prepend" || word() != "apiSchemas") throw ReadError("unknown prim metadata");
                expect("=");
                Property schemas;
                value(schemas);
                p.apiSchemas = schemas.texts;
            }
            advance();
        }
        expect("{");
        while (!isPunct("}")) {
            if (token_.kind == Token::word && token_.text == "def") {
                p.children.push_back(prim());
                continue;
            }
            Property property;
            std::string type = word();
            if (type == "uniform") {
                property.uniform = true;
                type = word();
            }
            property.typeName = type;
            std::string name = word();
            if (type == "rel") {
                expect("=");
                property.connection = take(Token::path, "a target");
            } else {
                const std::string connect = ".connect";
                const bool isConnection = name.size() > connect.size() &&
                                          name.compare(name.size() - connect.size(), connect.size(), connect) == 0;
                if (isConnection) name.resize(name.size() - connect.size());
                if (isPunct("=")) {
                    advance();
                    if (isConnection)
                        property.connection = take(Token::path, "a connection");
                    else
                        value(property);
                } else if (isConnection) {
                    throw ReadError("a connection without a target");
                }
                if (isPunct("(")) {
                    advance();
                    if (word() != "interpolation") throw ReadError("unknown property metadata");
                    expect("=");
                    property.interpolation = take(Token::string, "an interpolation");
                    expect(")");
                }
            }
            if (!p.properties.emplace(name, property).second) throw ReadError("property twice: " + name);
        }
        advance();
        return p;
    }

    Lexer lexer_;
    Token token_{Token::end, ""};
};

// ---- .usdc -------------------------------------------------------------------------------------------------------

class Bytes {
public:
    Bytes(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t end) : data_(data), at_(at), end_(end) {
        if (end > data.size() || at > end) throw ReadError("range outside the file");
    }
    template <typename T> T read() {
        if (at_ + sizeof(T) > end_) throw ReadError("read past the end");
        T v;
        std::memcpy(&v, data_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return v;
    }
    std::vector<std::uint8_t> take(std::size_t n) {
        if (at_ + n > end_) throw ReadError("read past the end");
        std::vector<std::uint8_t> out(data_.begin() + at_, data_.begin() + at_ + n);
        at_ += n;
        return out;
    }
    std::size_t position() const { return at_; }

private:
    const std::vector<std::uint8_t>& data_;
    std::size_t at_;
    std::size_t end_;
};

std::vector<std::uint8_t> lz4(const std::vector<std::uint8_t>& compressed, std::size_t size) {
    if (compressed.empty() || compressed[0] != 0) throw ReadError("not a single LZ4 chunk");
    std::vector<std::uint8_t> out(size);
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed.data() + 1),
                                      reinterpret_cast<char*>(out.data()), int(compressed.size() - 1), int(size));
    if (n != int(size)) throw ReadError("LZ4 data of the wrong size");
    return out;
}

// The integer coding: a common delta, two bits per integer (0 the common delta, 1 an int8, 2 an int16, 3 an int32
// delta), then the deltas.
std::vector<std::int32_t> decodeInts(const std::vector<std::uint8_t>& data, std::size_t count) {
    std::vector<std::int32_t> out;
    if (count == 0) return out;
    if (data.size() < 4 + (count * 2 + 7) / 8) throw ReadError("integer codes too short");
    std::int32_t common;
    std::memcpy(&common, data.data(), 4);
    std::size_t codes = 4, values = 4 + (count * 2 + 7) / 8;
    std::int32_t previous = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int code = (data[codes + i / 4] >> (2 * (i % 4))) & 3;
        std::int32_t delta = common;
        const std::size_t width = code == 0 ? 0 : code == 1 ? 1 : code == 2 ? 2 : 4;
        if (values + width > data.size()) throw ReadError("integer deltas too short");
        if (code == 1) delta = static_cast<std::int8_t>(data[values]);
        if (code == 2) {
            std::int16_t d;
            std::memcpy(&d, data.data() + values, 2);
            delta = d;
        }
        if (code == 3) std::memcpy(&delta, data.data() + values, 4);
        values += width;
        previous += delta;
        out.push_back(previous);
    }
    if (values != data.size()) throw ReadError("integer deltas left over");
    return out;
}

std::vector<std::int32_t> readInts(Bytes& in, std::size_t count) {
    const auto size = in.read<std::uint64_t>();
    // The coded size is not stored: decompress into the largest it can be and keep what LZ4 gives.
    const std::size_t codedSize = 4 + (count * 2 + 7) / 8 + count * 4;
    const auto compressed = in.take(size);
    if (compressed.empty() || compressed[0] != 0) throw ReadError("not a single LZ4 chunk");
    std::vector<std::uint8_t> coded(codedSize);
    const int n =
        LZ4_decompress_safe(reinterpret_cast<const char*>(compressed.data() + 1), reinterpret_cast<char*>(coded.data()),
                            int(compressed.size() - 1), int(codedSize));
    if (n < 0) throw ReadError("bad LZ4 data");
    coded.resize(std::size_t(n));
    return decodeInts(coded, count);
}

struct CrateDecoder {
    const std::vector<std::uint8_t>& file;
    std::vector<std::string> tokens;
    std::vector<std::uint32_t> strings;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> fields;
    std::vector<std::int32_t> fieldSets;
    std::vector<std::string> paths;
    struct PathRecord {
        std::uint32_t path, fieldSet, type;
    };
    std::vector<PathRecord> records;

    const std::string& token(std::uint64_t i) const {
        if (i >= tokens.size()) throw ReadError("token index out of range");
        return tokens[i];
    }

    static constexpr std::uint64_t arrayBit = 1ull << 63, inlinedBit = 1ull << 62, compressedBit = 1ull << 61;

    // The numbers and texts of a value.
    void value(std::uint64_t rep, Property& into, std::string& fieldKind) const {
        const int type = int((rep >> 48) & 0xFF);
        const std::uint64_t payload = rep & ((1ull << 48) - 1);
        const bool isArray = rep & arrayBit, inlined = rep & inlinedBit;
        if (rep & compressedBit) throw ReadError("compressed values are not written");
        auto components = [&](int t) -> int {
            switch (t) {
            case 20:
                return 2;
            case 24:
                return 3;
            case 28:
                return 4;
            case 15:
                return 16;
            default:
                return 1;
            }
        };
        if (inlined) {
            if (isArray) throw ReadError("inlined array");
            switch (type) {
            case 1:
                into.numbers.push_back(double(payload != 0));
                fieldKind = "bool";
                return;
            case 3:
                into.numbers.push_back(double(std::int32_t(std::uint32_t(payload))));
                fieldKind = "int";
                return;
            case 8: {
                float f;
                const auto bits = std::uint32_t(payload);
                std::memcpy(&f, &bits, 4);
                into.numbers.push_back(f);
                fieldKind = "float";
                return;
            }
            case 9: {
                float f;
                const auto bits = std::uint32_t(payload);
                std::memcpy(&f, &bits, 4);
                into.numbers.push_back(f);
                fieldKind = "double";
                return;
            }
            case 10:
                if (payload >= strings.size()) throw ReadError("string index out of range");
                into.texts.push_back(token(strings[payload]));
                fieldKind = "string";
                return;
            case 11:
                into.texts.push_back(token(payload));
                fieldKind = "token";
                return;
            case 12:
                into.texts.push_back(token(payload));
                fieldKind = "asset";
                return;
            case 42:
                into.numbers.push_back(double(payload));
                fieldKind = "specifier";
                return;
            case 44:
                into.numbers.push_back(double(payload));
                fieldKind = "variability";
                return;
            default:
                throw ReadError("unknown inlined type " + std::to_string(type));
            }
        }
        if (payload < 88 || payload >= file.size()) throw ReadError("value offset outside the file");
        Bytes in(file, payload, file.size());
        if (type == 41) { // token vector
            const auto n = in.read<std::uint64_t>();
            for (std::uint64_t i = 0; i < n; ++i)
                into.texts.push_back(token(in.read<std::uint32_t>()));
            fieldKind = "tokenVector";
            return;
        }
        if (type == 32 || type == 34) { // token and path list operations
            const auto header = in.read<std::uint8_t>();
            if (header & ~std::uint8_t(0x23)) throw ReadError("list operation with other lists");
            for (const int bit : {2, 32}) {
                if (!(header & bit)) continue;
                const auto n = in.read<std::uint64_t>();
                for (std::uint64_t i = 0; i < n; ++i) {
                    const auto index = in.read<std::uint32_t>();
                    if (type == 32)
                        into.texts.push_back(token(index));
                    else {
                        if (index >= paths.size()) throw ReadError("path index out of range");
                        into.texts.push_back(paths[index]);
                    }
                }
            }
            fieldKind =
                type == 32 ? (header & 32 ? "prependTokens" : "tokens") : (header & 1 ? "explicitPaths" : "paths");
            return;
        }
        const std::uint64_t count = isArray ? in.read<std::uint64_t>() : 1;
        if (count > file.size()) throw ReadError("array larger than the file");
        for (std::uint64_t i = 0; i < count; ++i) {
            switch (type) {
            case 3:
                into.numbers.push_back(in.read<std::int32_t>());
                break;
            case 9:
                into.numbers.push_back(in.read<double>());
                break;
            case 11:
                into.texts.push_back(token(in.read<std::uint32_t>()));
                break;
            case 15:
                for (int c = 0; c < 16; ++c)
                    into.numbers.push_back(in.read<double>());
                break;
            case 8:
            case 20:
            case 24:
            case 28:
                for (int c = 0; c < components(type); ++c)
                    into.numbers.push_back(in.read<float>());
                break;
            default:
                throw ReadError("unknown value type " + std::to_string(type));
            }
        }
        fieldKind = "value";
    }
};

void section(const std::vector<std::uint8_t>& file,
             const std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>& toc, const char* name,
             std::size_t& start, std::size_t& end) {
    const auto found = toc.find(name);
    if (found == toc.end()) throw ReadError(std::string("no section ") + name);
    start = found->second.first;
    end = start + found->second.second;
    if (end > file.size()) throw ReadError("section outside the file");
}

} // namespace

Layer parseUSDA(const std::string& text) {
    return Parser(text).layer();
}

Layer decodeCrate(const std::vector<std::uint8_t>& file) {
    if (file.size() < 88 || std::memcmp(file.data(), "PXR-USDC", 8) != 0) throw ReadError("no crate header");
    if (file[8] != 0 || file[9] != 8 || file[10] != 0) throw ReadError("not version 0.8.0");
    Bytes header(file, 16, 24);
    const auto tocOffset = header.read<std::uint64_t>();
    Bytes tocBytes(file, tocOffset, file.size());
    const auto sectionCount = tocBytes.read<std::uint64_t>();
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> toc;
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const auto name = tocBytes.take(16);
        if (name[15] != 0) throw ReadError("section name unterminated");
        const auto start = tocBytes.read<std::int64_t>();
        const auto size = tocBytes.read<std::int64_t>();
        if (start < 88 || size < 0) throw ReadError("section outside the file");
        toc[reinterpret_cast<const char*>(name.data())] = {std::uint64_t(start), std::uint64_t(size)};
    }
    if (tocBytes.position() != file.size()) throw ReadError("bytes after the table of contents");

    CrateDecoder d{file, {}, {}, {}, {}, {}, {}};
    std::size_t start = 0, end = 0;
    section(file, toc, "TOKENS", start, end);
    {
        Bytes in(file, start, end);
        const auto count = in.read<std::uint64_t>();
        const auto size = in.read<std::uint64_t>();
        const auto compressedSize = in.read<std::uint64_t>();
        const auto text = lz4(in.take(compressedSize), size);
        std::string current;
        for (const std::uint8_t c : text) {
            if (c == 0) {
                d.tokens.push_back(current);
                current.clear();
            } else {
                current += char(c);
            }
        }
        if (!current.empty() || d.tokens.size() != count) throw ReadError("token count differs");
        if (in.position() != end) throw ReadError("bytes left in TOKENS");
    }
    section(file, toc, "STRINGS", start, end);
    {
        Bytes in(file, start, end);
        const auto count = in.read<std::uint64_t>();
        for (std::uint64_t i = 0; i < count; ++i)
            d.strings.push_back(in.read<std::uint32_t>());
        if (in.position() != end) throw ReadError("bytes left in STRINGS");
    }
    section(file, toc, "FIELDS", start, end);
    {
        Bytes in(file, start, end);
        const auto count = in.read<std::uint64_t>();
        const auto names = readInts(in, count);
        const auto repsSize = in.read<std::uint64_t>();
        const auto reps = lz4(in.take(repsSize), count * 8);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t rep;
            std::memcpy(&rep, reps.data() + i * 8, 8);
            d.fields.emplace_back(std::uint32_t(names[i]), rep);
        }
        if (in.position() != end) throw ReadError("bytes left in FIELDS");
    }
    section(file, toc, "FIELDSETS", start, end);
    {
        Bytes in(file, start, end);
        const auto count = in.read<std::uint64_t>();
        d.fieldSets = readInts(in, count);
        if (in.position() != end) throw ReadError("bytes left in FIELDSETS");
    }
    section(file, toc, "PATHS", start, end);
    {
        Bytes in(file, start, end);
        const auto count = in.read<std::uint64_t>();
        const auto encoded = in.read<std::uint64_t>();
        if (encoded != count) throw ReadError("path counts differ");
        const auto pathIndexes = readInts(in, count);
        const auto elements = readInts(in, count);
        const auto jumps = readInts(in, count);
        if (in.position() != end) throw ReadError("bytes left in PATHS");
        d.paths.assign(count, "");
        std::vector<bool> seen(count, false);
        // Each entry continues with its child (jump -1 or > 0) or its next sibling (jump 0); a jump > 0 says where
        // the sibling of an entry with a child starts.
        std::function<void(std::size_t, std::string)> build = [&](std::size_t index, std::string parent) {
            while (true) {
                if (index >= count) throw ReadError("path tree past its end");
                const auto pathIndex = std::size_t(pathIndexes[index]);
                if (pathIndex >= count || seen[pathIndex]) throw ReadError("path index reused or out of range");
                seen[pathIndex] = true;
                std::string path;
                if (parent.empty()) {
                    path = "/";
                } else {
                    const std::int32_t element = elements[index];
                    const std::string& name = d.token(std::uint64_t(element < 0 ? -element : element));
                    path = element < 0 ? parent + "." + name : (parent == "/" ? "/" : parent + "/") + name;
                }
                d.paths[pathIndex] = path;
                const std::int32_t jump = jumps[index];
                const bool hasChild = jump > 0 || jump == -1;
                const bool hasSibling = jump >= 0;
                if (hasChild && hasSibling) build(index + std::size_t(jump), parent);
                if (!hasChild && !hasSibling) return;
                if (hasChild) parent = path;
                ++index;
            }
        };
        if (count) build(0, "");
        for (const bool s : seen)
            if (!s) throw ReadError("a path no entry names");
    }
    section(file, toc, "SPECS", start, end);
    {
        Bytes in(file, start, end);
        const auto count = in.read<std::uint64_t>();
        const auto pathIndexes = readInts(in, count);
        const auto fieldSets = readInts(in, count);
        const auto types = readInts(in, count);
        if (in.position() != end) throw ReadError("bytes left in SPECS");
        for (std::uint64_t i = 0; i < count; ++i)
            d.records.push_back({std::uint32_t(pathIndexes[i]), std::uint32_t(fieldSets[i]), std::uint32_t(types[i])});
    }

    // Fields of each record by name, then the tree.
    struct RecordFields {
        std::uint32_t type;
        std::map<std::string, std::pair<Property, std::string>> fields;
    };
    std::map<std::string, RecordFields> byPath;
    for (const auto& record : d.records) {
        if (record.path >= d.paths.size()) throw ReadError("record path out of range");
        RecordFields s{record.type, {}};
        for (std::size_t i = record.fieldSet;; ++i) {
            if (i >= d.fieldSets.size()) throw ReadError("field set runs past its end");
            if (d.fieldSets[i] == -1) break;
            const auto field = std::size_t(std::uint32_t(d.fieldSets[i]));
            if (field >= d.fields.size()) throw ReadError("field index out of range");
            Property value;
            std::string kind;
            d.value(d.fields[field].second, value, kind);
            if (!s.fields.emplace(d.token(d.fields[field].first), std::make_pair(value, kind)).second)
                throw ReadError("field twice");
        }
        if (!byPath.emplace(d.paths[record.path], s).second) throw ReadError("two records of one path");
    }
    auto field = [&](const RecordFields& s, const char* name) -> const Property* {
        const auto found = s.fields.find(name);
        return found == s.fields.end() ? nullptr : &found->second.first;
    };
    std::function<Prim(const std::string&, const std::string&)> prim = [&](const std::string& path,
                                                                           const std::string& name) {
        const auto found = byPath.find(path);
        if (found == byPath.end() || found->second.type != 6) throw ReadError("no prim record at " + path);
        const RecordFields& s = found->second;
        Prim p;
        p.name = name;
        const Property* specifier = field(s, "specifier");
        if (!specifier || specifier->numbers != std::vector<double>{0}) throw ReadError("prim not defined");
        if (const Property* type = field(s, "typeName")) p.typeName = type->texts.at(0);
        if (const Property* schemas = field(s, "apiSchemas")) p.apiSchemas = schemas->texts;
        if (const Property* properties = field(s, "properties"))
            for (const std::string& propertyName : properties->texts) {
                const auto record = byPath.find(path + "." + propertyName);
                if (record == byPath.end()) throw ReadError("no record for " + path + "." + propertyName);
                Property property;
                const RecordFields& ps = record->second;
                if (ps.type == 8) {
                    property.typeName = "rel";
                    const Property* targets = field(ps, "targetPaths");
                    if (!targets || targets->texts.size() != 1) throw ReadError("relationship without one target");
                    property.connection = targets->texts[0];
                } else if (ps.type == 1) {
                    const Property* type = field(ps, "typeName");
                    if (!type) throw ReadError("attribute without a type");
                    property.typeName = type->texts.at(0);
                    if (const Property* v = field(ps, "variability")) property.uniform = v->numbers.at(0) == 1;
                    if (const Property* v = field(ps, "default")) {
                        property.numbers = v->numbers;
                        property.texts = v->texts;
                    }
                    if (const Property* c = field(ps, "connectionPaths")) property.connection = c->texts.at(0);
                    if (const Property* i = field(ps, "interpolation")) property.interpolation = i->texts.at(0);
                } else {
                    throw ReadError("unknown property record type");
                }
                p.properties.emplace(propertyName, property);
            }
        if (const Property* children = field(s, "primChildren"))
            for (const std::string& child : children->texts)
                p.children.push_back(prim(path + "/" + child, child));
        return p;
    };
    const auto root = byPath.find("/");
    if (root == byPath.end() || root->second.type != 7) throw ReadError("no pseudo-root");
    Layer layer;
    if (const Property* p = field(root->second, "defaultPrim")) layer.defaultPrim = p->texts.at(0);
    if (const Property* p = field(root->second, "upAxis")) layer.upAxis = p->texts.at(0);
    if (const Property* p = field(root->second, "metersPerUnit")) layer.metersPerUnit = p->numbers.at(0);
    if (const Property* children = field(root->second, "primChildren"))
        for (const std::string& child : children->texts)
            layer.prims.push_back(prim("/" + child, child));
    return layer;
}

} // namespace fixtures::usd
