#include "Platform/Scene/Files/USD/USDATextReader.h"

#include <cctype>
#include <cstring>

#include "Platform/Foundation/NumberText.h"
#include "Platform/Scene/Files/SceneFileError.h"

namespace platform::scene::detail::usd {

namespace {

struct Token {
    enum class Kind { identifier, number, string, asset, path, punct, end };
    Kind kind = Kind::end;
    std::string text;
    int line = 1;
};

class Lexer {
public:
    Lexer(std::string_view text, const std::filesystem::path& file) : text_(text), file_(file) {}

    [[noreturn]] void fail(int line, const std::string& what) const {
        throw SceneFileError(SceneFileError::Code::malformed, file_, "line " + std::to_string(line) + ": " + what);
    }

    Token next() {
        skip();
        Token t;
        t.line = line_;
        if (at_ >= text_.size()) return t;
        const char c = text_[at_];
        if (c == '"' || c == '\'') {
            t.kind = Token::Kind::string;
            t.text = quoted(c);
        } else if (c == '@') {
            t.kind = Token::Kind::asset;
            t.text = asset();
        } else if (c == '<') {
            const std::size_t close = text_.find('>', at_);
            if (close == std::string_view::npos || text_.substr(at_, close - at_).find('\n') != std::string_view::npos)
                fail(line_, "a path without its closing \">\"");
            t.kind = Token::Kind::path;
            t.text = std::string(text_.substr(at_ + 1, close - at_ - 1));
            at_ = close + 1;
        } else if (std::strchr("()[]{}=,;:&", c)) {
            t.kind = Token::Kind::punct;
            t.text = std::string(1, c);
            ++at_;
        } else if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
            const std::size_t start = at_++;
            while (at_ < text_.size() &&
                   (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.' ||
                    ((text_[at_] == '-' || text_[at_] == '+') && (text_[at_ - 1] == 'e' || text_[at_ - 1] == 'E'))))
                ++at_;
            t.kind = Token::Kind::number;
            t.text = std::string(text_.substr(start, at_ - start));
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const std::size_t start = at_;
            while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_' ||
                                          text_[at_] == ':' || text_[at_] == '.'))
                ++at_;
            t.kind = Token::Kind::identifier;
            t.text = std::string(text_.substr(start, at_ - start));
        } else {
            fail(line_, std::string("an unexpected character \"") + c + "\"");
        }
        return t;
    }

private:
    void skip() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                ++line_;
                ++at_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++at_;
            } else if (c == '#') {
                while (at_ < text_.size() && text_[at_] != '\n')
                    ++at_;
            } else {
                break;
            }
        }
    }

    std::string quoted(char quote) {
        const int startLine = line_;
        const bool triple = at_ + 2 < text_.size() && text_[at_ + 1] == quote && text_[at_ + 2] == quote;
        at_ += triple ? 3 : 1;
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == quote &&
                (!triple || (at_ + 2 < text_.size() && text_[at_ + 1] == quote && text_[at_ + 2] == quote))) {
                at_ += triple ? 3 : 1;
                return out;
            }
            if (c == '\n') {
                if (!triple) fail(line_, "a line break inside a string");
                ++line_;
            }
            if (c == '\\' && at_ + 1 < text_.size()) {
                const char e = text_[++at_];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == '0' ? '\0' : e;
            } else {
                out += c;
            }
            ++at_;
        }
        fail(startLine, "a string without its closing quote");
    }

    std::string asset() {
        const int startLine = line_;
        if (text_.substr(at_, 3) == "@@@") {
            std::string out;
            for (at_ += 3; at_ < text_.size(); ++at_) {
                if (text_.substr(at_, 4) == "\\@@@") {
                    out += "@@@";
                    at_ += 3;
                } else if (text_.substr(at_, 3) == "@@@") {
                    at_ += 3;
                    return out;
                } else {
                    if (text_[at_] == '\n') ++line_;
                    out += text_[at_];
                }
            }
            fail(startLine, "an asset path without its closing \"@@@\"");
        }
        const std::size_t close = text_.find('@', at_ + 1);
        if (close == std::string_view::npos || text_.substr(at_, close - at_).find('\n') != std::string_view::npos)
            fail(startLine, "an asset path without its closing \"@\"");
        std::string out(text_.substr(at_ + 1, close - at_ - 1));
        at_ = close + 1;
        return out;
    }

    std::string_view text_;
    const std::filesystem::path& file_;
    std::size_t at_ = 0;
    int line_ = 1;
};

// List-editing words in front of metadata and relationships; the reader keeps the items whatever the operation.
bool isListEdit(const std::string& word) {
    return word == "prepend" || word == "append" || word == "add" || word == "delete" || word == "reorder";
}

class Parser {
public:
    Parser(std::string_view text, const std::filesystem::path& file) : lexer_(text, file) {
        if (!text.starts_with("#usda ")) lexer_.fail(1, "the text does not start with \"#usda 1.0\"");
        advance();
    }

    ReadLayer layer() {
        ReadLayer out;
        if (isPunct("(")) {
            advance();
            while (!isPunct(")")) {
                if (token_.kind == Token::Kind::string) { // the layer's documentation
                    advance();
                    continue;
                }
                std::string key = identifier();
                if (isListEdit(key)) key = identifier();
                expect("=");
                out.metadata[key] = value(1);
                skipSeparator();
            }
            advance();
        }
        while (token_.kind != Token::Kind::end)
            out.prims.push_back(prim(1));
        return out;
    }

private:
    void advance() { token_ = lexer_.next(); }
    bool isPunct(const char* p) const { return token_.kind == Token::Kind::punct && token_.text == p; }
    bool isWord(const char* w) const { return token_.kind == Token::Kind::identifier && token_.text == w; }
    [[noreturn]] void fail(const std::string& what) const {
        lexer_.fail(token_.line, what + (token_.kind == Token::Kind::end ? " at the end of the text"
                                                                         : " at \"" + token_.text + "\""));
    }
    void expect(const char* p) {
        if (!isPunct(p)) fail(std::string("expected \"") + p + "\"");
        advance();
    }
    std::string identifier() {
        if (token_.kind != Token::Kind::identifier) fail("expected a name");
        std::string w = token_.text;
        advance();
        return w;
    }
    void skipSeparator() {
        while (isPunct(";") || isPunct(","))
            advance();
    }
    void checkDepth(int depth) const {
        if (depth > kMaximumLayerDepth)
            lexer_.fail(token_.line, "nesting deeper than " + std::to_string(kMaximumLayerDepth) + " levels");
    }

    // Any value: a number, text, asset (with a prim path: a reference), path, tuple or list, dictionary, None.
    LayerValue value(int depth) {
        checkDepth(depth);
        LayerValue v;
        switch (token_.kind) {
        case Token::Kind::number: {
            const auto n = foundation::parseDouble(token_.text, foundation::RangeError::saturates);
            if (!n) fail("a malformed number");
            v.kind = LayerValue::Kind::number;
            v.numbers.push_back(*n);
            advance();
            return v;
        }
        case Token::Kind::string:
            v.kind = LayerValue::Kind::string;
            v.texts.push_back(token_.text);
            advance();
            return v;
        case Token::Kind::asset:
            v.kind = LayerValue::Kind::asset;
            v.texts.push_back(token_.text);
            advance();
            if (token_.kind == Token::Kind::path) {
                v.kind = LayerValue::Kind::reference;
                v.paths.push_back(token_.text);
                advance();
            }
            skipLayerOffset(depth);
            return v;
        case Token::Kind::path:
            v.kind = LayerValue::Kind::path;
            v.paths.push_back(token_.text);
            advance();
            skipLayerOffset(depth);
            return v;
        case Token::Kind::identifier:
            if (token_.text == "None") {
                v.kind = LayerValue::Kind::block;
            } else if (token_.text == "true" || token_.text == "false") {
                v.kind = LayerValue::Kind::boolean;
                v.numbers.push_back(token_.text == "true" ? 1 : 0);
            } else if (const auto n = foundation::parseDouble(token_.text)) { // inf, nan
                v.kind = LayerValue::Kind::number;
                v.numbers.push_back(*n);
            } else {
                v.kind = LayerValue::Kind::token;
                v.texts.push_back(token_.text);
            }
            advance();
            return v;
        case Token::Kind::punct:
            if (isPunct("(") || isPunct("[")) return sequence(depth);
            if (isPunct("{")) return dictionary(depth);
            break;
        case Token::Kind::end:
            break;
        }
        fail("expected a value");
    }

    // A layer offset after a reference: "(offset = 10; scale = 2)".
    void skipLayerOffset(int depth) {
        if (!isPunct("(")) return;
        advance();
        while (!isPunct(")")) {
            identifier();
            expect("=");
            value(depth + 1);
            skipSeparator();
        }
        advance();
    }

    LayerValue sequence(int depth) {
        const bool isList = isPunct("[");
        const char* close = isList ? "]" : ")";
        advance();
        LayerValue out;
        out.isArray = isList;
        while (!isPunct(close)) {
            LayerValue item = value(depth + 1);
            if (out.kind == LayerValue::Kind::none) out.kind = item.kind;
            if (item.kind != out.kind &&
                !(item.kind == LayerValue::Kind::asset && out.kind == LayerValue::Kind::reference) &&
                !(item.kind == LayerValue::Kind::reference && out.kind == LayerValue::Kind::asset) &&
                !(item.kind == LayerValue::Kind::path && out.kind == LayerValue::Kind::reference))
                fail("a list of values of different kinds");
            if (item.kind == LayerValue::Kind::reference || out.kind == LayerValue::Kind::reference) {
                out.kind = LayerValue::Kind::reference;
                out.texts.push_back(item.texts.empty() ? std::string() : item.texts.front());
                out.paths.push_back(item.paths.empty() ? std::string() : item.paths.front());
            } else {
                out.numbers.insert(out.numbers.end(), item.numbers.begin(), item.numbers.end());
                out.texts.insert(out.texts.end(), item.texts.begin(), item.texts.end());
                out.paths.insert(out.paths.end(), item.paths.begin(), item.paths.end());
            }
            if (!isPunct(close)) expect(",");
        }
        advance();
        if (out.kind == LayerValue::Kind::none) out.kind = LayerValue::Kind::number; // an empty list
        return out;
    }

    // "{ type key = value ... }" (metadata dictionaries), "{ "set" = "variant" }" (selections) or "{ 0: v, 1: v }"
    // (time samples, whose entries are kept under their time's text).
    LayerValue dictionary(int depth) {
        advance();
        LayerValue out;
        out.kind = LayerValue::Kind::dictionary;
        while (!isPunct("}")) {
            std::string key;
            if (token_.kind == Token::Kind::number) {
                key = token_.text;
                advance();
                expect(":");
            } else {
                if (token_.kind == Token::Kind::identifier) {
                    std::string type = identifier();
                    if (isPunct("[")) {
                        advance();
                        expect("]");
                    }
                    if (token_.kind == Token::Kind::identifier || token_.kind == Token::Kind::string) {
                        key = token_.text;
                        advance();
                    } else {
                        key = type;
                    }
                } else if (token_.kind == Token::Kind::string) {
                    key = token_.text;
                    advance();
                } else {
                    fail("expected a dictionary key");
                }
                expect("=");
            }
            out.entries[key] = value(depth + 1);
            skipSeparator();
        }
        advance();
        return out;
    }

    // "( key = value ... )" after a prim or a property; a bare string is documentation.
    std::map<std::string, LayerValue> metadata(int depth) {
        std::map<std::string, LayerValue> out;
        if (!isPunct("(")) return out;
        advance();
        while (!isPunct(")")) {
            if (token_.kind == Token::Kind::string) {
                advance();
                skipSeparator();
                continue;
            }
            std::string key = identifier();
            if (isListEdit(key)) key = identifier();
            expect("=");
            out[key] = value(depth + 1);
            skipSeparator();
        }
        advance();
        return out;
    }

    LayerPrim prim(int depth) {
        checkDepth(depth);
        LayerPrim p;
        const std::string specifier = identifier();
        if (specifier == "def")
            p.specifier = Specifier::def;
        else if (specifier == "over")
            p.specifier = Specifier::over;
        else if (specifier == "class")
            p.specifier = Specifier::class_;
        else
            fail("expected \"def\", \"over\" or \"class\"");
        if (token_.kind == Token::Kind::identifier) p.typeName = identifier();
        if (token_.kind != Token::Kind::string) fail("expected the prim's name");
        p.name = token_.text;
        advance();
        p.metadata = metadata(depth);
        body(p, depth);
        return p;
    }

    // "{ properties, child prims and variant sets }" into p.
    void body(LayerPrim& p, int depth) {
        expect("{");
        while (!isPunct("}")) {
            if (isWord("def") || isWord("over") || isWord("class")) {
                p.children.push_back(prim(depth + 1));
            } else if (isWord("variantSet")) {
                advance();
                if (token_.kind != Token::Kind::string) fail("expected the variant set's name");
                auto& set = p.variantSets[token_.text];
                advance();
                expect("=");
                expect("{");
                while (!isPunct("}")) {
                    if (token_.kind != Token::Kind::string) fail("expected a variant's name");
                    LayerPrim& variant = set[token_.text];
                    advance();
                    checkDepth(depth + 1);
                    variant.metadata = metadata(depth + 1);
                    body(variant, depth + 1);
                }
                advance();
            } else if (isWord("reorder")) { // "reorder nameChildren = [...]", "reorder properties = [...]"
                advance();
                identifier();
                expect("=");
                value(depth + 1);
            } else {
                property(p, depth);
            }
            skipSeparator();
        }
        advance();
    }

    void property(LayerPrim& p, int depth) {
        LayerProperty property;
        std::string word = identifier();
        if (isListEdit(word)) word = identifier();
        if (word == "custom") word = identifier();
        if (word == "uniform" || word == "varying" || word == "config") {
            property.uniform = word == "uniform";
            word = identifier();
        }
        if (word == "rel") {
            property.isRelationship = true;
        } else {
            property.typeName = word;
            if (isPunct("[")) {
                advance();
                expect("]");
                property.typeName += "[]";
            }
        }
        std::string name = identifier();
        enum class Part { value, connect, timeSamples } part = Part::value;
        for (const auto& [suffix, kind] :
             {std::pair{".connect", Part::connect}, std::pair{".timeSamples", Part::timeSamples}}) {
            const std::size_t n = std::strlen(suffix);
            if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
                name.resize(name.size() - n);
                part = kind;
            }
        }
        property.name = name;
        if (isPunct("=")) {
            advance();
            LayerValue v = value(depth + 1);
            if (property.isRelationship || part == Part::connect)
                property.targets = v.paths;
            else if (part == Part::timeSamples)
                property.hasTimeSamples = true;
            else
                property.defaultValue = std::move(v);
        }
        property.metadata = metadata(depth);
        // A second line about the same property ("float x.connect = ..." after "float x = 1") adds to the first.
        for (LayerProperty& existing : p.properties) {
            if (existing.name != property.name) continue;
            if (property.defaultValue) existing.defaultValue = property.defaultValue;
            if (!property.targets.empty()) existing.targets = property.targets;
            existing.hasTimeSamples = existing.hasTimeSamples || property.hasTimeSamples;
            for (auto& [key, v] : property.metadata)
                existing.metadata[key] = v;
            return;
        }
        p.properties.push_back(std::move(property));
    }

    Lexer lexer_;
    Token token_;
};

} // namespace

ReadLayer parseUsdaText(std::string_view text, const std::filesystem::path& file) {
    return Parser(text, file).layer();
}

} // namespace platform::scene::detail::usd
