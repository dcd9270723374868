/*
 * Refuses PLY and FBX bytes whose declared counts could not fit in the data that is there. Both
 * entry points look at the leading bytes first to see which format they hold. For PLY the header
 * is parsed into elements with a least size per instance, and the sum is held against the body.
 * For binary FBX a walker follows the record headers and measures the property lists on the way;
 * text FBX is only scanned for array counts. Nothing is decoded or changed: a check either returns
 * or throws through fail().
 */
#include "Platform/Scene/Importer/ClaimChecks.h"

#include <charconv>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Scene/Files/SceneFileError.h"

namespace platform::scene::detail {

namespace {

// Never returns, so callers go on below a failed check without a return of their own.
[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason) {
    throw SceneFileError(SceneFileError::Code::malformed, file, reason);
}

// Bytes of one value of a PLY scalar type; 0 for a name PLY does not define (Assimp then refuses the file).
std::uint64_t plySize(std::string_view type) {
    if (type == "char" || type == "uchar" || type == "int8" || type == "uint8") return 1;
    if (type == "short" || type == "ushort" || type == "int16" || type == "uint16") return 2;
    if (type == "int" || type == "uint" || type == "float" || type == "int32" || type == "uint32" || type == "float32")
        return 4;
    if (type == "double" || type == "float64") return 8;
    return 0;
}

// Reads plain decimal digits that must fill the whole text: "12" gives 12, while "", "-5", "12x"
// and a number beyond 64 bits set ok to false. The value means nothing unless ok is true.
std::uint64_t readNumber(std::string_view text, bool& ok) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    ok = error == std::errc() && end == text.data() + text.size();
    return value;
}

// Largest growth of deflate data: about 1032 to 1, plus the stream's own few bytes.
constexpr std::uint64_t kDeflateRatio = 1032;

// Goes through the records of a binary FBX file in file order, holding each one to its parent's
// bounds before reading on. It keeps a view of the bytes and a reference to the path, so both must
// outlive it.
class FBXWalker {
public:
    FBXWalker(std::span<const std::uint8_t> bytes, const std::filesystem::path& file) : bytes_(bytes), file_(file) {}

    // Needs at least 27 bytes, which checkFBXClaims makes sure of: the version sits at bytes 23 to
    // 26 and the first record starts at 27. The open lists are kept in a vector, so deep nesting
    // costs heap and not call stack.
    void walk() {
        std::uint32_t version;
        std::memcpy(&version, bytes_.data() + 23, 4);
        wide_ = version >= 7500;
        // Three numbers and one byte for the name's length: 3 * 8 + 1 = 25 from version 7500 on, 3
        // * 4 + 1 = 13 before.
        const std::uint64_t headerSize = wide_ ? 25 : 13;
        // The ends of the record lists being walked: the file, then each record whose nested records are open.
        std::vector<std::uint64_t> ends{bytes_.size()};
        std::uint64_t at = 27;
        while (!ends.empty()) {
            const std::uint64_t limit = ends.back();
            const bool top = ends.size() == 1;
            // at never passes limit, so the subtraction cannot wrap. A nested list that runs right
            // up to its parent's end without a null record also lands here, with 0 bytes left, and
            // is refused.
            if (limit - at < headerSize) {
                if (top) return; // what follows the last top-level record is the file's footer
                fail(file_, "an FBX record list ends inside a record header at byte " + std::to_string(at));
            }
            // The record's end is an offset from the start of the file, not a length, which is why
            // it is compared with at and limit directly.
            const std::uint64_t end = field(at), properties = field(at + (wide_ ? 8 : 4)),
                                listLength = field(at + (wide_ ? 16 : 8));
            const std::uint64_t nameLength = bytes_[at + headerSize - 1];
            if (end == 0 && properties == 0 && listLength == 0 && nameLength == 0) {
                if (top) return;
                ends.pop_back();
                at = limit; // the null record closes its parent's nested list
                continue;
            }
            const std::uint64_t body = at + headerSize + nameLength;
            // Comparing listLength with what is left, rather than adding it to body first, keeps a
            // huge 64-bit length from wrapping round. As body lies past the header and may not
            // exceed end, each accepted record moves at forward, so the walk ends.
            if (end <= at || end > limit || body > end || listLength > end - body)
                fail(file_, "the FBX record at byte " + std::to_string(at) + " does not fit inside its parent");
            checkProperties(body, body + listLength, properties);
            at = body + listLength;
            if (at < end) {
                ends.push_back(end); // nested records fill the rest of the record
            }
        }
    }

private:
    std::uint64_t field(std::uint64_t at) const {
        if (wide_) {
            std::uint64_t v;
            std::memcpy(&v, bytes_.data() + at, 8);
            return v;
        }
        std::uint32_t v;
        std::memcpy(&v, bytes_.data() + at, 4);
        return v;
    }
    // Callers pass an at no greater than end, or the subtraction would wrap. The copy through
    // memcpy is needed because properties start at odd offsets.
    std::uint32_t word(std::uint64_t at, std::uint64_t end) const {
        if (end - at < 4) fail(file_, "an FBX property at byte " + std::to_string(at) + " runs past its record");
        std::uint32_t v;
        std::memcpy(&v, bytes_.data() + at, 4);
        return v;
    }

    void checkProperties(std::uint64_t at, std::uint64_t end, std::uint64_t count) const {
        for (std::uint64_t p = 0; p < count; ++p) {
            // Each property takes at least its type byte, so a count in the billions stops here at
            // the end of the list instead of keeping the loop running.
            if (at >= end) fail(file_, "an FBX record lists more properties than it holds");
            const char type = static_cast<char>(bytes_[at++]);
            std::uint64_t size = 0;
            switch (type) {
            case 'C':
                size = 1;
                break;
            case 'Y':
                size = 2;
                break;
            case 'I':
            case 'F':
                size = 4;
                break;
            case 'D':
            case 'L':
                size = 8;
                break;
            case 'S':
            case 'R':
                // Strings and raw data carry their own length in four bytes, which count towards
                // the size. The sum is made in 64 bits, so a length near the 32-bit limit does not
                // wrap.
                size = 4 + std::uint64_t(word(at, end));
                break;
            case 'b':
            case 'c':
            case 'i':
            case 'f':
            case 'l':
            case 'd': {
                // "b" and "c" are both arrays of bytes (flags), which exporters write under either code.
                const std::uint64_t element = type == 'b' || type == 'c' ? 1 : (type == 'i' || type == 'f') ? 4 : 8;
                // The three words are read in turn, and each read proves that the next one starts
                // inside the record.
                const std::uint64_t length = word(at, end), encoding = word(at + 4, end), stored = word(at + 8, end);
                const std::uint64_t full = length * element;
                // With 100 stored bytes a compressed array may claim up to 100 * 1032 + 64 =
                // 103264 bytes, which is 12908 doubles; one more is refused. Lengths are 32-bit
                // values widened to 64 bits, so neither product can overflow.
                if ((encoding == 0 && full != stored) || (encoding == 1 && full > stored * kDeflateRatio + 64) ||
                    encoding > 1)
                    fail(file_, "an FBX array at byte " + std::to_string(at - 1) + " claims " + std::to_string(full) +
                                    " bytes from " + std::to_string(stored) + " stored ones");
                size = 12 + stored;
                break;
            }
            default:
                fail(file_, "an FBX property at byte " + std::to_string(at - 1) + " has the unknown type code " +
                                std::to_string(int(type)));
            }
            // Also covers the stored bytes of an array, whose claim was compared with the stored
            // length but not yet with the record.
            if (size > end - at)
                fail(file_, "an FBX property at byte " + std::to_string(at - 1) + " runs past its record");
            at += size;
        }
    }

    std::span<const std::uint8_t> bytes_;
    const std::filesystem::path& file_;
    bool wide_ = false;
};

} // namespace

// Works from the header text alone and never reads the body's values, so it gives a lower bound: a
// file that passes can still turn out too short when its lists are read.
void checkPLYClaims(std::span<const std::uint8_t> bytes, const std::filesystem::path& file) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text.starts_with("ply")) return;
    const std::size_t headerEnd = text.find("end_header");
    if (headerEnd == std::string_view::npos) return; // Assimp refuses a header without end
    const std::size_t lineEnd = text.find('\n', headerEnd);
    // The body starts after the line break that ends the end_header line. Without one it counts as
    // empty, and an element with a count above 0 is refused.
    const std::uint64_t body = lineEnd == std::string_view::npos ? 0 : bytes.size() - (lineEnd + 1);

    bool binary = false;
    struct Element {
        std::string name;
        std::uint64_t count = 0;
        std::uint64_t minimum = 0; // bytes one instance needs at least
    };
    std::vector<Element> elements;
    std::istringstream header{std::string(text.substr(0, headerEnd))};
    std::string line;
    while (std::getline(header, line)) {
        // Splitting at white space also drops the carriage return that files with CRLF line ends
        // leave on each line.
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "format") {
            std::string kind;
            words >> kind;
            binary = kind.starts_with("binary");
        } else if (keyword == "element") {
            Element element;
            std::string count;
            words >> element.name >> count;
            bool ok = false;
            element.count = readNumber(count, ok);
            if (!ok) return; // Assimp refuses it
            elements.push_back(element);
        } else if (keyword == "property" && !elements.empty()) {
            std::string type;
            words >> type;
            if (type == "list") words >> type; // the count's type: a list needs at least its count
            // A binary type of unknown size still counts as one byte. In text a value takes a
            // digit and a separator, so three properties need 6 bytes per instance.
            elements.back().minimum += binary ? std::max<std::uint64_t>(plySize(type), 1) : 2;
        }
    }
    std::uint64_t needed = 0;
    for (const Element& element : elements) {
        const std::uint64_t each = element.minimum;
        // Limits the count before it is multiplied, so that count * each is at most body + 1 and
        // the sum cannot overflow. The one extra byte is for the missing last separator: "1 2 3\n4
        // 5 6" has 11 bytes, and (11 + 1) / 6 allows its 2 instances but not 3. An element without
        // properties has each 0 and is held only to the body's length.
        if (element.count > body || (each > 0 && element.count > (body + 1) / each) || needed > body)
            fail(file, "the PLY element \"" + element.name + "\" claims " + std::to_string(element.count) +
                           " instances, more than the " + std::to_string(body) + " bytes after the header hold");
        needed += element.count * each;
    }
    // The last text value needs no separator after it.
    if (needed > body + (binary ? 0 : 1))
        fail(file, "the PLY elements need " + std::to_string(needed) + " bytes, more than the " + std::to_string(body) +
                       " after the header");
}

void checkFBXClaims(std::span<const std::uint8_t> bytes, const std::filesystem::path& file) {
    // The length is given because the marker ends in a zero byte, at which a view made from the
    // bare literal would stop.
    constexpr std::string_view kBinary("Kaydara FBX Binary  \0", 21);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with(kBinary)) {
        if (bytes.size() < 27) fail(file, "the FBX file ends inside its header");
        FBXWalker(bytes, file).walk();
        return;
    }
    // Text FBX: "*N" opens an array of N values, and every value takes at least a character.
    for (std::size_t at = text.find('*'); at != std::string_view::npos; at = text.find('*', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        // A star without digits after it is no array count, as in a comment or a name.
        if (end == at + 1) continue;
        bool ok = false;
        const std::uint64_t count = readNumber(text.substr(at + 1, end - at - 1), ok);
        if (!ok || count > text.size() - end)
            fail(file, "an FBX array at byte " + std::to_string(at) + " claims " +
                           std::string(text.substr(at + 1, std::min<std::size_t>(end - at - 1, 20))) +
                           " values, more than the rest of the file holds");
    }
}

} // namespace platform::scene::detail
