#include "SurfkitCore/PBRFilter/Settings.h"

namespace surfkit {

const MaterialLibraryTree& Settings::defaultLibraryTree() {
    return MaterialLibraryTree::defaultLibrary();
}

OrderedJson Settings::toJson() const {
    OrderedJson json = OrderedJson::object();
    OrderedJson presets = OrderedJson::object();
    for (const auto& [name, values] : filters)
        presets[name] = values.toJson();
    json[filtersKey] = std::move(presets);
    OrderedJson recipes = OrderedJson::object();
    for (const auto& [name, setting] : defaults)
        recipes[name] = setting.toJson();
    json[defaultsKey] = std::move(recipes);
    if (libraryTree) json[libraryTreeKey] = libraryTree->toJson();
    return json;
}

Settings Settings::fromJson(const Json& json) {
    JsonObjectReader reader(json, "");
    Settings settings;
    if (auto presets = reader.optionalDictionary<FilterValues>(filtersKey, FilterValues::fromJson))
        settings.filters = std::move(*presets);
    if (auto recipes = reader.optionalDictionary<FilterSetting>(defaultsKey, FilterSetting::fromJson))
        settings.defaults = std::move(*recipes);
    if (const Json* tree = reader.value(libraryTreeKey))
        settings.libraryTree = MaterialLibraryTree::fromJson(*tree, reader.pathFor(libraryTreeKey));
    return settings;
}

Settings Settings::fromJsonData(std::string_view bytes) {
    return fromJson(parseDocumentJson(bytes));
}

} // namespace surfkit
