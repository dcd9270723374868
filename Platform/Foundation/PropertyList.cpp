/*
 * Reads and writes property lists as XML. fromXML() lets pugixml build the tree, checks that a
 * plist root holds one value, and read() then descends through it with readDictionary(); a part
 * that does not fit makes the whole result none, so no partial list is returned. xmlText() goes
 * the other way through write(), which throws std::invalid_argument for text or dates that XML
 * property lists cannot carry. Texts pass through escaped(), which checks their UTF-8 on the way.
 */
#include "Platform/Foundation/PropertyList.h"

#include <cctype>
#include <limits>
#include <pugixml.hpp>
#include <stdexcept>

#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/NumberText.h"

namespace platform::foundation {

namespace {

constexpr const char* xmlHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

bool isBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// "YYYY-MM-DDTHH:MM:SSZ", the one form dates take in XML property lists.
bool isDateText(std::string_view text) {
    // A 'd' stands for a digit and other characters for themselves, so "2024-01-31T08:05:00Z" (20
    // characters) fits. Only the shape is compared, not the range of the month or hour.
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
    return true;
}

// The text of an element that holds only text; none when it holds anything else.
std::optional<std::string> textOf(const pugi::xml_node& element) {
    std::string text;
    for (const pugi::xml_node& child : element.children()) {
        // A nested element ends the reading. An element without children gives an empty text, not
        // none, so an empty string or key is valid.
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) return std::nullopt;
        text += child.value();
    }
    return text;
}

// The element children of a container; none when it also holds text that is not blank.
std::optional<std::vector<pugi::xml_node>> elementsOf(const pugi::xml_node& element) {
    std::vector<pugi::xml_node> elements;
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() == pugi::node_element)
            elements.push_back(child);
        else if ((child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) || !isBlank(child.value()))
            return std::nullopt;
    }
    return elements;
}

// Declared ahead because read() and readDictionary() call each other.
std::optional<PropertyList> read(const pugi::xml_node& element, int depth);

std::optional<PropertyList> readDictionary(const pugi::xml_node& element, int depth) {
    const auto elements = elementsOf(element);
    // Children come in pairs, a key and then its value, so an odd number cannot be a dictionary;
    // no children give an empty one.
    if (!elements || elements->size() % 2 != 0) return std::nullopt;
    PropertyList::Dictionary dictionary;
    for (std::size_t i = 0; i < elements->size(); i += 2) {
        const auto key = std::string_view((*elements)[i].name()) == "key" ? textOf((*elements)[i]) : std::nullopt;
        auto value = key ? read((*elements)[i + 1], depth + 1) : std::nullopt;
        if (!value) return std::nullopt;
        // When a key occurs twice, the later value replaces the earlier one.
        dictionary.insert_or_assign(*key, std::move(*value));
    }
    return PropertyList(std::move(dictionary));
}

std::optional<PropertyList> read(const pugi::xml_node& element, int depth) {
    // Deeper nesting than any sound list has is refused rather than followed down the stack.
    constexpr int maximumDepth = 512;
    // The value inside plist has depth 0 and each container adds 1, so a value at depth 512 is
    // still read and one at 513 makes the whole list none.
    if (depth > maximumDepth) return std::nullopt;
    const std::string_view name = element.name();
    if (name == "dict") return readDictionary(element, depth);
    if (name == "array") {
        const auto elements = elementsOf(element);
        if (!elements) return std::nullopt;
        PropertyList::Array array;
        for (const pugi::xml_node& child : *elements) {
            auto value = read(child, depth + 1);
            if (!value) return std::nullopt;
            array.push_back(std::move(*value));
        }
        return PropertyList(std::move(array));
    }
    if (name == "true" || name == "false") {
        // Even a blank between the tags counts as a child here, because the parser keeps white
        // space that is an element's only content.
        if (element.first_child()) return std::nullopt;
        return PropertyList(name == "true");
    }
    const auto text = textOf(element);
    if (!text) return std::nullopt;
    if (name == "string") return PropertyList(*text);
    if (name == "integer") {
        if (const auto number = parseInteger(*text)) return PropertyList(static_cast<std::int64_t>(*number));
        return std::nullopt;
    }
    if (name == "real") {
        // With the default range rule "1e999" is no number and the list is refused, while "nan"
        // and "+infinity", as realText() writes them, are read.
        if (const auto number = parseDouble(*text)) return PropertyList(*number);
        return std::nullopt;
    }
    if (name == "date") {
        if (isDateText(*text)) return PropertyList(PropertyList::Date{*text});
        return std::nullopt;
    }
    if (name == "data") {
        // Base64 in a list may be broken into indented lines, so blanks are dropped before
        // decoding. Text that does not decode falls through to the none below, as an unknown
        // element name does.
        std::string packed;
        for (char c : *text)
            if (!isBlank(std::string_view(&c, 1))) packed += c;
        if (auto bytes = base64Decoded(packed)) return PropertyList(std::move(*bytes));
    }
    return std::nullopt;
}

// The next code point of UTF-8 text, advancing at; none for a byte sequence that is not UTF-8.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The top bits of the first byte give the length: 0x41 is 1, 0xC3 is 2, 0xE2 is 3, 0xF0 is 4.
    // A continuation byte such as 0x80 cannot begin a character and gives 0. The caller must pass
    // at below text.size().
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
    // The shift leaves the payload bits of the first byte: 0x1F, 0x0F or 0x07 for lengths 2 to 4.
    // For E2 82 AC the point grows from 0x2 to 0x82 to 0x20AC.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        point = (point << 6) | (next & 0x3F);
    }
    // Indexed by length, the least value that needs that many bytes. C0 80 would give 0, below
    // 0x80, and is refused as overlong; ED A0 80 gives the surrogate 0xD800 and is refused too.
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
    // Moved only on success, so after a failure at still points to the bad sequence.
    at += static_cast<std::size_t>(length);
    return point;
}

// The text escaped for XML character data; throws for what XML cannot hold.
std::string escaped(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const auto point = nextCodePoint(text, at);
        if (!point) throw std::invalid_argument("A property list text is not UTF-8.");
        // Leaves out the control characters other than tab, line feed and carriage return, and
        // also U+FFFE and U+FFFF. The upper limit needs no test, as nextCodePoint() has refused
        // values above 0x10FFFF.
        const bool allowed = *point == 0x9 || *point == 0xA || *point == 0xD || (*point >= 0x20 && *point <= 0xD7FF) ||
                             (*point >= 0xE000 && *point <= 0xFFFD) || *point >= 0x10000;
        if (!allowed) throw std::invalid_argument("A property list text holds a character XML cannot hold.");
        switch (*point) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        // XML does not allow "]]>" in character data, so this one is escaped as well.
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += "&#13;";
            break; // a reader would turn a bare one into a line feed
        default:
            // Copies the original bytes from start up to the advanced at, so the character need
            // not be encoded again.
            out.append(text.substr(start, at - start));
        }
    }
    return out;
}

std::string realText(double value) {
    // NaN is the only value that differs from itself. It and the infinities are written as words
    // that parseDouble() accepts.
    if (value != value) return "nan";
    if (value == std::numeric_limits<double>::infinity()) return "+infinity";
    if (value == -std::numeric_limits<double>::infinity()) return "-infinity";
    return textFromDouble(value);
}

void write(const PropertyList& value, int depth, std::string& out) {
    const std::string indent(static_cast<std::size_t>(depth), '\t');
    // Puts the text in as it is, so the caller must have escaped it; numbers, checked dates and
    // Base64 hold nothing to escape.
    auto leaf = [&](const char* tag, const std::string& text) {
        out += indent + "<" + tag + ">" + text + "</" + tag + ">\n";
    };
    if (const auto* dictionary = value.get<PropertyList::Dictionary>()) {
        // The short form reads back as an empty dictionary, since elementsOf() finds no children
        // in it.
        if (dictionary->empty()) {
            out += indent + "<dict/>\n";
            return;
        }
        out += indent + "<dict>\n";
        for (const auto& [key, item] : *dictionary) {
            out += indent + "\t<key>" + escaped(key) + "</key>\n";
            write(item, depth + 1, out);
        }
        out += indent + "</dict>\n";
    } else if (const auto* array = value.get<PropertyList::Array>()) {
        if (array->empty()) {
            out += indent + "<array/>\n";
            return;
        }
        out += indent + "<array>\n";
        for (const PropertyList& item : *array)
            write(item, depth + 1, out);
        out += indent + "</array>\n";
    } else if (const auto* text = value.get<std::string>()) {
        leaf("string", escaped(*text));
    } else if (const auto* integer = value.get<std::int64_t>()) {
        leaf("integer", std::to_string(*integer));
    } else if (const auto* real = value.get<double>()) {
        leaf("real", realText(*real));
    } else if (const auto* flag = value.get<bool>()) {
        out += indent + (*flag ? "<true/>\n" : "<false/>\n");
    } else if (const auto* date = value.get<PropertyList::Date>()) {
        // Refused here because read() would not accept it, and one bad date would make the whole
        // written list unreadable.
        if (!isDateText(date->text)) throw std::invalid_argument("A property list date is no date: " + date->text);
        leaf("date", date->text);
    } else if (const auto* data = value.get<PropertyList::Data>()) {
        leaf("data", base64Encoded(*data));
    }
}

} // namespace

std::optional<PropertyList> PropertyList::fromXML(std::string_view text) {
    pugi::xml_document document;
    // By default pugixml drops text nodes that are only white space. The extra flag keeps one that
    // is an element's sole content, so a string of two spaces stays two spaces instead of becoming
    // empty.
    const auto parsed = document.load_buffer(text.data(), text.size(),
                                             pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!parsed) return std::nullopt;
    const pugi::xml_node root = document.document_element();
    if (std::string_view(root.name()) != "plist") return std::nullopt;
    const auto elements = elementsOf(root);
    // A plist without a value, or with two, is refused rather than read in part.
    if (!elements || elements->size() != 1) return std::nullopt;
    return read(elements->front(), 0);
}

std::string PropertyList::xmlText() const {
    std::string out = xmlHeader;
    // A throw from here leaves the caller with no text at all, as the partly filled out is local.
    write(*this, 0, out);
    out += "</plist>\n";
    return out;
}

} // namespace platform::foundation
