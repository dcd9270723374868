#include "Platform/Imaging/Filter.h"

#include "Platform/Imaging/ImageNodes.h"

#include <mutex>
#include <shared_mutex>

namespace platform::imaging {

namespace {

struct Registry {
    std::shared_mutex mutex;
    std::map<std::string, std::shared_ptr<const FilterDefinition>> definitions;
};

Registry& registry() {
    static Registry* instance = [] {
        auto* r = new Registry;
        FilterRegistrar add = [r](const std::string& name, FilterDefinition definition) {
            r->definitions.emplace(name, std::make_shared<const FilterDefinition>(std::move(definition)));
        };
        addColorFilters(add);
        addGeometryFilters(add);
        addNeighbourhoodFilters(add);
        return r;
    }();
    return *instance;
}

} // namespace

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

void Filter::setValue(const std::string& key, FilterValue value) {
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

ImagePtr Filter::image(const std::string& key) const { return value(key).image(); }

double Filter::number(const std::string& key, double fallback) const {
    return value(key).number().value_or(fallback);
}

std::optional<Vector> Filter::vector(const std::string& key) const { return value(key).vector(); }

} // namespace platform::imaging
