/*
 * Turns a scene into one JSON text and can put that text in a file. A single walk from the
 * background, lighting environment and root node writes nodes in place, while materials,
 * geometries, cameras, lights, bitmaps and binary blocks go into tables, and the scene refers to
 * them by index. An object shared by several users is therefore stored once. The walk fills the
 * tables, so it has to finish before they are put in the root object; bitmaps come next, because
 * they add blocks of their own, and the binary blocks are encoded last. A writer serves one
 * encoding only.
 */
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneArchiveFormat.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Transaction.h"

namespace platform::scene {

namespace {

using Json = nlohmann::json;
namespace archive = detail::archive;
namespace key = detail::archive::key;

// JSON has no infinities or NaN: those are stored as texts.
Json number(double value) {
    // Without this, the JSON library would write a non-finite double as null and its value would
    // be lost. NaN is tested first because it has no sign to choose a text by.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return value;
}

// Sixteen numbers in a flat array, with the first argument of at() changing slowest: entry 6 is
// at(1, 2) and entry 15 is at(3, 3). A reader has to use the same order.
Json matrix(const Transform& t) {
    Json values = Json::array();
    for (int i = 0; i < 16; ++i)
        values.push_back(number(t.at(i / 4, i % 4)));
    return values;
}

// Components are written as they stand in the color's own space, without conversion, so they mean
// nothing without the space name beside them.
Json colorJson(const Color& c) {
    Json components = Json::array();
    for (const double v : c.components())
        components.push_back(number(v));
    return {{key::space, archive::nameOf(c.colorSpace(), archive::kColorSpaces)}, {key::components, components}};
}

// Gives each shared object (by identity) one entry of its table, in the order first met.
template <typename Pointer> class Table {
public:
    // The entry's index and whether it is new.
    std::pair<std::size_t, bool> add(const Pointer& object) {
        // The size before insertion is the new index, so the third distinct object gets 2. For an
        // object already present, emplace changes nothing and returns the entry with its old
        // index.
        const auto [it, isNew] = index_.emplace(object.get(), objects_.size());
        if (isNew) objects_.push_back(object);
        return {it->second, isNew};
    }
    const std::vector<Pointer>& objects() const { return objects_; }

private:
    // Keys are bare addresses. They stay unique because objects_ holds a pointer to each entered
    // object: a temporary block made during encoding can't be freed and have its address reused by
    // a different one.
    std::map<const void*, std::size_t> index_;
    std::vector<Pointer> objects_;
};

// Holds the state of one encoding. The finished arrays are moved out at the end while the index
// tables stay filled, so a second encode() on the same object would produce indices without
// matching entries.
class Writer {
public:
    // Both arguments are kept by reference and must outlive the writer.
    Writer(const SceneArchive::Progress& progress, const SceneArchive::ContentsReplacements& replacements)
        : progress_(progress), replacements_(replacements) {}

    std::string encode(const Scene& scene) {
        // Held until the function returns, so the walk, the serialization and the progress
        // callbacks all run under it.
        TransactionLock lock;
        Json sceneJson;
        sceneJson[key::background] = property(*scene.background());
        sceneJson[key::lightingEnvironment] = property(*scene.lightingEnvironment());
        sceneJson[key::rootNode] = node(*scene.rootNode());

        Json root;
        root[key::format] = archive::kFormatName;
        root[key::version] = SceneArchive::version;
        root[key::scene] = std::move(sceneJson);
        // These arrays are complete only after the three calls above; moving them earlier would
        // drop the entries added later. The order of assignment doesn't show in the text, since
        // the library's default object sorts its keys.
        root[key::materials] = std::move(materials_);
        root[key::geometries] = std::move(geometries_);
        root[key::cameras] = std::move(cameras_);
        root[key::lights] = std::move(lights_);
        // Has to come before the data array is built, because each bitmap adds a block to data_
        // here.
        Json bitmaps = Json::array();
        for (const auto& bitmap : bitmaps_.objects()) {
            const auto* first = bitmap->data();
            // The pixels are copied into a new block, so each bitmap gets its own data entry even
            // if its bytes equal those of another.
            const std::size_t block = dataIndex(std::make_shared<const Bytes>(first, first + bitmap->byteCount()));
            bitmaps.push_back({{"width", bitmap->width()},
                               {"height", bitmap->height()},
                               {"channels", bitmap->channels()},
                               {"componentType", archive::nameOf(bitmap->componentType(), archive::kComponentTypes)},
                               {"colorModel", archive::nameOf(bitmap->colorModel(), archive::kColorModels)},
                               {key::data, block}});
        }
        root[key::bitmaps] = std::move(bitmaps);
        Json data = Json::array();
        const auto& blocks = data_.objects();
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            data.push_back(platform::foundation::base64Encoded(*blocks[i]));
            // Blocks take the first 0.9 of the progress: four of them report 0.225, 0.45, 0.675
            // and 0.9. With a single block this step is silent and only the final 1.0 is reported.
            if (progress_ && blocks.size() > 1) progress_(0.9 * double(i + 1) / double(blocks.size()));
        }
        root[key::data] = std::move(data);
        // Texts of the scene graph are UTF-8; a stray invalid byte (a file name from elsewhere) becomes U+FFFD
        // rather than failing the whole archive.
        std::string text = root.dump(1, ' ', false, Json::error_handler_t::replace);
        // Reported only once the text exists, so an encoding that throws never reaches 1.0.
        if (progress_) progress_(1.0);
        return text;
    }

private:
    // Null bytes are mapped to one static empty block, so all of them share a single entry and an
    // index always refers to a real block.
    std::size_t dataIndex(const SharedBytes& bytes) {
        static const SharedBytes empty = std::make_shared<const Bytes>();
        return data_.add(bytes ? bytes : empty).first;
    }

    // Null and bool are stored bare; the other kinds become an object with one key that names the
    // kind. This keeps an infinite number, stored as the text "inf", distinct from a string that
    // reads "inf". Bitmaps are shared by identity, but a byte value is copied into a new block on
    // each call, so equal byte values aren't merged.
    Json value(const Value& v) {
        return std::visit(
            [&](const auto& x) -> Json {
                using T = std::decay_t<decltype(x)>;
                // The last branch takes whatever the earlier ones don't and passes it to matrix().
                // A new kind of value needs a branch of its own before it, or it fails to compile
                // unless it converts to a Transform.
                if constexpr (std::is_same_v<T, std::monostate>)
                    return nullptr;
                else if constexpr (std::is_same_v<T, bool>)
                    return x;
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    return {{key::integer, x}};
                else if constexpr (std::is_same_v<T, double>)
                    return {{key::number, number(x)}};
                else if constexpr (std::is_same_v<T, Color>)
                    return {{key::color, colorJson(x)}};
                else if constexpr (std::is_same_v<T, std::string>)
                    return {{key::text, x}};
                else if constexpr (std::is_same_v<T, URL>)
                    return {{key::url, x.absoluteString()}};
                else if constexpr (std::is_same_v<T, Bytes>)
                    return {{key::bytes, dataIndex(std::make_shared<const Bytes>(x))}};
                else if constexpr (std::is_same_v<T, imaging::BitmapPtr>)
                    return {{key::bitmap, bitmaps_.add(x).first}};
                else
                    return {{key::transform, matrix(x)}};
            },
            v.storage());
    }

    Json customValues(const std::map<std::string, Value, std::less<>>& custom) {
        Json out = Json::object();
        for (const auto& [name, v] : custom)
            out[name] = value(v);
        return out;
    }

    Json property(const MaterialProperty& p) {
        Json out = Json::object();
        // Replacements are keyed by the property's address, so they apply to that very object and
        // not to an equal one. Only its "contents" field is replaced; the other fields and the
        // custom values still come from the property.
        const auto replaced = replacements_.find(&p);
        for (const auto& field : MaterialProperty::fields) {
            const bool isContents = std::string_view(field.name) == "contents";
            out[std::string(field.name)] =
                value(isContents && replaced != replacements_.end() ? replaced->second : field.get(p));
        }
        if (!p.customValues().empty()) out[key::custom] = customValues(p.customValues());
        return out;
    }

    // Every slot is written, whether or not it was changed, and each goes through property(), so
    // replacements reach material slots too.
    Json material(const Material& m) {
        Json slots = Json::object();
        for (const Material::Slot slot : Material::allSlots())
            slots[std::string(Material::slotName(slot))] = property(*m.property(slot));
        Json settings = Json::object();
        for (const auto& field : Material::fields)
            settings[std::string(field.name)] = value(field.get(m));
        Json out = {{key::slots, std::move(slots)}, {key::settings, std::move(settings)}};
        if (!m.customValues().empty()) out[key::custom] = customValues(m.customValues());
        return out;
    }

    // A null material becomes a JSON null and never enters the table, where it would take an index
    // and then be dereferenced. Each new table entry is followed by exactly one push, which keeps
    // materials_ in step with the indices.
    Json materialIndex(const MaterialPtr& m) {
        if (!m) return nullptr;
        const auto [index, isNew] = materialTable_.add(m);
        if (isNew) materials_.push_back(material(*m));
        return index;
    }

    // Expects a non-null geometry; node() checks that. A geometry met again returns its index at
    // once, without rebuilding its sources and elements.
    Json geometryIndex(const GeometryPtr& g) {
        const auto [index, isNew] = geometryTable_.add(g);
        if (!isNew) return index;
        Json sources = Json::array();
        // The whole buffer is stored along with offset and stride, so sources interleaved in one
        // buffer refer to the same block.
        for (const auto& s : g->sources()) {
            sources.push_back({{"semantic", archive::nameOf(s->semantic(), archive::kSemantics)},
                               {key::data, dataIndex(s->data())},
                               {"vectorCount", s->vectorCount()},
                               {"usesFloatComponents", s->usesFloatComponents()},
                               {"componentsPerVector", s->componentsPerVector()},
                               {"bytesPerComponent", s->bytesPerComponent()},
                               {"dataOffset", s->dataOffset()},
                               {"dataStride", s->dataStride()}});
        }
        Json elements = Json::array();
        for (const auto& e : g->elements()) {
            // An element's indices in a buffer it shares (at an offset) are stored as a block of their own.
            const auto bytes = e->indexBytes();
            // The original buffer is shared only if the indices cover all of it. Indices at offset
            // 120, or 300 bytes at the start of a 600-byte buffer, are copied out. That is why no
            // offset is written for an element.
            const SharedBytes own = e->dataOffset() == 0 && bytes.size() == e->data()->size()
                                        ? e->data()
                                        : std::make_shared<const Bytes>(bytes.begin(), bytes.end());
            elements.push_back({{"primitiveType", archive::nameOf(e->primitiveType(), archive::kPrimitiveTypes)},
                                {key::data, dataIndex(own)},
                                {"primitiveCount", e->primitiveCount()},
                                {"bytesPerIndex", e->bytesPerIndex()}});
        }
        Json materials = Json::array();
        // Null materials keep their place as nulls, so the positions in the list don't shift.
        for (const auto& m : g->materials())
            materials.push_back(materialIndex(m));
        Json out = {{key::sources, std::move(sources)},
                    {key::elements, std::move(elements)},
                    {key::materials, std::move(materials)},
                    {"subdivisionLevel", g->subdivisionLevel()}};
        if (g->name()) out["name"] = *g->name();
        if (const auto& t = g->tessellator()) {
            out[key::tessellator] = {{"isAdaptive", t->isAdaptive},
                                     {"isScreenSpace", t->isScreenSpace},
                                     {"maximumEdgeLength", number(t->maximumEdgeLength)},
                                     {"edgeTessellationFactor", number(t->edgeTessellationFactor)},
                                     {"insideTessellationFactor", number(t->insideTessellationFactor)},
                                     {"tessellationFactorScale", number(t->tessellationFactorScale)},
                                     {"partitionMode", archive::nameOf(t->partitionMode, archive::kPartitionModes)},
                                     {"smoothingMode", archive::nameOf(t->smoothingMode, archive::kSmoothingModes)}};
        }
        // Geometries are entered before any later one can refer to them, so indices stay in step with the table.
        geometries_.push_back(std::move(out));
        return index;
    }

    // Nodes that share a camera get the same index, and its settings are written at the first
    // meeting only. Going through number() lets a value such as an infinite zFar survive.
    Json cameraIndex(const CameraPtr& c) {
        const auto [index, isNew] = cameraTable_.add(c);
        if (isNew) {
            Json out = {
                {"zNear", number(c->zNear)},
                {"zFar", number(c->zFar)},
                {"automaticallyAdjustsZRange", c->automaticallyAdjustsZRange},
                {"fieldOfView", number(c->fieldOfView)},
                {"projectionDirection", archive::nameOf(c->projectionDirection, archive::kProjectionDirections)},
                {"focalLength", number(c->focalLength)},
                {"sensorHeight", number(c->sensorHeight)},
                {"usesOrthographicProjection", c->usesOrthographicProjection},
                {"orthographicScale", number(c->orthographicScale)},
                {"wantsHDR", c->wantsHDR},
                {"wantsExposureAdaptation", c->wantsExposureAdaptation},
                {"exposureOffset", number(c->exposureOffset)}};
            if (c->name) out["name"] = *c->name;
            cameras_.push_back(std::move(out));
        }
        return index;
    }

    Json lightIndex(const LightPtr& l) {
        const auto [index, isNew] = lightTable_.add(l);
        if (isNew) {
            Json out = {{"type", archive::nameOf(l->type, archive::kLightTypes)},
                        {"color", colorJson(l->color)},
                        {"intensity", number(l->intensity)},
                        {"temperature", number(l->temperature)},
                        {"castsShadow", l->castsShadow},
                        {"shadowRadius", number(l->shadowRadius)},
                        {"shadowColor", colorJson(l->shadowColor)},
                        {"attenuationStartDistance", number(l->attenuationStartDistance)},
                        {"attenuationEndDistance", number(l->attenuationEndDistance)},
                        {"spotInnerAngle", number(l->spotInnerAngle)},
                        {"spotOuterAngle", number(l->spotOuterAngle)},
                        {"categoryBitMask", l->categoryBitMask}};
            if (l->name) out["name"] = *l->name;
            lights_.push_back(std::move(out));
        }
        return index;
    }

    // Writes a node and, by recursion, everything below it. Nodes have no table: each is written
    // in full inside its parent, so the nesting of the JSON is the hierarchy itself.
    Json node(const Node& n) {
        Json out = Json::object();
        for (const auto& field : Node::fields) {
            // Reference fields are skipped here because they point to objects; the geometry,
            // camera and light follow below as table indices.
            if (field.kind != FieldKind::reference) out[std::string(field.name)] = value(field.get(n));
        }
        // An absent geometry, camera or light leaves its key out rather than storing null.
        if (auto g = n.geometry()) out["geometry"] = geometryIndex(g);
        if (auto c = n.camera()) out["camera"] = cameraIndex(c);
        if (auto l = n.light()) out["light"] = lightIndex(l);
        Json children = Json::array();
        for (const auto& child : n.childNodes())
            children.push_back(node(*child));
        out[key::children] = std::move(children);
        return out;
    }

    const SceneArchive::Progress& progress_;
    const SceneArchive::ContentsReplacements& replacements_;
    Table<SharedBytes> data_;
    Table<imaging::BitmapPtr> bitmaps_;
    Table<MaterialPtr> materialTable_;
    Table<GeometryPtr> geometryTable_;
    Table<CameraPtr> cameraTable_;
    Table<LightPtr> lightTable_;
    // Started as arrays because a default Json is null: a scene without materials then stores an
    // empty list.
    Json materials_ = Json::array();
    Json geometries_ = Json::array();
    Json cameras_ = Json::array();
    Json lights_ = Json::array();
};

} // namespace

std::string SceneArchive::encode(const Scene& scene, const Progress& progress,
                                 const ContentsReplacements& replacements) {
    return Writer(progress, replacements).encode(scene);
}

void SceneArchive::write(const Scene& scene, const std::filesystem::path& path, const Progress& progress,
                         const ContentsReplacements& replacements) {
    // The text is complete before the file is touched, so a failed encoding leaves the path alone.
    // It stands outside the try block, so its exceptions reach the caller unchanged.
    const std::string text = encode(scene, progress, replacements);
    try {
        platform::foundation::writeFileAtomically(path, text);
    } catch (const platform::foundation::FileError& e) {
        // Only file errors are translated, with the path and the underlying reason kept for the
        // caller.
        throw SceneFileError(SceneFileError::Code::unwritable, path, e.failureReason());
    }
}

} // namespace platform::scene
