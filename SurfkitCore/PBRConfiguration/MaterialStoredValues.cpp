// What is stored or shown for the properties of live scene materials, and the edits and renames of their stored
// records, found by the material's name in the current store.
#include "SurfkitCore/PBRConfiguration/MaterialStoredValues.h"

#include "Platform/Foundation/NumberText.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRConfiguration/MaterialApply.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

#include <algorithm>

namespace surfkit {

using platform::scene::Color;
using platform::scene::LightingModel;
using platform::scene::MaterialPtr;
using platform::scene::Value;

namespace {

bool isPhysicallyBased(const platform::scene::Material& material) {
    return material.lightingModelName() == LightingModel::physicallyBased;
}

// The two properties that contents() turns into numbers for physically based materials, and that
// hasMaterialConfig() also accepts under their bare key.
bool isMetalnessOrRoughness(MaterialKeys key) {
    return key == MaterialKeys::metalness || key == MaterialKeys::roughness;
}

// The scene at the selected index, when there is a scene list and the index lies inside it.
SceneConfig* sceneAt(std::optional<std::vector<SceneConfig>>& scenes, std::optional<Index> index) {
    if (!scenes || !index || *index < 0 || static_cast<std::uint64_t>(*index) >= scenes->size()) return nullptr;
    return &(*scenes)[static_cast<std::size_t>(*index)];
}

// Shares the bounds checks of the overload above. The const_cast is used for the lookup alone:
// nothing is written, and the result is const again.
const SceneConfig* sceneAt(const std::optional<std::vector<SceneConfig>>& scenes, std::optional<Index> index) {
    return sceneAt(const_cast<std::optional<std::vector<SceneConfig>>&>(scenes), index);
}

// True when the new name is the old one or names no material or variant among the given names.
bool isFreeName(const std::vector<std::string>& names, const std::string& from, const std::string& to) {
    // Tested first because the old name is itself among the names, so keeping it would otherwise
    // be refused as taken.
    if (text::sameText(from, to)) return true;
    return std::none_of(names.begin(), names.end(), [&](const std::string& name) { return text::sameText(name, to); });
}

} // namespace

// --- Configuration ------------------------------------------------------------------------------------------------

std::optional<std::string> Configuration::materialConfigForKey(const std::string& key,
                                                               const MaterialPtr& material) const {
    // Reads the exact key from the record's selected configuration and ignores the number marker,
    // unlike materialType(), which follows it.
    const MaterialConfig* record = liveRecords::record(*this, material.get());
    if (!record) return std::nullopt;
    return record->selectedConfiguration().valueForKey(key);
}

bool Configuration::hasMaterialConfig(MaterialKeys key, const MaterialPtr& material) const {
    const std::string& name = rawValue(key);
    // Metalness and roughness count as configured under the bare key too, so "roughness" = "0.5"
    // is enough. Other properties need their ".contents" entry.
    if (isMetalnessOrRoughness(key) && materialConfigForKey(name, material)) return true;
    return materialConfigForKey(name + ".contents", material).has_value();
}

// A stored value takes precedence over the live one. The live material is consulted only when the
// record is absent or its kind is unknown, which is why the null test comes after the stored
// lookup.
MaterialPropertyType Configuration::materialType(const MaterialPtr& material, const std::string& key) const {
    if (const MaterialConfig* record = liveRecords::record(*this, material.get())) {
        const MaterialPropertyType stored = record->selectedConfiguration().materialPropertyType(key);
        if (stored != MaterialPropertyType::unknown) return stored;
    }
    if (!material) return MaterialPropertyType::unknown;
    return liveMaterial::materialContentType(*material, key);
}

// Looks in three places in turn: the stored contents entry, the live material, then the default
// for the key. Stored text is afterwards converted by its kind to an image location, a color or a
// number, and is returned as plain text when no conversion applies.
Value Configuration::contents(MaterialKeys key, const MaterialPtr& material, PBRImageProvider* imageProvider) const {
    const std::string& name = rawValue(key);
    const std::string contentsPath = name + ".contents";
    const bool physicallyBased = material && isPhysicallyBased(*material);
    const std::optional<std::string> stored = materialConfigForKey(contentsPath, material);
    if (!stored) {
        // The live contents; read through the bridge so "occlusion" and "illumination" reach their slots.
        Value live = material ? liveMaterial::read(*material, contentsPath) : Value();
        if (live.isNone()) return liveMaterial::defaultMaterialContents(name).second;
        // These two are numbers in the physically based model, so a live color, whatever its
        // shade, is shown as 0.0.
        if (physicallyBased && isMetalnessOrRoughness(key) && live.color()) return 0.0;
        return live;
    }
    const MaterialPropertyType kind = materialType(material, contentsPath);
    // Without an image provider an image entry runs on through the tests below and ends up as its
    // stored text.
    if (kind == MaterialPropertyType::image && imageProvider) return imageProvider->imageURL(*stored).string();
    if (kind != MaterialPropertyType::floatValue && !stored->empty() && stored->front() == '#') {
        return Color::fromHex(*stored);
    }
    // Numbers are converted only for metalness and roughness of physically based materials: "0.5"
    // becomes 0.5 for roughness there, but stays the text "0.5" for displacement.
    if (!physicallyBased || !isMetalnessOrRoughness(key)) return *stored;
    if (const auto number = platform::foundation::parseFloat(*stored)) return static_cast<double>(*number);
    // Text that does not parse, such as an image name without a provider, is handed back instead
    // of being replaced by a number.
    return *stored;
}

// The live material's own name comes first, then the name of the current selection, then the fixed
// untitled name.
std::string Configuration::defaultMaterialName(const MaterialPtr& material) const {
    if (material && material->name()) return *material->name();
    return currentMaterialName().value_or(UntitledMaterialName);
}

// Collects from the selected configuration of each record in the current scope, so images used
// only by other variants are not listed. Files shared by several materials appear once per use.
std::vector<std::string> Configuration::materialConfigImageFiles() const {
    std::vector<std::string> files;
    if (const MaterialConfigDictionary* scope = liveRecords::materialScope(*this)) {
        for (const auto& [name, record] : *scope) {
            const std::vector<std::string> used = record.selectedConfiguration().imageFiles();
            files.insert(files.end(), used.begin(), used.end());
        }
    }
    return files;
}

void Configuration::addMaterialConfig(const std::string& value, const std::string& key,
                                      const std::vector<MaterialPtr>& items) {
    for (const MaterialPtr& item : items) {
        // Records are filed by name, so a material without one cannot have a record and is
        // skipped.
        if (!item || !item->name()) continue;
        const std::string name = *item->name();
        // Looked up again for each item because an earlier turn may have filed a record. Of two
        // items with the same name, the first creates the record and the second updates it.
        const MaterialConfigDictionary* scope = liveRecords::materialScope(*this);
        if (!scope || !findMaterial(*scope, name)) {
            MaterialConfig record(name);
            // The value is set before the record is filed, so the store never holds the new record
            // empty.
            record.setValue(value, key);
            // A new record goes into the selected scene when there is one, otherwise into the
            // configuration's own store.
            if (SceneConfig* scene = selection.sceneIndex ? sceneAt(scenes, selection.sceneIndex) : nullptr) {
                scene->setMaterialConfig(record, name, std::nullopt, selection.materialIndex, selection.variantIndex);
            } else {
                MaterialStoring<Configuration>::setMaterialConfig(record, name, std::nullopt, selection.materialIndex,
                                                                  selection.variantIndex);
            }
        } else if (!selection.sceneIndex) {
            setValue(value, key, name, selection.variantIndex);
        } else if (SceneConfig* scene = sceneAt(scenes, selection.sceneIndex)) {
            scene->setValue(value, key, name, selection.variantIndex);
        }
    }
}

// Works on the selection passed in, not on the current one, so a value can be written for another
// scene or variant. No scene index means the configuration's own store; an index outside the scene
// list writes nothing.
void Configuration::setValue(const std::optional<std::string>& value, const std::string& key,
                             const std::string& materialName, const ConfigurationSelection& selected) {
    if (!selected.sceneIndex) {
        setValue(value, key, materialName, selected.variantIndex);
    } else if (SceneConfig* scene = sceneAt(scenes, selected.sceneIndex)) {
        scene->setValue(value, key, materialName, selected.variantIndex);
    }
}

void Configuration::removeMaterialConfig(const std::string& key, const std::vector<MaterialPtr>& items) {
    for (const MaterialPtr& item : items) {
        if (!liveRecords::record(*this, item.get())) continue;
        // The name is read without a test, which relies on the record lookup above finding nothing
        // for a null or nameless material.
        const std::string name = *item->name();
        if (!selection.sceneIndex) {
            // An empty optional stands for removal; the record itself is not removed here, only
            // its value for the key.
            setValue(std::nullopt, key, name, selection.variantIndex);
        } else if (SceneConfig* scene = sceneAt(scenes, selection.sceneIndex)) {
            scene->setValue(std::nullopt, key, name, selection.variantIndex);
        }
    }
}

void Configuration::removeMaterialConfig(MaterialKeys key, const std::vector<MaterialPtr>& items) {
    removeMaterialConfig(rawValue(key), items);
}

// Refused outright while materials are not synchronized. The new name is checked against the names
// of the selected scene, or against the configuration's own when no scene is selected, so the same
// name may be used in two scenes.
bool Configuration::canRename(const MaterialPtr& material, const std::string& from, const std::string& to) const {
    if (!syncMaterials) return false;
    if (!selection.sceneIndex) return isFreeName(materialAndVariantNames(), from, to);
    const SceneConfig* scene = sceneAt(scenes, selection.sceneIndex);
    return scene && scene->canRename(material, from, to);
}

// What gets renamed depends on the selection: a record inside a scene, the selected variant, or
// the material itself together with its stored record. The thumbnail is moved last, under
// whichever old name the branch left in oldName.
void Configuration::setName(const std::string& newName, const MaterialPtr& material) {
    if (!syncMaterials || !material || !material->name()) return;
    // A copy, because the live material may be renamed below while the old name is still needed
    // for the records and the thumbnail.
    std::string oldName = *material->name();
    if (oldName == newName) return;

    if (selection.sceneIndex) {
        if (SceneConfig* scene = sceneAt(scenes, selection.sceneIndex)) scene->setName(newName, material);
    } else if (const std::optional<std::string> variantName = currentVariantName()) {
        if (MaterialConfig* record = findMaterial(materialConfig, oldName)) {
            // Only the selected variant takes the new name; the live material keeps its own.
            if (const auto variant = record->selectedVariant()) record->setName(newName, variant->name);
        }
        // From here on the variant's name is the old one, so renaming variant "Red" to "Blue"
        // moves the thumbnail stored under "Red".
        oldName = *variantName;
    } else if (findMaterial(materialConfig, oldName) && positionOf(materials, oldName)) {
        // Reached only when both the stored materials and the material list know the old name, so
        // the live name and the record change together.
        material->setName(newName);
        renameConfiguration(oldName, newName);
    }

    if (thumbnails) {
        if (const auto it = thumbnails->find(oldName); it != thumbnails->end()) {
            // Copied out before the erase, which invalidates the iterator. A thumbnail already
            // stored under the new name is replaced.
            std::string thumbnail = it->second;
            thumbnails->erase(it);
            thumbnails->insert_or_assign(newName, std::move(thumbnail));
        }
    }
}

// --- SceneConfig --------------------------------------------------------------------------------------------------

bool SceneConfig::canRename(const MaterialPtr&, const std::string& from, const std::string& to) const {
    // The material itself plays no part: only the names within this scene decide.
    return isFreeName(materialAndVariantNames(), from, to);
}

void SceneConfig::setName(const std::string& newName, const MaterialPtr& material) {
    if (!material || !material->name()) return;
    MaterialConfig* record = findMaterial(materialConfig, *material->name());
    if (!record) return;
    // With a variant selected, the variant is renamed and the record's own name is left alone.
    if (const auto variant = record->selectedVariant()) {
        record->setName(newName, variant->name);
    } else {
        record->name = newName; // stays filed under the old name; the live material keeps its name
    }
}

// --- Map contents of live materials --------------------------------------------------------------------------------

namespace filterNames {

// Returns the displayed text of one map with its contents path, or nothing for a null material, a
// map without a key or contents of another kind. Locations are tried first, then numbers, then
// colors.
std::optional<std::pair<std::string, std::string>>
materialContents(FilterName map, const platform::scene::Material* material, const std::filesystem::path& sceneURL) {
    if (!material) return std::nullopt;
    const std::optional<MaterialKeys> key = materialKeyPath(map);
    if (!key) return std::nullopt;
    const Value contents = liveMaterial::materialContents(*material, rawValue(*key));
    std::string contentsKey = materialKeys::contentsPath(*key);

    if (const platform::scene::URL* url = contents.url()) return std::pair(url->path(), std::move(contentsKey));
    if (const std::string* path = contents.text()) {
        // By path components: an absolute path is kept wherever it points, a relative one is taken inside the
        // scene's folder (a text prefix test would take "/scenes/wood2/x.png" for a file of "/scenes/wood").
        const std::filesystem::path stored(*path);
        if (stored.is_absolute()) return std::pair(*path, std::move(contentsKey));
        // Joined but not normalized: for a scene "/scenes/wood/a.scn", "x.png" gives
        // "/scenes/wood/x.png" and "../x.png" gives "/scenes/wood/../x.png".
        return std::pair((sceneURL.parent_path() / stored).string(), std::move(contentsKey));
    }
    // Booleans are excluded explicitly so that a flag is not shown as a number.
    if (const auto number = contents.number(); number && !contents.is<bool>()) {
        // Narrowed to single precision first, so the doubles 0.3 and 0.30000000000000004 give the
        // same text.
        return std::pair(platform::foundation::textFromFloat(static_cast<float>(*number)), std::move(contentsKey));
    }
    if (const Color* color = contents.color()) {
        std::string text = "#" + color->toHexString();
        // Black in the metallic map means no metal, so it is written as the number "0.0"; other
        // colors keep their hex text.
        if (map == FilterName::metallic && text == "#000000") text = "0.0";
        return std::pair(std::move(text), std::move(contentsKey));
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> materialContents(const platform::scene::Material* material,
                                                                  const std::filesystem::path& sceneURL) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Pairs follow the order of allCases(). Maps without usable contents add nothing, so positions
    // in the result do not correspond to positions in that list.
    for (const FilterName map : allCases()) {
        if (map == FilterName::undefined) continue;
        if (auto pair = materialContents(map, material, sceneURL)) pairs.push_back(std::move(*pair));
    }
    return pairs;
}

} // namespace filterNames

} // namespace surfkit
