/*
 * Rebuilds a scene graph from the bytes of a scene archive and refuses data that does not hold
 * together. Reader::decode parses the JSON, checks format and version, decodes the data blocks and
 * sizes one table per kind of shared object; then it fills the background, the lighting
 * environment and the node tree. Shared objects are named by index and built at first use, then
 * kept in their table, so that later references get the same object. An entry that nothing refers
 * to is therefore not built.
 */
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Scene/Files/NodeLimits.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneArchiveFormat.h"
#include "Platform/Scene/Files/SceneFileError.h"

namespace platform::scene {

namespace {

using Json = nlohmann::json;
using Code = SceneFileError::Code;
namespace archive = detail::archive;
namespace key = detail::archive::key;

// Reads one archive: the tables are filled as decoding goes on and are not cleared, so each decode
// needs a new Reader.
class Reader {
public:
    explicit Reader(const std::filesystem::path& file) : file_(file) {}

    ScenePtr decode(std::span<const std::uint8_t> bytes) {
        Json root;
        // Set by the parse callback. A false answer there makes the parser drop the value and
        // carry on without an error, so the flag is what tells a cut-down tree from a complete
        // one.
        bool tooDeep = false;
        try {
            // Nodes nest one object and one array per level; values a few more.
            const int limit = 2 * detail::kMaximumNodeDepth + 16;
            // limit is 2 * 256 + 16 = 528 levels of JSON; from the first level beyond it nothing
            // more is kept.
            root = Json::parse(bytes.begin(), bytes.end(), [&](int depth, Json::parse_event_t, Json&) {
                if (depth > limit) tooDeep = true;
                return !tooDeep;
            });
        } catch (const Json::exception& e) {
            fail(std::string("the archive is not valid JSON: ") + e.what());
        }
        if (tooDeep) fail("the archive nests deeper than a scene may");
        // contains comes before the lookup, since [] on this non-const object would add the
        // missing member.
        if (!root.is_object() || !root.contains(key::format) || root[key::format] != archive::kFormatName)
            fail("the file is not a Lumatex scene archive");
        // A missing version is added here as null and refused by the next check.
        const Json& version = root[key::version];
        if (!version.is_number_integer()) fail("the archive has no version");
        if (version.get<std::int64_t>() != SceneArchive::version)
            throw SceneFileError(Code::unsupportedVersion, file_,
                                 "the archive has version " + version.dump() + "; this program reads version " +
                                     std::to_string(SceneArchive::version));

        // From here on the functions that build shared objects can look up their JSON. root is
        // local to decode, so the pointer is good until decode returns.
        root_ = &root;
        // The blocks are decoded ahead of everything else because bitmaps, sources, elements and
        // byte values refer to them by index.
        for (const Json& block : array(root, key::data, "the data")) {
            if (!block.is_string()) fail("a data block is not a text");
            auto decoded = platform::foundation::base64Decoded(block.get_ref<const std::string&>());
            if (!decoded) fail("data block " + std::to_string(data_.size()) + " is not valid base64");
            data_.push_back(std::make_shared<const Bytes>(std::move(*decoded)));
        }
        // Sizes the tables with null entries, which mean not built yet. index checks references
        // against these sizes, so this must come before the first property or node is read.
        bitmaps_.resize(array(root, key::bitmaps, "the bitmaps").size());
        materials_.resize(array(root, key::materials, "the materials").size());
        geometries_.resize(array(root, key::geometries, "the geometries").size());
        cameras_.resize(array(root, key::cameras, "the cameras").size());
        lights_.resize(array(root, key::lights, "the lights").size());

        const Json& sceneJson = object(root, key::scene, "the archive");
        // Scene::make supplies the background, the lighting environment and the root node; they
        // are filled in place, and members missing from the archive keep the values they start
        // with.
        ScenePtr scene = Scene::make();
        if (sceneJson.contains(key::background))
            property(sceneJson[key::background], *scene->background(), "the background");
        if (sceneJson.contains(key::lightingEnvironment))
            property(sceneJson[key::lightingEnvironment], *scene->lightingEnvironment(), "the lighting environment");
        const Json& rootNode = object(sceneJson, key::rootNode, "the scene");
        fillNode(rootNode, *scene->rootNode(), 0);
        return scene;
    }

private:
    // [[noreturn]] lets functions such as real and whole end in fail without a return value.
    [[noreturn]] void fail(const std::string& reason) const { throw SceneFileError(Code::malformed, file_, reason); }

    // A missing object is an error, whereas array below takes a missing list as an empty one.
    const Json& object(const Json& parent, const char* name, const std::string& where) const {
        const auto it = parent.find(name);
        if (it == parent.end() || !it->is_object()) fail(where + " has no object \"" + name + "\"");
        return *it;
    }
    const Json& array(const Json& parent, const char* name, const std::string& where) const {
        // Static, because the function returns a reference that must outlive the call.
        static const Json empty = Json::array();
        const auto it = parent.find(name);
        if (it == parent.end()) return empty;
        if (!it->is_array()) fail(where + " are not a list");
        return *it;
    }

    double real(const Json& v, const std::string& what) const {
        if (v.is_number()) return v.get<double>();
        // JSON has no notation for these three values, so they are stored as texts. Other texts
        // are refused, and whole numbers are accepted above: 3 reads as 3.0.
        if (v.is_string()) {
            const auto& text = v.get_ref<const std::string&>();
            if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
            if (text == "inf") return std::numeric_limits<double>::infinity();
            if (text == "-inf") return -std::numeric_limits<double>::infinity();
        }
        fail(what + " is not a number");
    }
    // Asks for a number written without a fraction: 3 passes, but 3.0 is a floating-point number
    // to the parser and fails.
    std::int64_t whole(const Json& v, const std::string& what) const {
        if (v.is_number_integer()) return v.get<std::int64_t>();
        if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(v.get<std::uint64_t>());
        fail(what + " is not a whole number");
    }
    int smallWhole(const Json& v, const std::string& what) const {
        const std::int64_t n = whole(v, what);
        // The range is checked before the cast, which would turn 4294967296 into 0.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) fail(what + " is out of range");
        return static_cast<int>(n);
    }
    bool flag(const Json& v, const std::string& what) const {
        if (!v.is_boolean()) fail(what + " is not true or false");
        return v.get<bool>();
    }
    std::string text(const Json& v, const std::string& what) const {
        if (!v.is_string()) fail(what + " is not a text");
        return v.get<std::string>();
    }
    // The position of the name in the table becomes the enumeration's number, so the table must
    // list the names in the order of the enumerators.
    template <typename Enum, std::size_t N>
    Enum named(const Json& v, const std::array<std::string_view, N>& names, const std::string& what) const {
        const auto value = archive::fromName<Enum>(text(v, what), names);
        if (!value) fail(what + " has the unknown value " + v.dump());
        return *value;
    }
    // Turns a stored reference into a table position: with 3 entries, 0 to 2 pass and -1 and 3
    // fail. An empty table refuses every reference, so callers can use the result without a check
    // of their own.
    std::size_t index(const Json& v, std::size_t size, const std::string& what) const {
        const std::int64_t n = whole(v, what);
        if (n < 0 || static_cast<std::uint64_t>(n) >= size)
            fail(what + " refers to entry " + std::to_string(n) + " of " + std::to_string(size));
        return static_cast<std::size_t>(n);
    }

    // Reads a member with the given reader when it is there; leaves the target as it is otherwise.
    template <typename Read>
    void member(const Json& parent, const char* name, const std::string& where, Read read) const {
        // The place is handed on for error messages and grows with each level, as in: camera 2
        // "zNear".
        const auto it = parent.find(name);
        if (it != parent.end()) read(*it, where + " \"" + name + "\"");
    }

    Transform matrix(const Json& v, const std::string& what) const {
        if (!v.is_array() || v.size() != 16) fail(what + " is not 16 numbers");
        Transform t;
        // Row by row: the number at position 6 goes to at(1, 2).
        for (int i = 0; i < 16; ++i)
            t.at(i / 4, i % 4) = real(v[static_cast<std::size_t>(i)], what);
        return t;
    }

    Color color(const Json& v, const std::string& what) const {
        if (!v.is_object()) fail(what + " is not a colour");
        // value gives null for a missing member, which named then refuses as not a text; the same
        // pattern serves the required members of bitmaps, sources and elements.
        const auto space = named<Color::ColorSpace>(v.value(key::space, Json()), archive::kColorSpaces, what);
        const Json& c = v.value(key::components, Json());
        // Four components are required in each colour space, although grey uses just the first
        // two.
        if (!c.is_array() || c.size() != 4) fail(what + " does not have 4 components");
        const double a = real(c[0], what), b = real(c[1], what), d = real(c[2], what), e = real(c[3], what);
        switch (space) {
        case Color::ColorSpace::sRGB:
            return Color::sRGB(a, b, d, e);
        case Color::ColorSpace::extendedSRGB:
            return Color::extendedSRGB(a, b, d, e);
        case Color::ColorSpace::grey:
            break;
        }
        return Color::grey(a, b);
    }

    // i must already have passed index. That also makes the lookups in the constant JSON valid,
    // since the table has the size of the list in the archive.
    imaging::BitmapPtr bitmap(std::size_t i) {
        if (bitmaps_[i]) return bitmaps_[i];
        const Json& b = (*root_)[key::bitmaps][i];
        const std::string what = "bitmap " + std::to_string(i);
        if (!b.is_object()) fail(what + " is not an object");
        const int width = smallWhole(b.value("width", Json()), what + " width");
        const int height = smallWhole(b.value("height", Json()), what + " height");
        const int channels = smallWhole(b.value("channels", Json()), what + " channels");
        const auto type =
            named<imaging::ComponentType>(b.value("componentType", Json()), archive::kComponentTypes, what);
        const auto model = named<imaging::ColorModel>(b.value("colorModel", Json()), archive::kColorModels, what);
        const SharedBytes& pixels = data_[index(b.value(key::data, Json()), data_.size(), what + " data")];
        // The byte count is checked as it is multiplied: 2^30 x 2^30 four-channel floats would wrap to 0.
        const auto size = width < 0 || height < 0 || channels < 1 || channels > 4
                              ? std::nullopt
                              : imaging::Bitmap::byteCountOf(width, height, channels, type);
        // The size must match exactly, so surplus bytes are refused too. No size at all means an
        // impossible side or channel count, or one that byteCountOf turned down.
        if (!size || *size != pixels->size()) fail(what + " does not match the size of its data");
        bitmaps_[i] = imaging::Bitmap::make(width, height, channels, type, model, *pixels);
        return bitmaps_[i];
    }

    // A stored value is null, true or false, or an object with a single member whose name is the
    // kind. The kind decides the type, not the notation: {"number": 3} becomes the double 3.0,
    // {"integer": 3} a whole number.
    Value value(const Json& v, const std::string& what) {
        if (v.is_null()) return {};
        if (v.is_boolean()) return v.get<bool>();
        if (!v.is_object() || v.size() != 1) fail(what + " is not a stored value");
        const auto first = v.begin();
        const std::string& tag = first.key();
        const Json& content = first.value();
        if (tag == key::integer) return whole(content, what);
        if (tag == key::number) return real(content, what);
        if (tag == key::color) return color(content, what);
        if (tag == key::text) return text(content, what);
        if (tag == key::url) return URL(text(content, what));
        // Copies the block, because the value owns its bytes while the table shares its own.
        if (tag == key::bytes) return Bytes(*data_[index(content, data_.size(), what)]);
        if (tag == key::bitmap) return bitmap(index(content, bitmaps_.size(), what));
        if (tag == key::transform) return matrix(content, what);
        fail(what + " has the unknown kind \"" + tag + "\"");
    }

    // Fills an existing property. Fields are looked up by the names in the field table, so absent
    // ones keep the target's value and unknown names in the archive are passed over.
    void property(const Json& p, MaterialProperty& target, const std::string& what) {
        if (!p.is_object()) fail(what + " is not an object");
        for (const auto& field : MaterialProperty::fields) {
            const auto it = p.find(field.name);
            if (it != p.end()) field.set(target, value(*it, what + " " + std::string(field.name)));
        }
        if (const auto custom = p.find(key::custom); custom != p.end()) {
            if (!custom->is_object()) fail(what + " custom values are not an object");
            for (const auto& [name, v] : custom->items())
                target.setValue(value(v, what + " " + name), name);
        }
    }

    MaterialPtr material(const Json& v) {
        // A null keeps its place in the geometry's list, so that the materials after it do not
        // move up.
        if (v.is_null()) return nullptr;
        const std::size_t i = index(v, materials_.size(), "a geometry material");
        if (materials_[i]) return materials_[i];
        const Json& m = (*root_)[key::materials][i];
        const std::string what = "material " + std::to_string(i);
        if (!m.is_object()) fail(what + " is not an object");
        MaterialPtr made = Material::make();
        // The slots object is required, while single slots, the settings and the custom values may
        // be missing.
        const Json& slots = object(m, key::slots, what);
        for (const Material::Slot slot : Material::allSlots()) {
            const auto it = slots.find(Material::slotName(slot));
            if (it != slots.end())
                property(*it, *made->property(slot), what + " " + std::string(Material::slotName(slot)));
        }
        if (const auto settings = m.find(key::settings); settings != m.end()) {
            if (!settings->is_object()) fail(what + " settings are not an object");
            for (const auto& field : Material::fields) {
                const auto it = settings->find(field.name);
                if (it != settings->end()) field.set(*made, value(*it, what + " " + std::string(field.name)));
            }
        }
        if (const auto custom = m.find(key::custom); custom != m.end()) {
            if (!custom->is_object()) fail(what + " custom values are not an object");
            for (const auto& [name, stored] : custom->items()) {
                // A custom value's name is one key-path component that names no slot or setting.
                if (name.empty() || name.find('.') != std::string::npos)
                    fail(what + " has a custom value without a plain name");
                made->setValue(value(stored, what + " " + name), name);
            }
        }
        // Entered once it is complete. This is enough because nothing stored inside a material
        // refers back to a material.
        materials_[i] = made;
        return made;
    }

    GeometrySourcePtr source(const Json& s, const std::string& what) {
        if (!s.is_object()) fail(what + " is not an object");
        const auto semantic = named<GeometrySourceSemantic>(s.value("semantic", Json()), archive::kSemantics, what);
        const SharedBytes& bytes = data_[index(s.value(key::data, Json()), data_.size(), what + " data")];
        const std::int64_t count = whole(s.value("vectorCount", Json()), what + " vector count");
        const bool floats = flag(s.value("usesFloatComponents", Json()), what);
        const int components = smallWhole(s.value("componentsPerVector", Json()), what + " components");
        const int size = smallWhole(s.value("bytesPerComponent", Json()), what + " component size");
        const std::int64_t offset = whole(s.value("dataOffset", Json()), what + " offset");
        const std::int64_t stride = whole(s.value("dataStride", Json()), what + " stride");
        // Bounds the numbers before they are cast to unsigned and multiplied below: a vector is
        // then at most 16 * 8 = 128 bytes.
        if (count < 0 || components < 1 || components > 16 || (size != 1 && size != 2 && size != 4 && size != 8) ||
            offset < 0 || stride < 0)
            fail(what + " has an impossible layout");
        if (count > 0) {
            // The last vector must end inside the data; a stride of 0 means packed vectors.
            const std::uint64_t vector = std::uint64_t(components) * std::uint64_t(size);
            // The last vector needs its own bytes, not a whole stride: 10 vectors of 12 bytes at
            // stride 32 take 9 * 32 + 12 = 300 bytes. With stride 0 the step is 12 and they take
            // 120.
            const std::uint64_t step = stride > 0 ? std::uint64_t(stride) : vector;
            const std::uint64_t available = bytes->size();
            // The order of the tests matters. The first keeps the subtraction from going below
            // zero, and the second bounds (count - 1) * step by the bytes left, so that the sum in
            // the third cannot wrap round.
            if (std::uint64_t(offset) > available ||
                std::uint64_t(count - 1) > (available - std::uint64_t(offset)) / std::max<std::uint64_t>(step, 1) ||
                std::uint64_t(offset) + std::uint64_t(count - 1) * step + vector > available)
                fail(what + " claims " + std::to_string(count) + " vectors, more than its " +
                     std::to_string(available) + " bytes hold");
        }
        return std::make_shared<GeometrySource>(bytes, semantic, count, floats, components, size, offset, stride);
    }

    GeometryElementPtr element(const Json& e, const std::string& what) {
        if (!e.is_object()) fail(what + " is not an object");
        const auto type =
            named<GeometryPrimitiveType>(e.value("primitiveType", Json()), archive::kPrimitiveTypes, what);
        const SharedBytes& bytes = data_[index(e.value(key::data, Json()), data_.size(), what + " data")];
        const std::int64_t count = whole(e.value("primitiveCount", Json()), what + " primitive count");
        const int width = smallWhole(e.value("bytesPerIndex", Json()), what + " index size");
        if (count < 0 || (width != 1 && width != 2 && width != 4)) fail(what + " has an impossible layout");
        const std::uint64_t n = std::uint64_t(count);
        const std::uint64_t perPrimitive = type == GeometryPrimitiveType::triangles ? 3
                                           : type == GeometryPrimitiveType::line    ? 2
                                                                                    : 1;
        // A strip needs one index per triangle plus two to begin with, which this adds: 4
        // triangles take 6 indices, or 12 bytes at 2 bytes each.
        const std::uint64_t extra = type == GeometryPrimitiveType::triangleStrip && n > 0 ? 2 : 0;
        // n is compared alone first, so that the product in the second test starts from a number
        // no larger than the data and cannot wrap.
        if (n > bytes->size() || (n * perPrimitive + extra) * std::uint64_t(width) > bytes->size())
            fail(what + " claims " + std::to_string(count) + " primitives, more than its " +
                 std::to_string(bytes->size()) + " bytes hold");
        return std::make_shared<GeometryElement>(bytes, type, count, width);
    }

    // Unlike material, this takes no null: a node without a geometry leaves the member out.
    GeometryPtr geometry(const Json& v) {
        const std::size_t i = index(v, geometries_.size(), "a node's geometry");
        if (geometries_[i]) return geometries_[i];
        const Json& g = (*root_)[key::geometries][i];
        const std::string what = "geometry " + std::to_string(i);
        if (!g.is_object()) fail(what + " is not an object");
        std::vector<GeometrySourcePtr> sources;
        for (const Json& s : array(g, key::sources, what + " sources"))
            sources.push_back(source(s, what + " source " + std::to_string(sources.size())));
        std::vector<GeometryElementPtr> elements;
        for (const Json& e : array(g, key::elements, what + " elements"))
            elements.push_back(element(e, what + " element " + std::to_string(elements.size())));
        GeometryPtr made = Geometry::make(std::move(sources), std::move(elements));
        std::vector<MaterialPtr> materials;
        for (const Json& m : array(g, key::materials, what + " materials"))
            materials.push_back(material(m));
        made->setMaterials(std::move(materials));
        member(g, "name", what, [&](const Json& n, const std::string& w) { made->setName(text(n, w)); });
        member(g, "subdivisionLevel", what,
               [&](const Json& n, const std::string& w) { made->setSubdivisionLevel(smallWhole(n, w)); });
        member(g, key::tessellator, what, [&](const Json& t, const std::string& w) {
            if (!t.is_object()) fail(w + " is not an object");
            // Starts from the default settings, which members missing from the archive leave in
            // place. It is handed over at the end, and for a geometry without this member
            // setTessellator is not called.
            GeometryTessellator tessellator;
            member(t, "isAdaptive", w,
                   [&](const Json& x, const std::string& ww) { tessellator.isAdaptive = flag(x, ww); });
            member(t, "isScreenSpace", w,
                   [&](const Json& x, const std::string& ww) { tessellator.isScreenSpace = flag(x, ww); });
            member(t, "maximumEdgeLength", w,
                   [&](const Json& x, const std::string& ww) { tessellator.maximumEdgeLength = real(x, ww); });
            member(t, "edgeTessellationFactor", w,
                   [&](const Json& x, const std::string& ww) { tessellator.edgeTessellationFactor = real(x, ww); });
            member(t, "insideTessellationFactor", w,
                   [&](const Json& x, const std::string& ww) { tessellator.insideTessellationFactor = real(x, ww); });
            member(t, "tessellationFactorScale", w,
                   [&](const Json& x, const std::string& ww) { tessellator.tessellationFactorScale = real(x, ww); });
            member(t, "partitionMode", w, [&](const Json& x, const std::string& ww) {
                tessellator.partitionMode = named<TessellationPartitionMode>(x, archive::kPartitionModes, ww);
            });
            member(t, "smoothingMode", w, [&](const Json& x, const std::string& ww) {
                tessellator.smoothingMode = named<TessellationSmoothingMode>(x, archive::kSmoothingModes, ww);
            });
            made->setTessellator(tessellator);
        });
        geometries_[i] = made;
        return made;
    }

    CameraPtr camera(const Json& v) {
        const std::size_t i = index(v, cameras_.size(), "a node's camera");
        if (cameras_[i]) return cameras_[i];
        const Json& c = (*root_)[key::cameras][i];
        const std::string what = "camera " + std::to_string(i);
        if (!c.is_object()) fail(what + " is not an object");
        // Members missing from the archive keep the defaults of a new Camera, so an empty object
        // is a valid camera here.
        auto made = std::make_shared<Camera>();
        // Pairs of member name and pointer to member, read by one loop. The first row spells out
        // std::pair, from which the type of the list is deduced, so the fields here must share one
        // type.
        const auto reals = {
            std::pair{"zNear", &Camera::zNear},         {"zFar", &Camera::zFar},
            {"fieldOfView", &Camera::fieldOfView},      {"focalLength", &Camera::focalLength},
            {"sensorHeight", &Camera::sensorHeight},    {"orthographicScale", &Camera::orthographicScale},
            {"exposureOffset", &Camera::exposureOffset}};
        for (const auto& entry : reals) {
            const auto field = entry.second; // a copy: lambdas cannot capture structured bindings everywhere
            member(c, entry.first, what, [&](const Json& x, const std::string& w) { (*made).*field = real(x, w); });
        }
        // The same pattern for the flags, apart from the list above because a pointer to a bool
        // member has another type.
        const auto flags = {std::pair{"automaticallyAdjustsZRange", &Camera::automaticallyAdjustsZRange},
                            {"usesOrthographicProjection", &Camera::usesOrthographicProjection},
                            {"wantsHDR", &Camera::wantsHDR},
                            {"wantsExposureAdaptation", &Camera::wantsExposureAdaptation}};
        for (const auto& entry : flags) {
            const auto field = entry.second;
            member(c, entry.first, what, [&](const Json& x, const std::string& w) { (*made).*field = flag(x, w); });
        }
        member(c, "projectionDirection", what, [&](const Json& x, const std::string& w) {
            made->projectionDirection = named<ProjectionDirection>(x, archive::kProjectionDirections, w);
        });
        member(c, "name", what, [&](const Json& x, const std::string& w) { made->name = text(x, w); });
        cameras_[i] = made;
        return made;
    }

    LightPtr light(const Json& v) {
        const std::size_t i = index(v, lights_.size(), "a node's light");
        if (lights_[i]) return lights_[i];
        const Json& l = (*root_)[key::lights][i];
        const std::string what = "light " + std::to_string(i);
        if (!l.is_object()) fail(what + " is not an object");
        auto made = std::make_shared<Light>();
        const auto reals = {std::pair{"intensity", &Light::intensity},
                            {"temperature", &Light::temperature},
                            {"shadowRadius", &Light::shadowRadius},
                            {"attenuationStartDistance", &Light::attenuationStartDistance},
                            {"attenuationEndDistance", &Light::attenuationEndDistance},
                            {"spotInnerAngle", &Light::spotInnerAngle},
                            {"spotOuterAngle", &Light::spotOuterAngle}};
        for (const auto& entry : reals) {
            const auto field = entry.second;
            member(l, entry.first, what, [&](const Json& x, const std::string& w) { (*made).*field = real(x, w); });
        }
        member(l, "type", what,
               [&](const Json& x, const std::string& w) { made->type = named<LightType>(x, archive::kLightTypes, w); });
        // A light's colours are stored plainly, without the kind that value expects around a
        // colour.
        member(l, "color", what, [&](const Json& x, const std::string& w) { made->color = color(x, w); });
        member(l, "shadowColor", what, [&](const Json& x, const std::string& w) { made->shadowColor = color(x, w); });
        member(l, "castsShadow", what, [&](const Json& x, const std::string& w) { made->castsShadow = flag(x, w); });
        // The mask is read as a signed int: one with every bit set must be stored as -1, and
        // 4294967295 is out of range.
        member(l, "categoryBitMask", what,
               [&](const Json& x, const std::string& w) { made->categoryBitMask = smallWhole(x, w); });
        member(l, "name", what, [&](const Json& x, const std::string& w) { made->name = text(x, w); });
        lights_[i] = made;
        return made;
    }

    // Reads the node's own fields and shared objects into target, then makes its children and
    // calls itself for them. The root is at depth 0.
    void fillNode(const Json& n, Node& target, int depth) {
        // This is the exact bound, 256 levels below the root; the one on JSON nesting in decode
        // leaves some room. It also limits how deep this function calls itself.
        if (depth > detail::kMaximumNodeDepth)
            fail("the node tree is deeper than " + std::to_string(detail::kMaximumNodeDepth) + " levels");
        if (!n.is_object()) fail("a node is not an object");
        const std::string what = "a node";
        for (const auto& field : Node::fields) {
            // Reference fields are skipped here; geometry, camera and light are read below as
            // indexes into the archive's lists.
            if (field.kind == FieldKind::reference) continue;
            const auto it = n.find(field.name);
            if (it != n.end()) field.set(target, value(*it, what + " " + std::string(field.name)));
        }
        member(n, "geometry", what, [&](const Json& x, const std::string&) { target.setGeometry(geometry(x)); });
        member(n, "camera", what, [&](const Json& x, const std::string&) { target.setCamera(camera(x)); });
        member(n, "light", what, [&](const Json& x, const std::string&) { target.setLight(light(x)); });
        for (const Json& child : array(n, key::children, "a node's children")) {
            NodePtr made = Node::make();
            // The child gets its own fields and children before it is added to target.
            fillNode(child, *made, depth + 1);
            target.addChildNode(made);
        }
    }

    std::filesystem::path file_;
    const Json* root_ = nullptr;
    std::vector<SharedBytes> data_;
    // Entry i here and in the tables below belongs to entry i of the archive's list of that kind.
    std::vector<imaging::BitmapPtr> bitmaps_;
    std::vector<MaterialPtr> materials_;
    std::vector<GeometryPtr> geometries_;
    std::vector<CameraPtr> cameras_;
    std::vector<LightPtr> lights_;
};

} // namespace

ScenePtr SceneArchive::decode(std::span<const std::uint8_t> bytes, const std::filesystem::path& file) {
    return Reader(file).decode(bytes);
}

ScenePtr SceneArchive::read(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    // Just the reading of the file is inside the try: its failure becomes unreadable, while errors
    // about the content come from decode as they are.
    try {
        bytes = platform::foundation::readFileBytes(path);
    } catch (const platform::foundation::FileError& e) {
        throw SceneFileError(Code::unreadable, path, e.failureReason());
    }
    return decode(bytes, path);
}

} // namespace platform::scene
