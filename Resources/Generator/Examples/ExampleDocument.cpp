#include "Resources/Generator/Examples/ExampleDocument.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NumberText.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Resources/Generator/Examples/TiledSurface.h"
#include "SurfkitCore/PBRConfiguration/DefaultFilterSettings.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRMaterialVariant.h"

namespace lumatex::resources {

namespace {

using surfkit::FilterName;
using surfkit::FilterSetting;

// The factory recipe of the map with the named sliders moved (and the map switched on).
FilterSetting tuned(FilterName map, const std::map<std::string, float>& sliders) {
    const auto& defaults = surfkit::DefaultFilterSettings::shared();
    const auto found = defaults.find(surfkit::rawValue(map));
    if (found == defaults.end())
        throw std::runtime_error("the factory recipe of " + surfkit::rawValue(map) + " is missing");
    FilterSetting setting = found->second;
    setting.useFilter = true;
    for (const auto& [identifier, value] : sliders) {
        bool moved = false;
        for (auto& control : setting.controls)
            if (control.identifier == identifier) {
                control.setFloatValue(value);
                moved = true;
            }
        if (!moved) throw std::runtime_error(surfkit::rawValue(map) + " has no slider " + identifier);
    }
    setting.syncControls();
    return setting;
}

} // namespace

void writeExample(const std::filesystem::path& folder, const std::filesystem::path& photoFolder,
                  const std::optional<std::filesystem::path>& thumbnail) {
    const TiledSurfacePhoto photo = makeTiledSurface(ExamplePhotoWidth, ExamplePhotoHeight);
    std::filesystem::create_directories(folder);
    platform::foundation::writeFileAtomically(folder / ExamplePhotoName,
                                              platform::imaging::encodeJPEG(*photo.image, 0.9));

    surfkit::Configuration configuration = surfkit::Configuration::withName(ExampleMaterialName);
    const std::string material = ExampleMaterialName;
    const std::filesystem::path photoFile =
        (std::filesystem::absolute(photoFolder) / ExamplePhotoName).lexically_normal();
    configuration.setFilterImageFile(photoFile.string(), material, std::nullopt);
    std::vector<surfkit::Vector2D> crop;
    for (const auto& corner : photo.corners)
        crop.emplace_back(platform::foundation::textFromFloat(static_cast<float>(corner.x)),
                          platform::foundation::textFromFloat(static_cast<float>(corner.y)));
    configuration.setFilterImageCrop(crop, material, std::nullopt);
    // A rougher glaze than the factory recipe gives, and more contrast in the height, so that the grout lies deeper.
    configuration.setFilterSetting(tuned(FilterName::roughness, {{"Brightness", 0.1f}, {"Gamma", 0.6f}}),
                                   FilterName::roughness, material, std::nullopt);
    configuration.setFilterSetting(tuned(FilterName::displacement, {{"Contrast", 1.5f}, {"Shadow", 0.2f}}),
                                   FilterName::displacement, material, std::nullopt);
    // A gentle displacement, stored from the start: without it the 3D view would raise the box by the map's full
    // value, a whole box height, and even the intensity a map comes with when first edited (0.1) lifts the tiles by
    // more than the box's edges are rounded (4 cm), so that they swell out over the edges. 3 cm of relief keeps the
    // grout sunk and the edges the box's own.
    configuration.setValue(std::string(ExampleDisplacementIntensity), "displacement.intensity", material, std::nullopt);

    auto document = std::make_shared<surfkit::PBRDocument>();
    document->setConfiguration(std::move(configuration));
    if (thumbnail) {
        document->setThumbnails({{material, std::make_shared<surfkit::PBRMaterialVariant>(
                                                material, platform::imaging::decodeImageFile(*thumbnail))}});
        document->registerThumbnail(material);
    }
    document->writePBRDocument(folder / ExampleDocumentName, surfkit::PBRDocument::PBRDocumentType);
    platform::foundation::MainQueue::drain();
}

} // namespace lumatex::resources
