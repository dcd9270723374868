// The source photo and map recipes of a material or variant, reached through its optional filter configuration:
// writers create the configuration when the record has none, readers never do.
#pragma once

#include <optional>
#include <string>

#include "SurfkitCore/PBRConfiguration/FilterConfig.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"

namespace surfkit {

template <typename Derived> class MaterialFilterConfiguration {
public:
    std::optional<std::string> imageFile() const {
        const auto& config = self().filterConfig;
        return config ? config->imageFile : std::nullopt;
    }

    // Writing a path creates the filter configuration; writing none where there is none changes nothing.
    void setImageFile(const std::optional<std::string>& file) {
        auto& config = self().filterConfig;
        if (file && !config) config.emplace();
        if (config) config->imageFile = file;
    }

    void setFilterSetting(const FilterSetting& setting, FilterName name) {
        auto& config = self().filterConfig;
        if (!config) config.emplace();
        config->filterSetting.insert_or_assign(rawValue(name), setting);
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

} // namespace surfkit
