/*
 * Decodes a binary USD crate held in memory into a ReadLayer, and throws SceneFileError where the
 * bytes do not fit the format. The steps of Reader run in a fixed order because they build on one
 * another's tables: the table of contents locates the sections, strings and fields index the
 * tokens, paths are spelled from tokens, and records join a path to a run of fields. Values are
 * decoded last, when layer() walks the records from the pseudo-root down and follows the fields'
 * 64-bit references into the file. Cursor windows check reads against their end, and decoding
 * draws on one shared budget that limits how far a small file can expand.
 */
#include "Platform/Scene/Files/USD/USDCrateReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <lz4.h>
#include <set>
#include <unordered_map>

#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/USD/USDCrateFormat.h"

namespace platform::scene::detail::usd {

namespace {

// The crate's version, from three bytes of the bootstrap. atLeast leaves the major number out,
// which holds because bootstrap() accepts major 0 only: for 0.8.0, atLeast(7, 0) and atLeast(8, 0)
// are true and atLeast(8, 1) is false.
struct Version {
    int major = 0, minor = 0, patch = 0;
    bool atLeast(int mi, int pa) const { return minor > mi || (minor == mi && patch >= pa); }
};

// A 16-bit half float, widened exactly. 0x3C00 has exponent 15 and mantissa 0, so it gives 1024 *
// 2^(15 - 25) = 1; the largest finite one, 0x7BFF, gives 2047 * 2^5 = 65504.
double halfToDouble(std::uint16_t h) {
    const int sign = h >> 15, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    double v;
    // Exponent 0 holds zero and the subnormal numbers, which have no implied leading bit, so the
    // mantissa counts steps of 2^-24 without the 1024 added below.
    if (exponent == 0)
        v = std::ldexp(mantissa, -24);
    else if (exponent == 31)
        v = mantissa ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else
        v = std::ldexp(mantissa + 1024, exponent - 25);
    // The sign goes on last by negation, so that 0x8000 becomes negative zero and 0xFC00 negative
    // infinity.
    return sign ? -v : v;
}

// One reading of one crate. The tables filled by the section methods do not change once layer()
// starts, so the references that token(), string() and path() hand out stay valid while values are
// decoded. An object serves a single read(), since the tables, the budget and filled_ are not
// reset.
class Reader {
public:
    // The budget is 32 times the file's size but at least 64 MiB, so files under 2 MiB share the
    // minimum: 1 MiB may decode to 64 MiB, 10 MiB to 320 MiB. The floor leaves room for small
    // files that compress very well.
    Reader(std::span<const std::uint8_t> bytes, const std::filesystem::path& file)
        : bytes_(bytes), file_(file),
          budget_(std::max<std::uint64_t>(std::uint64_t(64) << 20, std::uint64_t(bytes.size()) * 32)) {}

    // The order is a precondition of the steps: strings() and fields() look up tokens, paths()
    // needs tokens for its elements, and records() checks its indexes against the paths, fields
    // and field sets already read.
    ReadLayer read() {
        bootstrap();
        tokens();
        strings();
        fields();
        fieldSets();
        paths();
        records();
        return layer();
    }

private:
    // ---- bytes ----------------------------------------------------------------------------------------------------

    [[noreturn]] void fail(const std::string& reason) const {
        // The one way out for damaged input. It is marked noreturn, so callers may use what they
        // just checked without a further branch, as section() does with its iterator.
        throw SceneFileError(SceneFileError::Code::malformed, file_, reason);
    }

    // A window of the file that reads forward; every read is checked against its end.
    class Cursor {
    public:
        // Establishes at_ <= end_ <= the file's size. The other methods rely on it: end_ - at_ is
        // the number of bytes left and cannot wrap around below zero.
        Cursor(const Reader& reader, std::uint64_t at, std::uint64_t end) : reader_(reader), at_(at), end_(end) {
            if (end > reader.bytes_.size() || at > end) reader.fail("a section or value lies outside the file");
        }
        // Copies the bytes out instead of casting the pointer, because values may lie at offsets
        // that are not aligned for T. The position moves only after the check has passed.
        template <typename T> T read() {
            if (end_ - at_ < sizeof(T)) reader_.fail("a value runs past the end of its section");
            T v;
            std::memcpy(&v, reader_.bytes_.data() + at_, sizeof(T));
            at_ += sizeof(T);
            return v;
        }
        // Returns a view into the file's bytes, not a copy, and steps over it. The comparison is
        // against the bytes left, because at_ + n could overflow for a huge n.
        std::span<const std::uint8_t> take(std::uint64_t n) {
            if (end_ - at_ < n) reader_.fail("a block claims more bytes than its section holds");
            const auto out = reader_.bytes_.subspan(std::size_t(at_), std::size_t(n));
            at_ += n;
            return out;
        }
        // A count of items of at least itemSize bytes each that must still fit.
        std::uint64_t count(std::uint64_t n, std::uint64_t itemSize) {
            // Divides instead of multiplying, so a count near 2^64 cannot wrap into a small
            // product. It consumes nothing: with 100 bytes left and items of 8 bytes, a count of
            // 12 passes and 13 fails. An itemSize of 0 switches the check off.
            if (itemSize && n > (end_ - at_) / itemSize) reader_.fail("a count claims more items than the file holds");
            return n;
        }
        std::uint64_t position() const { return at_; }
        std::uint64_t end() const { return end_; }

    private:
        const Reader& reader_;
        std::uint64_t at_;
        std::uint64_t end_;
    };

    // Decoding spends from one budget, so that no arrangement of shared values decodes to more than a bounded
    // multiple of the file.
    void spend(std::uint64_t bytes) {
        // Testing before subtracting keeps the unsigned budget from wrapping. What is spent is not
        // given back, even when the decoded buffer is temporary.
        if (bytes > budget_) fail("the file decodes to far more data than it holds");
        budget_ -= bytes;
    }
    // The same for count items, with the limit divided by the item size so that the product below
    // cannot overflow. Callers whose count is not yet bounded by the file's size need this form.
    void spend(std::uint64_t count, std::uint64_t itemSize) {
        if (itemSize && count > budget_ / itemSize) fail("the file decodes to far more data than it holds");
        budget_ -= count * itemSize;
    }

    // The crate's compressed block: a chunk count (0: one LZ4 block follows), else each chunk's size and data.
    std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> compressed, std::uint64_t maximumSize) {
        if (compressed.empty()) fail("an empty compressed block");
        // Refuses an impossible size before anything is allocated. A block of 100 bytes may claim
        // up to (100 + 16) * 255 = 29580 bytes; the 16 extra bytes give some slack to very small
        // blocks.
        if (maximumSize > (compressed.size() + 16) * lz4MaximumRatio)
            fail("a compressed block claims more than LZ4 can hold in it");
        // Paid before the buffer is allocated, and for the claimed maximum rather than for what
        // the block turns out to hold.
        spend(maximumSize);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(maximumSize));
        std::size_t produced = 0;
        auto block = [&](std::span<const std::uint8_t> data) {
            if (data.size() > std::size_t(LZ4_MAX_INPUT_SIZE)) fail("an LZ4 block is too large");
            // The library takes sizes as int, so the room offered is cut to its largest block
            // size. The space left in out shrinks with the chunks already produced, and a chunk
            // that needs more makes the call return a negative number.
            const std::size_t room = std::min<std::size_t>(out.size() - produced, std::size_t(LZ4_MAX_INPUT_SIZE));
            const int n =
                LZ4_decompress_safe(reinterpret_cast<const char*>(data.data()),
                                    reinterpret_cast<char*>(out.data() + produced), int(data.size()), int(room));
            if (n < 0) fail("an LZ4 block is damaged or holds more than it claims");
            produced += std::size_t(n);
        };
        const std::uint8_t chunks = compressed[0];
        if (chunks == singleBlock) {
            block(compressed.subspan(1));
        } else {
            // From here on at <= compressed.size() holds: it starts at 1 in a block that is not
            // empty and moves only past bytes just checked. The subtractions in the loop therefore
            // do not wrap.
            std::size_t at = 1;
            for (int c = 0; c < chunks; ++c) {
                std::int32_t size;
                if (compressed.size() - at < 4) fail("an LZ4 chunk header runs past its block");
                std::memcpy(&size, compressed.data() + at, 4);
                at += 4;
                if (size < 0 || compressed.size() - at < std::size_t(size)) fail("an LZ4 chunk runs past its block");
                block(compressed.subspan(at, std::size_t(size)));
                at += std::size_t(size);
            }
        }
        // maximumSize is only an upper bound, so the result is cut to the bytes produced. tokens()
        // and fields() know the exact size and compare it themselves; decodeIntegers() finds a
        // shortage as it reads.
        out.resize(produced);
        return out;
    }

    // The integer coding (USDCrateFormat.h), of integers of T's width.
    template <typename T> std::vector<T> decodeIntegers(const std::vector<std::uint8_t>& data, std::uint64_t count) {
        std::vector<T> out;
        if (count == 0) return out;
        const std::size_t codes = usd::codesSize(count);
        // The common difference and all the codes must be present, which lets the loop read codes
        // without a check of its own. Only the differences behind them vary in length and are
        // checked one by one.
        if (data.size() < sizeof(T) + codes) fail("coded integers are shorter than their count");
        using Signed = std::make_signed_t<T>;
        Signed common;
        std::memcpy(&common, data.data(), sizeof(T));
        // Position of the next explicit difference; these start right behind the codes. It never
        // passes data.size(), since the width is tested before it is added.
        std::size_t values = sizeof(T) + codes;
        Signed previous = 0;
        out.reserve(std::size_t(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            // Four codes share a byte, the first integer in the lowest two bits: integer 5 has its
            // code in bits 2 and 3 of the second code byte.
            const int code = (data[sizeof(T) + std::size_t(i / 4)] >> (integerCodeBits * (i % 4))) & 3;
            Signed delta = common;
            const std::size_t width = codedWidth(code, sizeof(T));
            if (data.size() - values < width) fail("coded integers are shorter than their codes");
            // The narrow differences are signed and must be sign-extended: the byte 0xFF is a step
            // of -1, not of 255. A width of 0 passes through all four tests and leaves the common
            // difference in place.
            if (width == 1) delta = static_cast<std::int8_t>(data[values]);
            if (width == 2) {
                std::int16_t d;
                std::memcpy(&d, data.data() + values, 2);
                delta = d;
            }
            if (width == 4) {
                std::int32_t d;
                std::memcpy(&d, data.data() + values, 4);
                delta = d;
            }
            if (width == 8) {
                std::int64_t d;
                std::memcpy(&d, data.data() + values, 8);
                delta = Signed(d);
            }
            values += width;
            // Added as unsigned numbers, where wrapping is defined; a signed sum could overflow.
            // Unsigned lists depend on the wrap: after 3, a difference of -4 gives -1, which is
            // returned as 4294967295, the mark that ends a field set.
            previous = Signed(std::make_unsigned_t<Signed>(previous) + std::make_unsigned_t<Signed>(delta));
            out.push_back(T(previous));
        }
        return out;
    }

    // Reads one integer list of a section or array: its compressed size in 64 bits, then the
    // block. The count comes from the caller, since the lists that belong together share one count
    // stored ahead of them.
    template <typename T> std::vector<T> compressedIntegers(Cursor& in, std::uint64_t count) {
        const auto size = in.read<std::uint64_t>();
        const auto compressed = in.take(size);
        // Tested only after the block has been taken, so that an empty list still leaves the
        // cursor at whatever follows it.
        if (count == 0) return {};
        // Each integer takes at least two bits of codes.
        if (count / 4 > (compressed.size() + 16) * lz4MaximumRatio)
            fail("an integer list claims more entries than its bytes can hold");
        // This pays for the decoded list; decompress() pays separately for the coded bytes it is
        // decoded from.
        spend(count, sizeof(T));
        // The coded size if all differences had full width: 1000 integers of 32 bits need at most
        // 4 + 250 + 4000 = 4254 bytes. The count was bounded above, so the sum does not overflow.
        const std::uint64_t largest = sizeof(T) + codesSize(count) + count * sizeof(T);
        // Long regular lists compress far better than that worst case assumes, and decompress()
        // would refuse the larger bound. For 100000 integers in 200 bytes the worst case is 425004
        // bytes, but the limit is 216 * 255 = 55080, which still has room for the 25004 bytes of a
        // list with only common differences.
        const std::uint64_t bound = std::min<std::uint64_t>(largest, (compressed.size() + 16) * lz4MaximumRatio);
        return decodeIntegers<T>(decompress(compressed, bound), count);
    }

    // ---- sections -------------------------------------------------------------------------------------------------

    void bootstrap() {
        // The length test must come first among the uses of the header: the version bytes below
        // are taken straight from the span, without a Cursor.
        if (!isCrate(bytes_) || bytes_.size() < bootstrapSize) fail("the file is not a USD crate");
        version_ = {bytes_[versionOffset], bytes_[versionOffset + 1], bytes_[versionOffset + 2]};
        if (version_.major != 0 || version_.minor < oldestMinorVersion || version_.minor > newestMinorVersion)
            throw SceneFileError(SceneFileError::Code::unsupportedVersion, file_,
                                 "crate version " + std::to_string(version_.major) + "." +
                                     std::to_string(version_.minor) + "." + std::to_string(version_.patch) +
                                     " is not one this program reads (0.4.0 to 0.10.0)");
        // A window of just the 8 bytes that hold the offset of the table of contents.
        Cursor header(*this, tocOffsetOffset, bootstrapSize);
        const auto tocOffset = header.read<std::uint64_t>();
        if (tocOffset < bootstrapSize || tocOffset >= bytes_.size())
            fail("the table of contents lies outside the file");
        Cursor toc(*this, tocOffset, bytes_.size());
        const auto count = toc.count(toc.read<std::uint64_t>(), tocEntrySize);
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto name = toc.take(sectionNameSize);
            const auto start = toc.read<std::uint64_t>();
            const auto size = toc.read<std::uint64_t>();
            // Compares the size with what is left behind start, so that start + size, stored below
            // as the section's end, cannot overflow.
            if (start < bootstrapSize || start > bytes_.size() || size > bytes_.size() - start)
                fail("a section lies outside the file");
            // The name ends at its first NUL, or fills all 16 bytes if there is none.
            const auto end = std::find(name.begin(), name.end(), std::uint8_t(0));
            // Stored as start and end rather than start and size, as Cursor takes them. Should a
            // name occur twice, the later entry replaces the earlier one; sections of other names
            // are kept but not looked up.
            sections_[std::string(name.begin(), end)] = {start, start + size};
        }
    }

    // Gives a fresh window on a section, limited to the section's own end, so that its counts and
    // blocks cannot reach into the next one.
    Cursor section(const char* name) {
        const auto found = sections_.find(name);
        if (found == sections_.end()) fail(std::string("the crate has no ") + name + " section");
        return Cursor(*this, found->second.first, found->second.second);
    }

    void tokens() {
        Cursor in = section(tokensSection);
        const auto count = in.read<std::uint64_t>();
        const auto size = in.read<std::uint64_t>();
        const auto compressedSize = in.read<std::uint64_t>();
        // A token takes at least its terminating NUL, so there cannot be more tokens than bytes of
        // text.
        if (count > size) fail("the token table claims more tokens than its text holds");
        // A token costs its string as well as its text: 60 million empty ones are only 60 MB of text.
        spend(count, sizeof(std::string));
        const auto text = decompress(in.take(compressedSize), size);
        if (text.size() != size) fail("the token table's text is shorter than it claims");
        tokens_.reserve(std::size_t(count));
        std::size_t start = 0;
        // A token is complete only at its NUL: the text "a\0\0b\0" gives "a", an empty token and
        // "b". Text behind the last NUL makes no token, and the loop stops once count tokens are
        // found.
        for (std::size_t i = 0; i < text.size() && tokens_.size() < count; ++i) {
            if (text[i] != 0) continue;
            tokens_.emplace_back(reinterpret_cast<const char*>(text.data() + start), i - start);
            start = i + 1;
        }
        if (tokens_.size() != count) fail("the token table holds fewer tokens than it claims");
    }

    void strings() {
        Cursor in = section(stringsSection);
        const auto count = in.count(in.read<std::uint64_t>(), 4);
        for (std::uint64_t i = 0; i < count; ++i) {
            // A string is stored as the index of a token, so the string table is a second level of
            // indexing: fields and values that hold strings give a position in this table, not in
            // the tokens.
            const std::string& text = token(in.read<std::uint32_t>());
            spend(sizeof(std::string) + text.size()); // a copy of the token, which may be long
            strings_.push_back(text);
        }
    }

    void fields() {
        Cursor in = section(fieldsSection);
        const auto count = in.read<std::uint64_t>();
        // Read before count * 8 is formed below: compressedIntegers() bounds the count by the
        // bytes present, so the product no longer overflows.
        const auto names = compressedIntegers<std::uint32_t>(in, count);
        const auto repsSize = in.read<std::uint64_t>();
        const auto reps = decompress(in.take(repsSize), count * 8);
        if (reps.size() != count * 8) fail("the field table holds fewer values than it claims");
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t rep;
            std::memcpy(&rep, reps.data() + i * 8, 8);
            const std::string& name = token(names[i]);
            // The name is copied into the field, and many fields may name the same long token, so
            // its length is paid for again each time.
            spend(sizeof(Field) + name.size());
            fields_.push_back({name, rep});
        }
    }

    void fieldSets() {
        Cursor in = section(fieldSetsSection);
        const auto count = in.read<std::uint64_t>();
        // One flat list for all the sets: runs of field indexes, each ended by 4294967295. The
        // indexes are not checked here but in records(), when a run is followed.
        fieldSets_ = compressedIntegers<std::uint32_t>(in, count);
    }

    // Spells the path of a child, and is used both for the path table and for lookups, so the two
    // agree. Property "x" of "/A" is "/A.x", prim "B" of "/A" is "/A/B", the variant "{v=a}" of
    // "/A" is "/A{v=a}", and prim "B" inside that variant is "/A{v=a}B", without a slash.
    static std::string joinPath(const std::string& parent, const std::string& element, bool isProperty) {
        if (isProperty) return parent + "." + element;
        if (parent == "/") return "/" + element;
        if (element.starts_with("{") || parent.ends_with("}")) return parent + element;
        return parent + "/" + element;
    }

    void paths() {
        Cursor in = section(pathsSection);
        const auto count = in.read<std::uint64_t>();
        const auto encoded = in.read<std::uint64_t>();
        // Each path costs its string and its bookkeeping before any of its text, like a token.
        spend(count, sizeof(std::string) + sizeof(int) + 1);
        const auto indexes = compressedIntegers<std::uint32_t>(in, encoded);
        const auto elements = compressedIntegers<std::uint32_t>(in, encoded);
        const auto jumps = compressedIntegers<std::uint32_t>(in, encoded);
        if (count != encoded) fail("the path table's counts differ");
        paths_.assign(std::size_t(count), std::string());
        // Not read again after this; the depth that counts travels in depth and in Pending.
        std::vector<int> depths(std::size_t(count), 0);
        std::vector<bool> seen(std::size_t(count), false);
        // Each entry goes on with its first child (a jump of -1 or more than 0) or its next sibling (a jump of 0);
        // a jump above 0 says where that entry's next sibling starts. Pending siblings wait on a stack.
        struct Pending {
            std::uint64_t index;
            std::string parent;
            int depth;
        };
        // An explicit stack in place of recursion. With the paths /, /A, /A/B, /C the jumps could
        // be -1, 2, -2, -2: entry 1 goes on to its child at 2 and leaves its sibling at 1 + 2 = 3
        // waiting, entry 2 ends its branch, and entry 3 is then taken from the stack with the
        // parent "/".
        std::vector<Pending> stack;
        if (count) stack.push_back({0, "", 0});
        while (!stack.empty()) {
            Pending p = std::move(stack.back());
            stack.pop_back();
            std::uint64_t index = p.index;
            std::string parent = std::move(p.parent);
            int depth = p.depth;
            while (true) {
                if (index >= count) fail("the path tree runs past its end");
                const std::uint32_t pathIndex = indexes[index];
                // Refusing a repeated path also makes the walk end: each step marks one more of
                // the count paths, so jumps that lead back to entries already visited cannot loop.
                if (pathIndex >= count || seen[pathIndex]) fail("the path tree names a path twice or past its table");
                seen[pathIndex] = true;
                std::string path;
                // An empty parent stands for the start of the walk only; that entry is the root
                // and its element token is ignored.
                if (parent.empty()) {
                    path = "/";
                } else {
                    const auto element = std::int32_t(elements[index]);
                    // The sign of the element marks a property and its size is the token index: -7
                    // is a property named by token 7. It is widened to 64 bits before negation,
                    // because the smallest 32-bit number has no positive counterpart.
                    const std::uint64_t tokenIndex = element < 0 ? std::uint64_t(-std::int64_t(element)) : element;
                    path = joinPath(parent, token(tokenIndex), element < 0);
                }
                if (depth > kMaximumLayerDepth + 2) fail("the path tree is too deep");
                // The lengths add up even where the tokens are few: a chain of nested prims spells
                // its long ancestors again in each path.
                spend(path.size());
                paths_[pathIndex] = path;
                const auto jump = std::int32_t(jumps[index]);
                // The cases by jump: above 0 both a child and a sibling, 0 a sibling only, -1 a
                // child only, and anything lower neither.
                const bool hasChild = jump > 0 || jump == -1, hasSibling = jump >= 0;
                if (hasChild && hasSibling) {
                    if (std::uint64_t(jump) > count - index) fail("a path jumps past the end of its table");
                    // The sibling keeps the parent and depth of this entry, so it has to be pushed
                    // before the two are changed for the child.
                    stack.push_back({index + std::uint64_t(jump), parent, depth});
                }
                if (!hasChild && !hasSibling) break;
                if (hasChild) {
                    parent = path;
                    ++depth;
                }
                // The child, or the sibling of an entry without children, is simply the next entry
                // in the table.
                ++index;
            }
        }
        for (const bool s : seen)
            if (!s) fail("the path table holds a path that no entry names");
    }

    void records() {
        Cursor in = section(specsSection);
        const auto count = in.read<std::uint64_t>();
        // Three parallel lists: entry i of each gives the path, the start of the field run and the
        // kind of record i.
        const auto pathIndexes = compressedIntegers<std::uint32_t>(in, count);
        const auto fieldSets = compressedIntegers<std::uint32_t>(in, count);
        const auto types = compressedIntegers<std::uint32_t>(in, count);
        for (std::uint64_t i = 0; i < count; ++i) {
            if (pathIndexes[i] >= paths_.size()) fail("a record names a path past the path table");
            Record record;
            record.type = int(types[i]);
            // Follows the run from its start to the end mark. If the table holds 0, 1, mark, 2,
            // mark, a record that starts at 3 gets field 2 alone. Any start position is accepted,
            // as long as a mark follows.
            for (std::uint64_t f = fieldSets[i];; ++f) {
                if (f >= fieldSets_.size()) fail("a field set runs past the end of its table");
                // Records may share a run, so a long run named by many records would multiply;
                // paying per step bounds that.
                spend(8);
                if (fieldSets_[f] == std::numeric_limits<std::uint32_t>::max()) break;
                if (fieldSets_[f] >= fields_.size()) fail("a field set names a field past the field table");
                record.fields.push_back(fieldSets_[f]);
            }
            // One record per path is what makes the lookups by path in recordAt() and property()
            // unambiguous.
            if (!records_.emplace(paths_[pathIndexes[i]], std::move(record)).second) fail("two records of one path");
        }
    }

    // ---- values ---------------------------------------------------------------------------------------------------

    const std::string& token(std::uint64_t index) const {
        if (index >= tokens_.size()) fail("a token index lies past the token table");
        return tokens_[std::size_t(index)];
    }
    const std::string& string(std::uint64_t index) const {
        if (index >= strings_.size()) fail("a string index lies past the string table");
        return strings_[std::size_t(index)];
    }
    const std::string& path(std::uint64_t index) const {
        if (index >= paths_.size()) fail("a path index lies past the path table");
        return paths_[std::size_t(index)];
    }

    // Numbers per element of a type; an array's numbers are stored flat, so element i of a Vec3f
    // array starts at 3 * i. Types that are not listed count as one component, so the answer means
    // something only where componentSize() is not 0.
    static int components(int type) {
        switch (type) {
        case Vec2d:
        case Vec2f:
        case Vec2h:
        case Vec2i:
            return 2;
        case Vec3d:
        case Vec3f:
        case Vec3h:
        case Vec3i:
            return 3;
        case Vec4d:
        case Vec4f:
        case Vec4h:
        case Vec4i:
        case Quatd:
        case Quatf:
        case Quath:
        case Matrix2d:
            return 4;
        case Matrix3d:
            return 9;
        case Matrix4d:
            return 16;
        default:
            return 1;
        }
    }
    // Bytes per component of a numeric type, 0 for a type that is not numeric.
    static int componentSize(int type) {
        switch (type) {
        case Bool:
        case UChar:
            return 1;
        case Half:
        case Vec2h:
        case Vec3h:
        case Vec4h:
        case Quath:
            return 2;
        case Int:
        case UInt:
        case Float:
        case Vec2f:
        case Vec3f:
        case Vec4f:
        case Quatf:
        case Vec2i:
        case Vec3i:
        case Vec4i:
            return 4;
        case Int64:
        case UInt64:
        case Double:
        case Vec2d:
        case Vec3d:
        case Vec4d:
        case Quatd:
        case Matrix2d:
        case Matrix3d:
        case Matrix4d:
        case TimeCode:
            return 8;
        default:
            return 0;
        }
    }
    // Tells apart types of the same component size in component(): a 4-byte component is a float
    // or an integer. Only numeric types may be asked about, since everything unlisted answers
    // true.
    static bool isFloating(int type) {
        switch (type) {
        case Bool:
        case UChar:
        case Int:
        case UInt:
        case Int64:
        case UInt64:
        case Vec2i:
        case Vec3i:
        case Vec4i:
            return false;
        default:
            return true;
        }
    }
    static bool isQuat(int type) { return type == Quatd || type == Quatf || type == Quath; }

    // All numeric types end up as double. Integers beyond 2^53 in size may therefore be rounded,
    // which concerns Int64 and UInt64 only.
    double component(Cursor& in, int type) {
        switch (componentSize(type)) {
        case 1:
            return in.read<std::uint8_t>();
        case 2:
            return halfToDouble(in.read<std::uint16_t>());
        case 4:
            if (isFloating(type)) return in.read<float>();
            return type == UInt ? double(in.read<std::uint32_t>()) : double(in.read<std::int32_t>());
        default:
            if (isFloating(type)) return in.read<double>();
            return type == UInt64 ? double(in.read<std::uint64_t>()) : double(in.read<std::int64_t>());
        }
    }

    // One element of a numeric type: its components in text order (a quaternion's real part first).
    void element(Cursor& in, int type, std::vector<double>& into) {
        // Appends behind what is already in the list, hence the remembered first position: only
        // the numbers of this element may be rotated.
        const int n = components(type);
        const std::size_t first = into.size();
        for (int c = 0; c < n; ++c)
            into.push_back(component(in, type));
        if (isQuat(type))
            std::rotate(into.begin() + std::ptrdiff_t(first), into.begin() + std::ptrdiff_t(first) + 3, into.end());
    }

    // Decodes a value held in the reference itself, without touching the file. Numbers use the low
    // 32 bits of the payload at most; texts use it as an index into their table.
    LayerValue inlined(int type, std::uint64_t payload) {
        LayerValue v;
        v.kind = LayerValue::Kind::number;
        const auto low = std::uint32_t(payload);
        switch (type) {
        case Bool:
            v.kind = LayerValue::Kind::boolean;
            v.numbers.push_back(payload != 0);
            return v;
        case UChar:
        case UInt:
        case UInt64:
        case Specifier:
        case Permission:
        case Variability:
            v.numbers.push_back(double(low));
            return v;
        case Int:
        case Int64:
            // The cast to a signed 32-bit number restores the sign: 0xFFFFFFFF is -1, also for an
            // Int64.
            v.numbers.push_back(double(std::int32_t(low)));
            return v;
        case Half:
            v.numbers.push_back(halfToDouble(std::uint16_t(payload)));
            return v;
        case Float:
        case Double:
        case TimeCode: {
            // A Double or TimeCode held inline is stored as the bits of a 32-bit float, not as
            // part of its own 64 bits, and is widened here.
            float f;
            std::memcpy(&f, &low, 4);
            v.numbers.push_back(f);
            return v;
        }
        case String:
            v.kind = LayerValue::Kind::string;
            v.texts.push_back(string(payload));
            return v;
        case Token:
            v.kind = LayerValue::Kind::token;
            v.texts.push_back(token(payload));
            return v;
        case AssetPath:
            v.kind = LayerValue::Kind::asset;
            v.texts.push_back(token(payload));
            return v;
        case Matrix2d:
        case Matrix3d:
        case Matrix4d: { // the diagonal, one signed byte per row
            const int n = type == Matrix2d ? 2 : type == Matrix3d ? 3 : 4;
            // Only the diagonal fits, so the other entries are 0: the payload 0x01010101 is the 4
            // by 4 identity. Numbers are laid out row by row.
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    v.numbers.push_back(r == c ? double(std::int8_t(payload >> (8 * r))) : 0.0);
            return v;
        }
        // An inlined dictionary is an empty one; those with entries have an offset and go through
        // dictionary().
        case Dictionary:
            v.kind = LayerValue::Kind::dictionary;
            return v;
        case ValueBlock:
            v.kind = LayerValue::Kind::block;
            return v;
        case TokenVector:
        case PathVector:
        case StringVector:
        case DoubleVector:
            // An inlined vector of these types has no items. The kind stays number, but the list
            // fields are empty, so readers of texts or paths see an empty list.
            v.isArray = true;
            return v;
        default:
            if (componentSize(type) && components(type) > 1) { // small vectors, one signed byte per component
                // The first component is the lowest byte: a Vec3f with the payload 0x00FF01 is (1,
                // -1, 0).
                const int n = components(type);
                for (int c = 0; c < n; ++c)
                    v.numbers.push_back(double(std::int8_t(payload >> (8 * c))));
                if (isQuat(type)) std::rotate(v.numbers.begin(), v.numbers.begin() + 3, v.numbers.end());
                return v;
            }
            v.kind = LayerValue::Kind::none; // a kind a scene does not need
            return v;
        }
    }

    // The width of an array's count changed with version 0.7.0 from 32 to 64 bits. A wrong choice
    // would shift everything read after it by four bytes.
    std::uint64_t arrayCount(Cursor& in) {
        return version_.atLeast(7, 0) ? in.read<std::uint64_t>() : in.read<std::uint32_t>();
    }

    // Appends the array's numbers to v.numbers, flat. Compressed arrays exist for the scalar
    // integer and floating-point types only; vectors, matrices and the rest are read element by
    // element.
    void numericArray(Cursor& in, int type, bool compressed, LayerValue& v) {
        const std::uint64_t count = arrayCount(in);
        const int n = components(type);
        const bool integral = type == Int || type == UInt || type == Int64 || type == UInt64;
        const bool scalarFloat = type == Half || type == Float || type == Double;
        if (compressed && (integral || scalarFloat)) {
            // A compressed count cannot be checked against the bytes left, as a few bytes may
            // stand for many elements, so the form of spend() that divides is used.
            spend(count, 8);
            const bool wide = type == Int64 || type == UInt64;
            if (integral) {
                if (wide)
                    for (const auto x : compressedIntegers<std::uint64_t>(in, count))
                        v.numbers.push_back(type == Int64 ? double(std::int64_t(x)) : double(x));
                else
                    for (const auto x : compressedIntegers<std::uint32_t>(in, count))
                        v.numbers.push_back(type == Int ? double(std::int32_t(x)) : double(x));
                return;
            }
            // Floating-point arrays put one letter ahead of their data that says how they are
            // coded.
            const auto code = in.read<std::uint8_t>();
            if (code == 'i') { // whole numbers, coded as integers
                for (const auto x : compressedIntegers<std::uint32_t>(in, count))
                    v.numbers.push_back(double(std::int32_t(x)));
            } else if (code == 't') { // a table of distinct values and an index per element
                // The table is stored uncompressed in the array's own type, so its size can be
                // checked against the bytes left. With the table 0.5, 2 and the indexes 1, 0, 0
                // the array is 2, 0.5, 0.5.
                const auto tableSize = in.count(in.read<std::uint32_t>(), std::uint64_t(componentSize(type)));
                std::vector<double> table;
                for (std::uint64_t i = 0; i < tableSize; ++i)
                    table.push_back(component(in, type));
                for (const auto index : compressedIntegers<std::uint32_t>(in, count)) {
                    if (index >= table.size()) fail("a compressed array indexes past its table");
                    v.numbers.push_back(table[index]);
                }
            } else {
                fail("a compressed floating-point array of an unknown coding");
            }
            return;
        }
        if (compressed) fail("a compressed array of a type that is never compressed");
        // Bounds the count by the file first; the products in the next two lines then stay small
        // enough not to overflow.
        in.count(count, std::uint64_t(componentSize(type)) * std::uint64_t(n));
        spend(count * std::uint64_t(n) * 8);
        v.numbers.reserve(std::size_t(count) * std::size_t(n));
        for (std::uint64_t i = 0; i < count; ++i)
            element(in, type, v.numbers);
    }

    // The lists of a list operation, kept together apart from the deleted items.
    template <typename Item> void listOp(Cursor& in, const Item& item) {
        // One bit per list that is present; the lists follow in the order of the loop, not in the
        // order of their bits. For 0x28 the prepended list (0x20) comes first, then the deleted
        // one (0x08).
        const auto header = in.read<std::uint8_t>();
        // explicit, added, prepended, appended, deleted, ordered
        for (const int bit : {0x02, 0x04, 0x20, 0x40, 0x08, 0x10}) {
            if (!(header & bit)) continue;
            // An item is at least one 32-bit index, hence the 4; larger items are checked by the
            // cursor as they are read.
            const auto count = in.count(in.read<std::uint64_t>(), 4);
            spend(count * 8);
            for (std::uint64_t i = 0; i < count; ++i)
                item(in, bit != 0x08);
        }
    }

    // One reference or payload: an asset, a prim path and, depending on kind and version, the
    // layer offset and custom data. A payload has no custom data, and its layer offset only from
    // version 0.8.0 on.
    void reference(Cursor& in, LayerValue& v, bool keep, bool isPayload, int depth) {
        const std::string asset = string(in.read<std::uint32_t>());
        const std::string prim = path(in.read<std::uint32_t>());
        if (!isPayload || version_.atLeast(8, 0)) {
            in.read<double>(); // layer offset and scale
            in.read<double>();
        }
        if (!isPayload) dictionary(in, depth + 1); // custom data
        // Tested only after the fields are read, so a deleted item moves the cursor just as a kept
        // one does.
        if (!keep) return;
        // Both lists grow together: texts[i] and paths[i] describe the same reference, even when
        // one of them is empty.
        v.texts.push_back(asset);
        v.paths.push_back(prim);
    }

    LayerValue dictionary(Cursor& in, int depth) {
        if (depth > kMaximumLayerDepth) fail("dictionaries nest too deeply");
        LayerValue v;
        v.kind = LayerValue::Kind::dictionary;
        const auto count = in.count(in.read<std::uint64_t>(), 12);
        for (std::uint64_t i = 0; i < count; ++i) {
            spend(16); // entries may point back at their own dictionary
            const std::string key = string(in.read<std::uint32_t>());
            const std::uint64_t at = in.position();
            const auto offset = in.read<std::int64_t>();
            // The offset counts from its own position, not from the start of the file: at position
            // 1000, an offset of 24 leads to a value reference at 1024.
            const std::int64_t target = std::int64_t(at) + offset;
            if (offset == 0 || target < 0 || std::uint64_t(target) > bytes_.size() - 8)
                fail("a dictionary value lies outside the file");
            Cursor repAt(*this, std::uint64_t(target), bytes_.size());
            v.entries[key] = value(repAt.read<std::uint64_t>(), depth + 1);
        }
        return v;
    }

    // Turns a field's or dictionary entry's reference into a value. The depth grows by one with
    // each dictionary inside another, which bounds the recursion when dictionaries refer back to
    // themselves.
    LayerValue value(std::uint64_t rep, int depth) {
        if (depth > kMaximumLayerDepth) fail("values nest too deeply");
        // The type is the byte at bits 48 to 55, so the flag bits above it must be masked off.
        const int type = int((rep >> typeShift) & 0xFF);
        const std::uint64_t payload = rep & payloadMask;
        const bool isArray = rep & arrayBit;
        if (rep & inlinedBit) {
            if (isArray) fail("an inlined array");
            return inlined(type, payload);
        }
        LayerValue v;
        if (type == TimeSamples || type == LayerOffsetVector || type == Permission || type == 0 || type > lastCrateType)
            return v; // read past: animation and what a scene does not need
        if (payload < bootstrapSize || payload >= bytes_.size()) fail("a value's offset lies outside the file");
        // A value is not tied to a section, so its window runs to the end of the file and its
        // counts are checked against that.
        Cursor in(*this, payload, bytes_.size());
        v.isArray = isArray;
        v.kind = LayerValue::Kind::number;
        if (componentSize(type)) {
            if (isArray)
                numericArray(in, type, rep & compressedBit, v);
            else
                element(in, type, v.numbers);
            // Booleans are read as numbers like the rest and keep them in numbers; only the kind
            // differs.
            if (type == Bool) v.kind = LayerValue::Kind::boolean;
            return v;
        }
        // Shared by the types that store a count of 32-bit table indexes. The count is checked and
        // paid for before the first index is read; the lookup itself refuses one that is out of
        // range.
        auto indexes = [&](std::uint64_t count, const auto& each) {
            in.count(count, 4);
            spend(count * 8);
            for (std::uint64_t i = 0; i < count; ++i)
                each(in.read<std::uint32_t>());
        };
        switch (type) {
        case String:
        case Token:
        case AssetPath:
            if (!isArray) fail("a single text stored apart from its field");
            v.kind = type == String  ? LayerValue::Kind::string
                     : type == Token ? LayerValue::Kind::token
                                     : LayerValue::Kind::asset;
            indexes(arrayCount(in), [&](std::uint32_t i) { v.texts.push_back(type == String ? string(i) : token(i)); });
            return v;
        case TokenVector:
            v.kind = LayerValue::Kind::token;
            v.isArray = true;
            indexes(in.read<std::uint64_t>(), [&](std::uint32_t i) { v.texts.push_back(token(i)); });
            return v;
        case StringVector:
            v.kind = LayerValue::Kind::string;
            v.isArray = true;
            indexes(in.read<std::uint64_t>(), [&](std::uint32_t i) { v.texts.push_back(string(i)); });
            return v;
        case PathVector:
            v.kind = LayerValue::Kind::path;
            v.isArray = true;
            indexes(in.read<std::uint64_t>(), [&](std::uint32_t i) { v.paths.push_back(path(i)); });
            return v;
        case DoubleVector: {
            v.isArray = true;
            const auto count = in.count(in.read<std::uint64_t>(), 8);
            spend(count * 8);
            for (std::uint64_t i = 0; i < count; ++i)
                v.numbers.push_back(in.read<double>());
            return v;
        }
        case TokenListOp:
        case StringListOp:
        case PathListOp:
            v.kind = type == PathListOp    ? LayerValue::Kind::path
                     : type == TokenListOp ? LayerValue::Kind::token
                                           : LayerValue::Kind::string;
            v.isArray = true;
            listOp(in, [&](Cursor& c, bool keep) {
                const auto i = c.read<std::uint32_t>();
                // All three tables hold std::string, so this binds to the table's entry without
                // copying it. The lookup also runs for deleted items, so a bad index fails there
                // too.
                const std::string& text = type == PathListOp ? path(i) : type == TokenListOp ? token(i) : string(i);
                if (keep) (type == PathListOp ? v.paths : v.texts).push_back(text);
            });
            return v;
        case IntListOp:
        case UIntListOp:
        case Int64ListOp:
        case UInt64ListOp:
            v.isArray = true;
            listOp(in, [&](Cursor& c, bool keep) {
                const double x = type == IntListOp     ? c.read<std::int32_t>()
                                 : type == UIntListOp  ? c.read<std::uint32_t>()
                                 : type == Int64ListOp ? double(c.read<std::int64_t>())
                                                       : double(c.read<std::uint64_t>());
                if (keep) v.numbers.push_back(x);
            });
            return v;
        case ReferenceListOp:
        case PayloadListOp:
            v.kind = LayerValue::Kind::reference;
            v.isArray = true;
            listOp(in, [&](Cursor& c, bool keep) { reference(c, v, keep, type == PayloadListOp, depth); });
            return v;
        case Payload:
            v.kind = LayerValue::Kind::reference;
            reference(in, v, true, true, depth);
            return v;
        case Dictionary:
            return dictionary(in, depth);
        // Pairs of string indexes, set name then chosen variant, 8 bytes a pair. They are shaped
        // as a dictionary of strings, and if a set occurs twice the later choice stands.
        case VariantSelectionMap: {
            v.kind = LayerValue::Kind::dictionary;
            const auto count = in.count(in.read<std::uint64_t>(), 8);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::string set = string(in.read<std::uint32_t>());
                LayerValue selection;
                selection.kind = LayerValue::Kind::string;
                selection.texts.push_back(string(in.read<std::uint32_t>()));
                v.entries[set] = std::move(selection);
            }
            return v;
        }
        default:
            return LayerValue{};
        }
    }

    // ---- the layer ------------------------------------------------------------------------------------------------

    struct Record {
        int type = 0;
        std::vector<std::uint32_t> fields;
    };

    // Decodes a record's fields afresh on each call, so it should run once per record. If a name
    // occurs twice, the later field wins.
    std::map<std::string, LayerValue> recordFields(const Record& record) {
        std::map<std::string, LayerValue> out;
        for (const std::uint32_t f : record.fields)
            out[fields_[f].name] = value(fields_[f].rep, 0);
        return out;
    }

    // The texts of a field, or an empty list if the record lacks it, so callers can loop without
    // first testing for the field.
    static std::vector<std::string> names(const std::map<std::string, LayerValue>& fields, const char* key) {
        const auto found = fields.find(key);
        return found == fields.end() ? std::vector<std::string>() : found->second.texts;
    }

    // The kind is checked along with the path, so that a prim's list of children cannot lead to,
    // say, a variant's record.
    const Record& recordAt(const std::string& at, int expectedType) const {
        const auto found = records_.find(at);
        if (found == records_.end() || found->second.type != expectedType) fail("no record of the right kind at " + at);
        return found->second;
    }

    // Builds a property from its record, found under "owner.name". The fields understood here go
    // to members of their own; the rest become metadata.
    LayerProperty property(const std::string& owner, const std::string& name) {
        const auto found = records_.find(owner + "." + name);
        if (found == records_.end()) fail("a property without its record: " + owner + "." + name);
        auto fields = recordFields(found->second);
        LayerProperty p;
        p.name = name;
        if (found->second.type == relationshipRecord) {
            p.isRelationship = true;
            if (const auto t = fields.find("targetPaths"); t != fields.end()) p.targets = t->second.paths;
        } else if (found->second.type == attributeRecord) {
            p.typeName = names(fields, "typeName").empty() ? "" : names(fields, "typeName").front();
            // Variability 1 means uniform; without the field the member keeps its default.
            if (const auto t = fields.find("variability"); t != fields.end() && !t->second.numbers.empty())
                p.uniform = t->second.numbers.front() == 1;
            if (const auto t = fields.find("default"); t != fields.end()) p.defaultValue = t->second;
            if (const auto t = fields.find("connectionPaths"); t != fields.end()) p.targets = t->second.paths;
            // The samples themselves are not decoded: value() returns an empty value for them, and
            // the presence of the field is all that is kept.
            p.hasTimeSamples = fields.contains("timeSamples");
        } else {
            fail("a property record of an unknown kind at " + owner + "." + name);
        }
        // What has been taken over above must leave the map, or it would show up a second time as
        // metadata.
        for (const char* known :
             {"typeName", "variability", "default", "connectionPaths", "targetPaths", "timeSamples"})
            fields.erase(known);
        p.metadata = std::move(fields);
        return p;
    }

    // The opinions of the record at `at` (a prim or a variant) into p.
    void fill(LayerPrim& p, const std::string& at, const Record& record, int depth) {
        // Tested before the record is decoded and before further recursion, so the call stack
        // stays bounded. Variants count as levels too.
        if (depth > kMaximumLayerDepth)
            fail("prims nest deeper than " + std::to_string(kMaximumLayerDepth) + " levels");
        // A prim listed twice would be read twice, and so would everything under it.
        if (!filled_.insert(at).second) fail("the prim " + at + " is listed twice");
        auto fields = recordFields(record);
        if (const auto s = fields.find("specifier"); s != fields.end() && !s->second.numbers.empty()) {
            const double n = s->second.numbers.front();
            // 0 is def, 1 over and 2 class; other numbers are treated as def.
            p.specifier = n == 1 ? Specifier::over : n == 2 ? Specifier::class_ : Specifier::def;
        }
        if (const auto t = names(fields, "typeName"); !t.empty()) p.typeName = t.front();
        for (const std::string& name : names(fields, "properties"))
            p.properties.push_back(property(at, name));
        for (const std::string& child : names(fields, "primChildren")) {
            // Joined by the rule of the path table, so a child of the variant "/A{v=a}" is looked
            // up as "/A{v=a}B".
            const std::string childPath = joinPath(at, child, false);
            LayerPrim c;
            c.name = child;
            fill(c, childPath, recordAt(childPath, primRecord), depth + 1);
            p.children.push_back(std::move(c));
        }
        for (const std::string& set : names(fields, "variantSetChildren")) {
            // The set has a record of its own at a path without a variant, such as "/A{v=}", which
            // lists the variants; the opinions of variant a are at "/A{v=a}". Both hang on the
            // prim's path, not on each other's.
            const std::string setPath = at + "{" + set + "=}";
            const auto setFields = recordFields(recordAt(setPath, variantSetRecord));
            for (const std::string& variant : names(setFields, "variantChildren")) {
                const std::string variantPath = at + "{" + set + "=" + variant + "}";
                // A variant is filled like a prim, with its own properties, children and nested
                // variant sets, which is why LayerPrim and this method serve both.
                fill(p.variantSets[set][variant], variantPath, recordAt(variantPath, variantRecord), depth + 1);
            }
        }
        for (const char* known :
             {"specifier", "typeName", "properties", "primChildren", "variantSetChildren", "variantChildren"})
            fields.erase(known);
        p.metadata = std::move(fields);
    }

    // Starts at the pseudo-root, whose fields are the layer's metadata and whose children are the
    // top prims. Records that no list of children or properties leads to are not visited.
    ReadLayer layer() {
        const Record& root = recordAt("/", pseudoRootRecord);
        ReadLayer out;
        auto fields = recordFields(root);
        for (const std::string& child : names(fields, "primChildren")) {
            LayerPrim p;
            p.name = child;
            fill(p, "/" + child, recordAt("/" + child, primRecord), 1);
            out.prims.push_back(std::move(p));
        }
        fields.erase("primChildren");
        out.metadata = std::move(fields);
        return out;
    }

    // An entry of the field table. The reference stays undecoded here, because fields can be
    // shared by records and are decoded per record.
    struct Field {
        std::string name;
        std::uint64_t rep;
    };

    // A view of the caller's bytes, which must stay in place for as long as the Reader is used.
    std::span<const std::uint8_t> bytes_;
    const std::filesystem::path& file_;
    std::uint64_t budget_;
    Version version_;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> sections_;
    std::vector<std::string> tokens_;
    std::vector<std::string> strings_;
    std::vector<Field> fields_;
    // Field indexes in runs ended by the largest 32-bit number; a record names the position where
    // its run starts.
    std::vector<std::uint32_t> fieldSets_;
    // In the order of the path indexes that records and values use, which need not be the order of
    // the tree walk.
    std::vector<std::string> paths_;
    std::unordered_map<std::string, Record> records_;
    // Paths of the prims and variants already filled, to refuse a second visit.
    std::set<std::string> filled_;
};

} // namespace

// The length is tested first, so that memcmp does not read past a short span. It looks at the
// magic only; the bootstrap's full length and the version are left to bootstrap().
bool isCrate(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= magicSize && std::memcmp(bytes.data(), crateMagic, magicSize) == 0;
}

// The Reader lives for this one call and only refers to bytes and file; the layer it returns is
// built from copied strings and numbers, so the caller may release the bytes afterwards.
ReadLayer readCrate(std::span<const std::uint8_t> bytes, const std::filesystem::path& file) {
    return Reader(bytes, file).read();
}

} // namespace platform::scene::detail::usd
