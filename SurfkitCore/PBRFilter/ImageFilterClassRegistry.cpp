#include "SurfkitCore/PBRFilter/ImageFilterClassRegistry.h"

#include <functional>
#include <map>

#include "SurfkitCore/PBRFilter/AlbedoFilter.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRFilter/GreyMapFilter.h"
#include "SurfkitCore/PBRFilter/NormalFilter.h"

namespace surfkit {

namespace {

using Factory = std::function<ImageFilterPtr(const platform::imaging::ImagePtr&)>;

template <typename T> std::pair<const std::string, Factory> entry() {
    // The name comes from the class itself, so the registry and className() cannot disagree.
    return {T::make()->className(), [](const platform::imaging::ImagePtr& image) { return T::make(image); }};
}

// Written out rather than self-registered: registrations in a static library are dropped when nothing else in
// their object file is linked.
const std::map<std::string, Factory, std::less<>>& registry() {
    static const std::map<std::string, Factory, std::less<>> classes = {
        entry<AlbedoFilter>(),    entry<NormalFilter>(),           entry<CoatNormalFilter>(),
        entry<RoughnessFilter>(), entry<CoatRoughnessFilter>(),    entry<MetallicFilter>(),
        entry<CoatFilter>(),      entry<AmbientOcclusionFilter>(), entry<DisplacementFilter>(),
    };
    return classes;
}

} // namespace

ImageFilterPtr ImageFilterClassRegistry::make(std::string_view className,
                                              const platform::imaging::ImagePtr& inputImage) {
    const auto& classes = registry();
    auto found = classes.find(className);
    return found == classes.end() ? nullptr : found->second(inputImage);
}

bool ImageFilterClassRegistry::isRegistered(std::string_view className) {
    const auto& classes = registry();
    return classes.find(className) != classes.end();
}

std::vector<std::string> ImageFilterClassRegistry::classNames() {
    std::vector<std::string> names;
    for (const auto& [name, factory] : registry())
        names.push_back(name);
    return names;
}

} // namespace surfkit
