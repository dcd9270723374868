/*
 * Reads USD layers, from text or crate bytes, and flattens the root layer with the chosen
 * variants, references and payloads into one tree of prims. Each layer is parsed once, its asset
 * values are turned into keys, and it is kept under its own key. Composition first counts what the
 * result would hold, which already loads the layers it reaches, and only then copies prims
 * recursively. Local opinions come first, then variants, references and payloads, and each merge
 * only fills what stronger opinions left open. An arc that cannot be resolved is logged and
 * skipped, while cycles, exceeded limits and unreadable layers end the whole composition with a
 * SceneFileError.
 */
#include "Platform/Scene/Files/USD/USDStage.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/USD/USDATextReader.h"
#include "Platform/Scene/Files/USD/USDCrateReader.h"

namespace platform::scene::detail::usd {

namespace {

constexpr const char* logCategory = "USD";
// A layer or asset key is a scheme followed by a member name or an absolute path, such as
// "zip:tex/wood.png". The code branches on the prefix and cuts it off by its length, so keys must
// be built with these same constants.
constexpr const char* zipScheme = "zip:";
constexpr const char* fileScheme = "file:";
// How many references may lead from one prim to the next, how many layers one scene may read, and how many prims
// composition may make: enough for real scenes, and a bound for files built to blow up.
constexpr int kMaximumArcDepth = 32;
// The root layer counts too: with 256 layers held, the request for another one fails before it is
// read.
constexpr std::size_t kMaximumLayers = 256;
constexpr std::size_t kMaximumComposedPrims = 1'000'000;
// Counts the numbers and texts in property default values, summed over every copy that composition
// makes.
constexpr std::size_t kMaximumComposedValues = 64'000'000;

// True when path is prefix itself or something beneath it. The character after the prefix must be
// a separator, so "/Chair" covers "/Chair/Leg" and "/Chair.size" but not "/Chair2".
bool startsWithPath(const std::string& path, const std::string& prefix) {
    if (path.size() < prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
    if (path.size() == prefix.size()) return true;
    const char next = path[prefix.size()];
    return next == '/' || next == '.' || next == '{' || next == '[';
}

// Moves the paths under from (prim paths of a referenced layer) to under to (where the prim landed).
void remapPaths(LayerPrim& prim, const std::string& from, const std::string& to) {
    auto move = [&](std::string& path) {
        // With from "/Chair" and to "/Room/Seat", "/Chair/Leg" becomes "/Room/Seat/Leg". A path
        // outside from stays as it is.
        if (startsWithPath(path, from)) path = to + path.substr(from.size());
    };
    for (LayerProperty& p : prim.properties) {
        for (std::string& t : p.targets)
            move(t);
        if (p.defaultValue)
            for (std::string& t : p.defaultValue->paths)
                move(t);
    }
    for (LayerPrim& child : prim.children)
        remapPaths(child, from, to);
}

// Folds the weaker opinions of weak into strong.
void mergeWeaker(LayerPrim& strong, const LayerPrim& weak) {
    if (strong.typeName.empty()) strong.typeName = weak.typeName;
    // A def on either side makes the result a def, so an "over" that references a defined prim
    // becomes defined. The weaker side never lowers a def.
    if (weak.specifier == Specifier::def) strong.specifier = Specifier::def;
    // emplace leaves a key that is already present untouched, which keeps the stronger value.
    for (const auto& [key, value] : weak.metadata)
        strong.metadata.emplace(key, value);
    for (const LayerProperty& w : weak.properties) {
        LayerProperty* s = nullptr;
        for (LayerProperty& candidate : strong.properties)
            if (candidate.name == w.name) s = &candidate;
        if (!s) {
            strong.properties.push_back(w);
            continue;
        }
        if (s->typeName.empty()) s->typeName = w.typeName;
        // Each part of a property is filled separately: a strong property with targets but no
        // default takes the weaker default and keeps its own targets.
        if (!s->defaultValue) s->defaultValue = w.defaultValue;
        if (s->targets.empty()) s->targets = w.targets;
        for (const auto& [key, value] : w.metadata)
            s->metadata.emplace(key, value);
    }
    for (const LayerPrim& w : weak.children) {
        LayerPrim* s = nullptr;
        for (LayerPrim& candidate : strong.children)
            if (candidate.name == w.name) s = &candidate;
        // A child known to both sides is merged recursively; one that only the weaker side has is
        // appended whole, after the stronger side's children.
        if (s)
            mergeWeaker(*s, w);
        else
            strong.children.push_back(w);
    }
}

// "a/./b/../c" as "a/c"; none when ".." climbs above the start.
std::optional<std::string> normalMemberPath(const std::string& folder, const std::string& relative) {
    std::vector<std::string> parts;
    auto add = [&](const std::string& text) {
        std::size_t at = 0;
        while (at <= text.size()) {
            const std::size_t end = std::min(text.find('/', at), text.size());
            const std::string part = text.substr(at, end - at);
            if (part == "..") {
                if (parts.empty()) return false;
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            at = end + 1;
        }
        return true;
    };
    if (!add(folder) || !add(relative)) return std::nullopt;
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// Holds the state of one composition: the layers read so far, the arcs being followed and the
// running counts. It keeps a reference to the LayerSource, which must outlive it.
class Composer {
public:
    explicit Composer(const LayerSource& source) : source_(source) {
        if (source.isPackage) {
            if (source.members.empty()) fail("the package holds no layer");
            // The first member of a package is taken as its root layer, so the order of members
            // matters.
            rootKey_ = zipScheme + source.members.front().name;
        } else if (!source.file.empty()) {
            // Made absolute and normalised as resolve does it, so a reference that leads back to
            // the root file yields the same key and finds the layer already read.
            const std::filesystem::path file = std::filesystem::absolute(source.file).lexically_normal();
            folder_ = file.parent_path();
            rootKey_ = fileScheme + file.string();
        } else {
            rootKey_ = "memory:";
        }
    }

    ComposedStage compose() {
        const ReadLayer& root = layer(rootKey_);
        // References that nest copies of copies (a billion laughs made of prims) are refused before anything is
        // copied: what composition would make is counted first, each prim once.
        Cost total;
        for (const LayerPrim& prim : root.prims)
            total += cost(rootKey_, prim, 0);
        // The totals stop at one past each limit, which is just enough for this check to fail on
        // them.
        checkLimits(total.prims, total.values);
        ComposedStage stage;
        // Only the root layer's metadata reaches the stage; that of referenced layers is used for
        // nothing but finding their default prim.
        stage.metadata = root.metadata;
        if (root.metadata.contains("subLayers"))
            foundation::logInfo(logCategory, "sublayers are read past: only the root layer's prims are shown");
        for (const LayerPrim& prim : root.prims)
            stage.prims.push_back(composePrim(rootKey_, prim, "/" + prim.name, 0, 1));
        return stage;
    }

private:
    [[noreturn]] void fail(const std::string& reason) const {
        throw SceneFileError(SceneFileError::Code::malformed, source_.file, reason);
    }

    const ZipMember* member(const std::string& name) const {
        for (const ZipMember& m : source_.members)
            if (m.name == name) return &m;
        return nullptr;
    }

    // The key of the file an asset path names from the layer key, or "" when it is outside the package or folder
    // or does not exist.
    std::string resolve(const std::string& fromKey, const std::string& asset) const {
        // Web addresses are not followed. A NUL is refused because system calls would end the name
        // there and open a different file from the one checked.
        if (asset.empty() || asset.find("://") != std::string::npos || asset.find('\0') != std::string::npos) return {};
        if (fromKey.starts_with(zipScheme)) {
            if (asset.starts_with("/")) return {};
            const std::string from = fromKey.substr(std::strlen(zipScheme));
            const std::size_t slash = from.rfind('/');
            // Relative to the folder of the naming layer: from "scenes/room.usda", "../tex/a.png"
            // becomes "tex/a.png", which must then be a member.
            const auto name = normalMemberPath(slash == std::string::npos ? "" : from.substr(0, slash), asset);
            if (!name || !member(*name)) return {};
            return zipScheme + *name;
        }
        // A scene read from memory has no folder, so no asset of it resolves.
        if (!fromKey.starts_with(fileScheme) || folder_.empty()) return {};
        const std::filesystem::path from(fromKey.substr(std::strlen(fileScheme)));
        const std::filesystem::path named(asset);
        // A relative name starts at the folder of the layer that holds it, but the limit is the
        // root layer's folder. With the root in /s, /s/props/chair.usda may name "../tex/a.png",
        // which is /s/tex/a.png.
        const std::filesystem::path path =
            (named.is_absolute() ? named : from.parent_path() / named).lexically_normal();
        if (!inside(path, folder_)) return {};
        // Links must not lead out of the folder either.
        std::error_code error;
        const auto real = std::filesystem::weakly_canonical(path, error);
        const auto realFolder = std::filesystem::weakly_canonical(folder_, error);
        if (error || !inside(real, realFolder)) return {};
        return fileScheme + path.string();
    }

    // Compares the text of the paths only, so both must be normalised first. From /s to /t/a.png
    // the relative path is "../t/a.png", which is refused; the folder itself gives "." and is
    // refused as well.
    static bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
        const std::filesystem::path relative = path.lexically_relative(folder);
        return !relative.empty() && *relative.begin() != ".." && relative != ".";
    }

    // Returns the layer for a key, reading it on first use. The reference stays valid while
    // further layers are added, because a std::map does not move its elements; the record pointers
    // in costs_, costing_ and ArcTarget depend on that.
    const ReadLayer& layer(const std::string& key) {
        if (const auto found = layers_.find(key); found != layers_.end()) return found->second;
        if (layers_.size() >= kMaximumLayers)
            fail("the scene references more than " + std::to_string(kMaximumLayers) + " layers");
        ReadLayer parsed;
        if (key.starts_with(zipScheme)) {
            const ZipMember* m = member(key.substr(std::strlen(zipScheme)));
            if (!m) fail("the package has no member " + key.substr(std::strlen(zipScheme)));
            // The member's bytes are parsed where they lie in the package, without unpacking.
            parsed = parseLayer(source_.bytes.subspan(std::size_t(m->offset), std::size_t(m->size)), source_.file);
        } else if (key == rootKey_) {
            // The root's bytes come with the source, so its file is not opened again.
            parsed = parseLayer(source_.bytes, source_.file);
        } else {
            const std::filesystem::path path(key.substr(std::strlen(fileScheme)));
            std::vector<std::uint8_t> bytes;
            try {
                bytes = foundation::readFileBytes(path);
            } catch (const foundation::FileError& e) {
                // The error names the referenced file rather than the root, so the reader can tell
                // which one failed.
                throw SceneFileError(SceneFileError::Code::unreadable, path, e.failureReason());
            }
            parsed = parseLayer(bytes, path);
        }
        // Done once, before the layer is stored: afterwards the texts are keys and no longer paths
        // relative to this layer.
        for (LayerPrim& prim : parsed.prims)
            resolveAssets(prim, key);
        return layers_.emplace(key, std::move(parsed)).first->second;
    }

    // Asset values are anchored at the layer that holds them, before composition moves them elsewhere.
    void resolveAssets(LayerPrim& prim, const std::string& key) const {
        for (LayerProperty& p : prim.properties) {
            if (!p.defaultValue || p.defaultValue->kind != LayerValue::Kind::asset) continue;
            for (std::string& text : p.defaultValue->texts) {
                std::string resolved = resolve(key, text);
                if (resolved.empty() && !text.empty())
                    foundation::logInfo(logCategory, "the asset \"" + text + "\" is outside the scene or missing");
                text = std::move(resolved);
            }
        }
        for (LayerPrim& child : prim.children)
            resolveAssets(child, key);
        for (auto& [set, variants] : prim.variantSets)
            for (auto& [name, variant] : variants)
                resolveAssets(variant, key);
    }

    // Walks an absolute path such as "/Room/Chair" one name at a time from the layer's root prims.
    // It sees the layer as written, so a prim that exists only inside a variant or behind a
    // reference is not found.
    static const LayerPrim* primAt(const ReadLayer& layer, const std::string& path) {
        const std::vector<LayerPrim>* level = &layer.prims;
        const LayerPrim* found = nullptr;
        std::size_t at = 1;
        if (path.size() < 2 || path[0] != '/') return nullptr;
        while (at <= path.size()) {
            const std::size_t end = std::min(path.find('/', at), path.size());
            const std::string name = path.substr(at, end - at);
            found = nullptr;
            for (const LayerPrim& p : *level)
                if (p.name == name) found = &p;
            if (!found) return nullptr;
            level = &found->children;
            at = end + 1;
        }
        return found;
    }

    // What composing a prim makes: prims, and the values of their properties.
    struct Cost {
        std::size_t prims = 0, values = 0;
        // Saturating: counts of nested references grow as powers.
        Cost& operator+=(const Cost& other) {
            // Both sides are at most one past the limit, so the sum cannot overflow before it is
            // cut back.
            prims = std::min(prims + other.prims, kMaximumComposedPrims + 1);
            values = std::min(values + other.values, kMaximumComposedValues + 1);
            return *this;
        }
    };

    // Counts only the prim's own properties; children are counted when they are visited
    // themselves.
    static std::size_t valuesOf(const LayerPrim& record) {
        std::size_t values = 0;
        for (const LayerProperty& p : record.properties)
            if (p.defaultValue) values += p.defaultValue->numbers.size() + p.defaultValue->texts.size();
        return values;
    }

    void checkLimits(std::size_t prims, std::size_t values) const {
        if (prims > kMaximumComposedPrims) fail("references compose to more than a million prims");
        if (values > kMaximumComposedValues) fail("references compose to more data than a scene can hold");
    }

    // What composePrim makes of the record, counted the way it counts, without making it; each record once. A
    // cycle counts nothing here: composing reports it.
    Cost cost(const std::string& key, const LayerPrim& record, int arcDepth) {
        const std::pair<std::string, const LayerPrim*> id{key, &record};
        if (const auto known = costs_.find(id); known != costs_.end()) return known->second;
        // The record is still being counted further up the call chain, so this is a cycle;
        // returning zero ends the recursion.
        if (!costing_.insert(id).second) return {};
        // Clamped from the start, since the additions below rely on both operands being at most
        // one past the limit.
        Cost c{1, std::min(valuesOf(record), kMaximumComposedValues + 1)};
        for (const LayerPrim& child : record.children)
            c += cost(key, child, arcDepth);
        for (const auto& [set, variants] : record.variantSets)
            if (const auto chosen = variants.find(selectedVariant(record, set)); chosen != variants.end())
                c += cost(key, chosen->second, arcDepth);
        for (const char* arc : {"references", "payload"}) {
            const LayerValue* arcs = record.meta(arc);
            for (std::size_t i = 0; arcs && (i < arcs->texts.size() || i < arcs->paths.size()); ++i)
                if (const auto target =
                        arcTarget(key, i < arcs->texts.size() ? arcs->texts[i] : std::string(),
                                  i < arcs->paths.size() ? arcs->paths[i] : std::string(), arcDepth, false))
                    c += cost(target->key, *target->prim, arcDepth + 1);
        }
        // Taken off before the result is stored, so a later arc to the same record finds its cost
        // and is not mistaken for a cycle.
        costing_.erase(id);
        costs_.emplace(id, c);
        return c;
    }

    // Builds the prim with everything beneath it. The path is the prim's place in the layer named
    // by key, not in the final stage; referenced moves it afterwards. arcDepth counts the arcs
    // followed to get here and depth the levels within the current layer.
    LayerPrim composePrim(const std::string& key, const LayerPrim& record, const std::string& path, int arcDepth,
                          int depth) {
        if (depth > kMaximumLayerDepth)
            fail("prims nest deeper than " + std::to_string(kMaximumLayerDepth) + " levels");
        // Counts every composed copy, including those merged away: a prim with one reference to a
        // childless prim counts as 2.
        ++composed_;
        // References copy what they reach: count every copy, so that many references to a large mesh stay bounded.
        composedValues_ += valuesOf(record);
        checkLimits(composed_, composedValues_);
        // Variant sets are deliberately not copied: the chosen variants are folded in below, and
        // the result carries none.
        LayerPrim out;
        out.specifier = record.specifier;
        out.typeName = record.typeName;
        out.name = record.name;
        out.metadata = record.metadata;
        out.properties = record.properties;
        for (const LayerPrim& child : record.children)
            out.children.push_back(composePrim(key, child, path + "/" + child.name, arcDepth, depth + 1));

        // Variants: the authored selection of each set (a set without one adds nothing).
        for (const auto& [set, variants] : record.variantSets) {
            const std::string selection = selectedVariant(record, set);
            const auto chosen = variants.find(selection);
            if (chosen == variants.end()) continue;
            LayerPrim body = chosen->second;
            body.name = record.name;
            // As an over, the variant cannot turn a prim that is only an over into a def through
            // mergeWeaker. A def it reaches by a reference of its own still can.
            body.specifier = Specifier::over;
            // The variant is composed at the same path and depth because it describes this same
            // prim. Its own references are followed in that call, and so rank above the references
            // of the record.
            mergeWeaker(out, composePrim(key, body, path, arcDepth, depth));
        }

        for (const char* arc : {"references", "payload"}) {
            const auto found = out.metadata.find(arc);
            if (found == out.metadata.end()) continue;
            // Copied before the erase, which destroys the stored value. The entry has to go
            // because the arcs are resolved here, and composed prims come back without theirs, so
            // no merge can add arcs written for another layer.
            const LayerValue arcs = found->second;
            out.metadata.erase(arc);
            // Texts and paths run in parallel and either may be shorter. No text means the same
            // layer, and no path means the default prim. Earlier entries are merged first and so
            // win over later ones.
            for (std::size_t i = 0; i < arcs.texts.size() || i < arcs.paths.size(); ++i) {
                const std::string asset = i < arcs.texts.size() ? arcs.texts[i] : std::string();
                const std::string target = i < arcs.paths.size() ? arcs.paths[i] : std::string();
                if (auto sub = referenced(key, asset, target, path, arcDepth)) mergeWeaker(out, *sub);
            }
        }
        for (const char* arc : {"inherits", "specializes"})
            if (out.metadata.contains(arc))
                foundation::logInfo(logCategory, std::string(arc) + " arcs are read past at " + path);
        return out;
    }

    // Looks under both metadata names, and the first that has an entry for this set decides.
    // Without one the result is empty.
    static std::string selectedVariant(const LayerPrim& record, const std::string& set) {
        for (const char* key : {"variants", "variantSelection"}) {
            const LayerValue* selections = record.meta(key);
            if (!selections) continue;
            const auto found = selections->entries.find(set);
            if (found != selections->entries.end()) return found->second.text();
        }
        return {};
    }

    // The layer and prim a reference or payload names, or none when it cannot be reached (said in the log when
    // report is set: composing reports, counting does not).
    struct ArcTarget {
        std::string key;
        std::string path;
        const LayerPrim* prim;
    };
    std::optional<ArcTarget> arcTarget(const std::string& fromKey, const std::string& asset,
                                       const std::string& targetPath, int arcDepth, bool report) {
        std::string key = fromKey;
        if (!asset.empty()) {
            key = resolve(fromKey, asset);
            if (key.empty()) {
                if (report)
                    foundation::logInfo(logCategory, "the reference to \"" + asset +
                                                         "\" is outside the scene or missing: read past");
                return std::nullopt;
            }
        }
        // Checked before the layer is loaded, so a chain that is too long fails without reading
        // one more file.
        if (arcDepth >= kMaximumArcDepth)
            fail("references nest deeper than " + std::to_string(kMaximumArcDepth) + " levels");
        // From here a problem with the file itself throws; only a name that does not resolve or a
        // prim that is not there is skipped.
        const ReadLayer& target = layer(key);
        std::string path = targetPath;
        // Without a path the layer's defaultPrim is meant, and without that its first root prim.
        // An empty layer leaves the path empty, and primAt then finds nothing.
        if (path.empty()) {
            const LayerValue* defaultPrim = target.meta("defaultPrim");
            if (defaultPrim && !defaultPrim->text().empty())
                path = "/" + defaultPrim->text();
            else if (!target.prims.empty())
                path = "/" + target.prims.front().name;
        }
        const LayerPrim* prim = primAt(target, path);
        if (!prim) {
            if (report)
                foundation::logInfo(logCategory, "a reference names the prim " + path + ", which does not exist");
            return std::nullopt;
        }
        return ArcTarget{key, path, prim};
    }

    // The composed prim a reference or payload names, with its paths moved to landing (the referencing prim's
    // path), or none when it cannot be reached.
    std::optional<LayerPrim> referenced(const std::string& fromKey, const std::string& asset,
                                        const std::string& targetPath, const std::string& landing, int arcDepth) {
        const auto target = arcTarget(fromKey, asset, targetPath, arcDepth, true);
        if (!target) return std::nullopt;
        const std::string& key = target->key;
        const std::string& path = target->path;
        const std::string arc = key + "<" + path + ">";
        // The set holds only the arcs now being followed. Meeting one again means the prim reaches
        // itself, while siblings may reference the same prim because the entry is removed after
        // composing.
        if (!active_.insert(arc).second) fail("a cycle of references through " + path);
        // The depth starts again at 1 for the referenced prim; how far arcs can chain is bounded
        // by arcDepth instead.
        LayerPrim sub = composePrim(key, *target->prim, path, arcDepth + 1, 1);
        active_.erase(arc);
        sub.metadata.erase("references");
        sub.metadata.erase("payload");
        // Has to follow the composing: nested references have by then landed at paths under this
        // one, so one pass moves them all. With references inside references, each level moves the
        // paths one layer further out.
        remapPaths(sub, path, landing);
        return sub;
    }

    const LayerSource& source_;
    std::filesystem::path folder_;
    std::string rootKey_;
    std::map<std::string, ReadLayer> layers_;
    std::set<std::string> active_;
    // Keyed by the address of the record, so two prims with equal contents are counted separately.
    std::map<std::pair<std::string, const LayerPrim*>, Cost> costs_;
    std::set<std::pair<std::string, const LayerPrim*>> costing_;
    std::size_t composed_ = 0;
    std::size_t composedValues_ = 0;
};

} // namespace

// Decides by the content and not by the file extension. Text must begin with "#usda" at its very
// first byte, so leading blanks or a byte order mark are refused.
ReadLayer parseLayer(std::span<const std::uint8_t> bytes, const std::filesystem::path& file) {
    if (isCrate(bytes)) return readCrate(bytes, file);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("#usda")) return parseUsdaText(text, file);
    throw SceneFileError(SceneFileError::Code::malformed, file, "the file is neither USD text nor a USD crate");
}

// The Composer lives for this one call, so layers and counts are not shared between scenes.
ComposedStage composeStage(const LayerSource& source) {
    return Composer(source).compose();
}

} // namespace platform::scene::detail::usd
