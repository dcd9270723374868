#include "Platform/Scene/Files/USD/USDCrate.h"

#include <cstring>
#include <lz4.h>
#include <map>
#include <string>

#include "Platform/Scene/Files/SceneFileError.h"

namespace platform::scene::detail::usd {

namespace {

using Code = SceneFileError::Code;

std::uint64_t rep(CrateType type, bool inlined, bool array, std::uint64_t payload) {
    return valueReference(type, inlined, array, payload);
}

std::uint32_t floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason) {
    throw SceneFileError(Code::unwritable, file, reason);
}

// One LZ4 block behind its chunk count (a single block), the crate's compressed form of anything up to 2 GB.
std::vector<std::uint8_t> compressed(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& file) {
    if (bytes.size() > std::size_t(LZ4_MAX_INPUT_SIZE)) fail(file, "a crate section is too large");
    std::vector<std::uint8_t> out(1 + std::size_t(LZ4_compressBound(int(bytes.size()))));
    out[0] = singleBlock;
    const int size =
        LZ4_compress_default(reinterpret_cast<const char*>(bytes.data()), reinterpret_cast<char*>(out.data() + 1),
                             int(bytes.size()), int(out.size() - 1));
    if (size <= 0 && !bytes.empty()) fail(file, "LZ4 compression failed");
    out.resize(1 + std::size_t(size));
    return out;
}

// A record's path in the path tree.
struct PathNode {
    std::uint32_t token = 0;
    bool isProperty = false;
    std::uint32_t index = 0;
    std::vector<PathNode> children;
};

class Writer {
public:
    explicit Writer(const std::filesystem::path& file) : out_(headerSize, 0), file_(file) {
        // Field names come first, so that no property name is token 0 (which a property path could not be told
        // apart from a prim path by).
        for (const char* name :
             {"primChildren", "specifier", "typeName", "properties", "apiSchemas", "default", "variability",
              "connectionPaths", "targetPaths", "interpolation", "defaultPrim", "metersPerUnit", "upAxis"})
            token(name);
    }

    std::vector<std::uint8_t> write(const Layer& layer) {
        // Paths first: connections and relationships refer to them by index.
        root_.index = nextPath_++;
        for (const Prim& prim : layer.prims)
            root_.children.push_back(primPaths(prim, "/" + prim.name));

        std::vector<std::uint32_t> fields;
        fields.push_back(field("defaultPrim", rep(Token, true, false, token(layer.defaultPrim))));
        fields.push_back(field("metersPerUnit", doubleRep(layer.metersPerUnit)));
        fields.push_back(field("upAxis", rep(Token, true, false, token(layer.upAxis))));
        if (!layer.prims.empty()) fields.push_back(field("primChildren", tokenVector(childNames(layer.prims))));
        addRecord(root_.index, fields, pseudoRootRecord);
        for (const Prim& prim : layer.prims)
            primRecords(prim, "/" + prim.name);
        return finish();
    }

private:
    static std::vector<std::string> childNames(const std::vector<Prim>& prims) {
        std::vector<std::string> names;
        for (const Prim& p : prims)
            names.push_back(p.name);
        return names;
    }

    std::uint32_t token(const std::string& text) {
        const auto [it, isNew] = tokenIndex_.emplace(text, std::uint32_t(tokens_.size()));
        if (isNew) tokens_.push_back(text);
        return it->second;
    }
    std::uint32_t string(const std::string& text) {
        const std::uint32_t t = token(text);
        const auto [it, isNew] = stringIndex_.emplace(t, std::uint32_t(strings_.size()));
        if (isNew) strings_.push_back(t);
        return it->second;
    }

    PathNode primPaths(const Prim& prim, const std::string& path) {
        PathNode node;
        node.token = token(prim.name);
        node.index = nextPath_++;
        paths_[path] = node.index;
        for (const Attribute& a : prim.attributes)
            node.children.push_back(propertyPath(a.name, path));
        for (const Relationship& r : prim.relationships)
            node.children.push_back(propertyPath(r.name, path));
        for (const Prim& child : prim.children)
            node.children.push_back(primPaths(child, path + "/" + child.name));
        return node;
    }
    PathNode propertyPath(const std::string& name, const std::string& prim) {
        PathNode node;
        node.token = token(name);
        node.isProperty = true;
        node.index = nextPath_++;
        paths_[prim + "." + name] = node.index;
        return node;
    }
    std::uint32_t pathIndex(const std::string& path) const {
        const auto found = paths_.find(path);
        if (found == paths_.end()) fail(file_, "a connection to a path the layer does not hold");
        return found->second;
    }

    // Values written out of line go at the end of what is written so far, between the header and the sections.
    template <typename T> void put(const T& value) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        out_.insert(out_.end(), bytes, bytes + sizeof(T));
    }
    // Where the next value starts: on an 8-byte boundary, so that its numbers are aligned where they are mapped.
    std::uint64_t here() {
        out_.resize((out_.size() + 7) / 8 * 8, 0);
        return out_.size();
    }

    std::uint64_t doubleRep(double value) {
        if (double(float(value)) == value) return rep(Double, true, false, floatBits(float(value)));
        const auto at = here();
        put(value);
        return rep(Double, false, false, at);
    }
    std::uint64_t tokenVector(const std::vector<std::string>& names) {
        const auto at = here();
        put(std::uint64_t(names.size()));
        for (const auto& name : names)
            put(token(name));
        return rep(TokenVector, false, false, at);
    }
    std::uint64_t listOp(CrateType type, std::uint8_t header, const std::vector<std::uint32_t>& items) {
        const auto at = here();
        put(header);
        put(std::uint64_t(items.size()));
        for (const auto item : items)
            put(item);
        return rep(type, false, false, at);
    }
    std::uint64_t floats(CrateType type, const std::vector<double>& values, bool array, std::size_t width) {
        const auto at = here();
        if (array) put(std::uint64_t(values.size() / width));
        for (const double v : values)
            put(float(v));
        return rep(type, false, array, at);
    }

    std::uint64_t valueRep(const Attribute& a) {
        switch (a.type) {
        case ValueType::token:
            return rep(Token, true, false, token(a.text));
        case ValueType::string:
            return rep(String, true, false, string(a.text));
        case ValueType::asset:
            return rep(AssetPath, true, false, token(a.text));
        case ValueType::integer:
            return rep(Int, true, false, std::uint32_t(a.ints.at(0)));
        case ValueType::floating:
            return rep(Float, true, false, floatBits(float(a.numbers.at(0))));
        case ValueType::float2:
            return floats(Vec2f, a.numbers, false, 2);
        case ValueType::float3:
            return floats(Vec3f, a.numbers, false, 3);
        case ValueType::float4:
            return floats(Vec4f, a.numbers, false, 4);
        case ValueType::matrix4d: {
            const auto at = here();
            for (const double v : a.numbers)
                put(v);
            return rep(Matrix4d, false, false, at);
        }
        case ValueType::tokenArray: {
            const auto at = here();
            put(std::uint64_t(a.tokens.size()));
            for (const auto& t : a.tokens)
                put(token(t));
            return rep(Token, false, true, at);
        }
        case ValueType::intArray: {
            const auto at = here();
            put(std::uint64_t(a.ints.size()));
            for (const int v : a.ints)
                put(std::int32_t(v));
            return rep(Int, false, true, at);
        }
        case ValueType::float2Array:
            return floats(Vec2f, a.numbers, true, 2);
        case ValueType::float3Array:
            return floats(Vec3f, a.numbers, true, 3);
        case ValueType::none:
            break;
        }
        fail(file_, "an attribute without a value has no value to write");
    }

    // The index of the field (name, value), written once.
    std::uint32_t field(const std::string& name, std::uint64_t value) {
        const auto key = std::make_pair(token(name), value);
        const auto [it, isNew] = fieldIndex_.emplace(key, std::uint32_t(fields_.size()));
        if (isNew) fields_.push_back(key);
        return it->second;
    }

    void addRecord(std::uint32_t path, const std::vector<std::uint32_t>& fields, std::int32_t type) {
        const auto [it, isNew] = fieldSetIndex_.emplace(fields, std::uint32_t(fieldSets_.size()));
        if (isNew) {
            for (const auto f : fields)
                fieldSets_.push_back(std::int32_t(f));
            fieldSets_.push_back(-1);
        }
        records_.push_back({std::int32_t(path), std::int32_t(it->second), type});
    }

    void primRecords(const Prim& prim, const std::string& path) {
        std::vector<std::uint32_t> fields;
        fields.push_back(field("specifier", rep(Specifier, true, false, 0)));
        fields.push_back(field("typeName", rep(Token, true, false, token(prim.typeName))));
        if (!prim.apiSchemas.empty()) {
            std::vector<std::uint32_t> schemas;
            for (const auto& s : prim.apiSchemas)
                schemas.push_back(token(s));
            // Prepended items only.
            fields.push_back(field("apiSchemas", listOp(TokenListOp, 1 << 5, schemas)));
        }
        std::vector<std::string> properties;
        for (const Attribute& a : prim.attributes)
            properties.push_back(a.name);
        for (const Relationship& r : prim.relationships)
            properties.push_back(r.name);
        if (!properties.empty()) fields.push_back(field("properties", tokenVector(properties)));
        if (!prim.children.empty()) fields.push_back(field("primChildren", tokenVector(childNames(prim.children))));
        addRecord(pathIndex(path), fields, primRecord);

        for (const Attribute& a : prim.attributes) {
            std::vector<std::uint32_t> attributeFields;
            attributeFields.push_back(field("typeName", rep(Token, true, false, token(a.typeName))));
            if (a.uniform) attributeFields.push_back(field("variability", rep(Variability, true, false, 1)));
            if (a.type != ValueType::none) attributeFields.push_back(field("default", valueRep(a)));
            // An explicit list of one connection.
            if (a.connection)
                attributeFields.push_back(
                    field("connectionPaths", listOp(PathListOp, 1 | 2, {pathIndex(*a.connection)})));
            if (a.interpolation)
                attributeFields.push_back(field("interpolation", rep(Token, true, false, token(*a.interpolation))));
            addRecord(pathIndex(path + "." + a.name), attributeFields, attributeRecord);
        }
        for (const Relationship& r : prim.relationships)
            addRecord(pathIndex(path + "." + r.name),
                      {field("targetPaths", listOp(PathListOp, 1 | 2, {pathIndex(r.target)}))}, relationshipRecord);
        for (const Prim& child : prim.children)
            primRecords(child, path + "/" + child.name);
    }

    // The path tree in pre-order: each entry's path index, its name token (negative for a property) and its jump:
    // -2 no child and no sibling, -1 a child only, 0 a sibling only, else a child and the sibling that many entries on.
    static std::size_t subtreeSize(const PathNode& node) {
        std::size_t size = 1;
        for (const PathNode& child : node.children)
            size += subtreeSize(child);
        return size;
    }
    static void encodePaths(const PathNode& node, bool hasSibling, std::vector<std::int32_t>& indexes,
                            std::vector<std::int32_t>& elements, std::vector<std::int32_t>& jumps) {
        indexes.push_back(std::int32_t(node.index));
        elements.push_back(node.isProperty ? -std::int32_t(node.token) : std::int32_t(node.token));
        const bool hasChild = !node.children.empty();
        jumps.push_back(hasChild && hasSibling ? std::int32_t(subtreeSize(node)) : hasChild ? -1 : hasSibling ? 0 : -2);
        for (std::size_t i = 0; i < node.children.size(); ++i)
            encodePaths(node.children[i], i + 1 < node.children.size(), indexes, elements, jumps);
    }

    void putInts(std::vector<std::uint8_t>& section, const std::vector<std::int32_t>& values) const {
        const auto bytes = compressed(encodeIntegers(values), file_);
        append(section, std::uint64_t(bytes.size()));
        section.insert(section.end(), bytes.begin(), bytes.end());
    }
    template <typename T> static void append(std::vector<std::uint8_t>& to, const T& value) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        to.insert(to.end(), bytes, bytes + sizeof(T));
    }

    // The sections, each from what the records gave, in the order the reader takes them; then the table of
    // contents behind them and the bootstrap in the header.
    std::vector<std::uint8_t> finish() {
        const std::pair<const char*, std::vector<std::uint8_t>> sections[] = {
            {tokensSection, tokens()},       {stringsSection, strings()}, {fieldsSection, fields()},
            {fieldSetsSection, fieldSets()}, {pathsSection, paths()},     {specsSection, specs()},
        };
        std::vector<std::pair<std::uint64_t, std::uint64_t>> placed;
        for (const auto& [name, bytes] : sections) {
            placed.emplace_back(out_.size(), bytes.size());
            out_.insert(out_.end(), bytes.begin(), bytes.end());
        }
        const std::uint64_t tocOffset = out_.size();
        put(std::uint64_t(std::size(sections)));
        for (std::size_t i = 0; i < std::size(sections); ++i) {
            char name[sectionNameSize] = {};
            std::strncpy(name, sections[i].first, sizeof name - 1);
            out_.insert(out_.end(), name, name + sizeof name);
            put(std::int64_t(placed[i].first));
            put(std::int64_t(placed[i].second));
        }
        std::memcpy(out_.data(), crateMagic, magicSize);
        std::memcpy(out_.data() + versionOffset, writtenVersion, sizeof writtenVersion);
        std::memcpy(out_.data() + tocOffsetOffset, &tocOffset, 8);
        return std::move(out_);
    }

    // TOKENS: the count, the text's size, then the NUL-ended texts compressed.
    std::vector<std::uint8_t> tokens() const {
        std::vector<std::uint8_t> text;
        for (const auto& t : tokens_) {
            text.insert(text.end(), t.begin(), t.end());
            text.push_back(0);
        }
        const auto packed = compressed(text, file_);
        std::vector<std::uint8_t> s;
        append(s, std::uint64_t(tokens_.size()));
        append(s, std::uint64_t(text.size()));
        append(s, std::uint64_t(packed.size()));
        s.insert(s.end(), packed.begin(), packed.end());
        return s;
    }

    // STRINGS: the count, then each string's token, uncompressed.
    std::vector<std::uint8_t> strings() const {
        std::vector<std::uint8_t> s;
        append(s, std::uint64_t(strings_.size()));
        for (const auto index : strings_)
            append(s, index);
        return s;
    }

    // FIELDS: the count, the names' tokens as coded integers, then the value references compressed.
    std::vector<std::uint8_t> fields() const {
        std::vector<std::uint8_t> s;
        append(s, std::uint64_t(fields_.size()));
        std::vector<std::int32_t> names;
        std::vector<std::uint8_t> reps;
        for (const auto& [name, value] : fields_) {
            names.push_back(std::int32_t(name));
            append(reps, value);
        }
        putInts(s, names);
        const auto packed = compressed(reps, file_);
        append(s, std::uint64_t(packed.size()));
        s.insert(s.end(), packed.begin(), packed.end());
        return s;
    }

    // FIELDSETS: the count, then the field indexes of every set, each set ended by -1, as coded integers.
    std::vector<std::uint8_t> fieldSets() const {
        std::vector<std::uint8_t> s;
        append(s, std::uint64_t(fieldSets_.size()));
        putInts(s, fieldSets_);
        return s;
    }

    // PATHS: the number of paths and of entries, then the tree's path indexes, names and jumps as coded integers.
    std::vector<std::uint8_t> paths() const {
        std::vector<std::int32_t> indexes, elements, jumps;
        encodePaths(root_, false, indexes, elements, jumps);
        std::vector<std::uint8_t> s;
        append(s, std::uint64_t(nextPath_));
        append(s, std::uint64_t(indexes.size()));
        putInts(s, indexes);
        putInts(s, elements);
        putInts(s, jumps);
        return s;
    }

    // SPECS: the count, then the records' paths, field sets and kinds as coded integers.
    std::vector<std::uint8_t> specs() const {
        std::vector<std::int32_t> paths, sets, types;
        for (const auto& [path, set, type] : records_) {
            paths.push_back(path);
            sets.push_back(set);
            types.push_back(type);
        }
        std::vector<std::uint8_t> s;
        append(s, std::uint64_t(records_.size()));
        putInts(s, paths);
        putInts(s, sets);
        putInts(s, types);
        return s;
    }

    struct PathRecord {
        std::int32_t path, fieldSet, type;
    };

    std::vector<std::uint8_t> out_;
    std::vector<std::string> tokens_;
    std::map<std::string, std::uint32_t> tokenIndex_;
    std::vector<std::uint32_t> strings_;
    std::map<std::uint32_t, std::uint32_t> stringIndex_;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> fields_;
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::uint32_t> fieldIndex_;
    std::vector<std::int32_t> fieldSets_;
    std::map<std::vector<std::uint32_t>, std::uint32_t> fieldSetIndex_;
    std::vector<PathRecord> records_;
    PathNode root_;
    std::uint32_t nextPath_ = 0;
    std::map<std::string, std::uint32_t> paths_;
    const std::filesystem::path& file_;
};

} // namespace

std::vector<std::uint8_t> encodeIntegers(const std::vector<std::int32_t>& values) {
    std::vector<std::int32_t> deltas;
    std::int32_t previous = 0;
    std::map<std::int32_t, std::size_t> counts;
    for (const std::int32_t v : values) {
        const auto delta =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(v) - static_cast<std::uint32_t>(previous));
        deltas.push_back(delta);
        ++counts[delta];
        previous = v;
    }
    std::int32_t common = 0;
    std::size_t most = 0;
    for (const auto& [delta, count] : counts)
        if (count > most) {
            common = delta;
            most = count;
        }
    std::vector<std::uint8_t> out(4 + codesSize(values.size()), 0);
    std::memcpy(out.data(), &common, 4);
    for (std::size_t i = 0; i < deltas.size(); ++i) {
        const std::int32_t d = deltas[i];
        int code = fullWidth;
        if (d == common)
            code = commonDifference;
        else if (d >= INT8_MIN && d <= INT8_MAX)
            code = quarterWidth;
        else if (d >= INT16_MIN && d <= INT16_MAX)
            code = halfWidth;
        out[4 + i / 4] |= std::uint8_t(code << (integerCodeBits * (i % 4)));
        if (code == quarterWidth) out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(d)));
        if (code == halfWidth) {
            const auto v = static_cast<std::int16_t>(d);
            const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
            out.insert(out.end(), b, b + 2);
        }
        if (code == fullWidth) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(&d);
            out.insert(out.end(), b, b + 4);
        }
    }
    return out;
}

std::vector<std::uint8_t> crateBytes(const Layer& layer, const std::filesystem::path& file) {
    return Writer(file).write(layer);
}

} // namespace platform::scene::detail::usd
