#include "Platform/Imaging/Filter.h"

#include "Platform/Imaging/ImageNodes.h"

#include <cctype>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

namespace platform::imaging {

namespace {

struct Registry {
    std::shared_mutex mutex;
    std::map<std::string, std::shared_ptr<const FilterDefinition>> definitions;
};

Registry& registry() {
    static Registry* instance = [] {
        auto* r = new Registry;
        detail::FilterRegistrar add = [r](const std::string& name, FilterDefinition definition) {
            r->definitions.emplace(name, std::make_shared<const FilterDefinition>(std::move(definition)));
        };
        detail::addColorFilters(add);
        detail::addGeometryFilters(add);
        detail::addNeighbourhoodFilters(add);
        return r;
    }();
    return *instance;
}

// "inputBackgroundImage" is shown as "Background Image".
std::string displayNameOf(const std::string& key) {
    std::string name = key.rfind("input", 0) == 0 ? key.substr(5) : key;
    std::string spaced;
    for (char c : name) {
        if (!spaced.empty() && std::isupper(static_cast<unsigned char>(c))) spaced += ' ';
        spaced += c;
    }
    return spaced;
}

} // namespace

namespace detail {

FilterInputAttributes imageInput(const std::string& key) {
    return {key, "CIImage", displayNameOf(key), "CIAttributeTypeImage", 0};
}
FilterInputAttributes numberInput(const std::string& key, double identity) {
    return {key, "NSNumber", displayNameOf(key), "CIAttributeTypeScalar", identity};
}
FilterInputAttributes vectorInput(const std::string& key) {
    return {key, "CIVector", displayNameOf(key), "CIAttributeTypePosition", 0};
}
FilterInputAttributes transformInput(const std::string& key) {
    return {key, "NSAffineTransform", displayNameOf(key), "CIAttributeTypeTransform", 0};
}

} // namespace detail

std::optional<double> FilterValue::number() const {
    if (auto p = std::get_if<double>(&value_)) return *p;
    return std::nullopt;
}

std::optional<Vector> FilterValue::vector() const {
    if (auto p = std::get_if<Vector>(&value_)) return *p;
    return std::nullopt;
}

ImagePtr FilterValue::image() const {
    if (auto p = std::get_if<ImagePtr>(&value_)) return *p;
    return nullptr;
}

std::optional<AffineTransform> FilterValue::transform() const {
    if (auto p = std::get_if<AffineTransform>(&value_)) return *p;
    return std::nullopt;
}

FilterPtr Filter::make(const std::string& name) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    auto it = r.definitions.find(name);
    if (it == r.definitions.end()) return nullptr;
    return std::make_shared<Filter>(name, it->second);
}

bool Filter::registerFilter(const std::string& name, FilterDefinition definition) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    return r.definitions.emplace(name, std::make_shared<const FilterDefinition>(std::move(definition))).second;
}

bool Filter::isRegistered(const std::string& name) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    return r.definitions.count(name) != 0;
}

bool FilterDefinition::takesInput(std::string_view key) const {
    for (const auto& input : inputs)
        if (input.key == key) return true;
    for (const auto& prefix : numberedInputs) {
        if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) continue;
        const std::string_view index = key.substr(prefix.size());
        bool digits = true;
        for (char c : index)
            digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits) return true;
    }
    return false;
}

void Filter::setValue(const std::string& key, FilterValue value) {
    if (!definition_ || !definition_->takesInput(key))
        throw std::invalid_argument("the filter \"" + name_ + "\" has no input \"" + key + "\"");
    if (value.isEmpty()) {
        inputs_.erase(key);
    } else {
        inputs_[key] = std::move(value);
    }
}

FilterValue Filter::value(const std::string& key) const {
    auto it = inputs_.find(key);
    return it == inputs_.end() ? FilterValue() : it->second;
}

ImagePtr Filter::outputImage() const {
    if (!definition_ || !definition_->output) return nullptr;
    return definition_->output(*this);
}

ImagePtr Filter::image(const std::string& key) const {
    return value(key).image();
}

double Filter::number(const std::string& key, double fallback) const {
    return value(key).number().value_or(fallback);
}

std::optional<Vector> Filter::vector(const std::string& key) const {
    return value(key).vector();
}

} // namespace platform::imaging
