// What a map item needs of the map collection that owns it: storing its changes in the document, the other items,
// the material its maps are written to, the document and its configuration, and the collection's preview popover.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/ImageFilterEditor/EditImageFilterViewController.h"
#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"
#include "SurfkitCore/PBRFilter/ConfigurationDocument.h"
#include "SurfkitCore/PBRFilter/FilterDefaults.h"

namespace surfkit::ui {
class Popover;
}

namespace lumatex {

class ImageItem;

class ImageItemDelegate {
public:
    virtual ~ImageItemDelegate() = default;
    // Stores the item's composed filter setting (or its crop) in the document; the dictionary may be absent.
    virtual void updateItem(ImageItem* item, const std::optional<ChangeDictionary>& changeDict) = 0;
    // The nine items in their fixed order; each may be absent.
    virtual std::vector<ImageItem*> imageItems() const = 0;
    virtual platform::scene::MaterialPtr targetMaterial() const = 0;
    virtual void applyDefaultMaterialProperties(const std::vector<surfkit::DefaultMaterialSetting>& settings) = 0;
    virtual std::shared_ptr<surfkit::ConfigurationDocument> document() const = 0;
    // The document as the provider of mask and source images.
    virtual std::shared_ptr<surfkit::PBRImageProvider> imageProvider() const = 0;
    virtual std::optional<surfkit::Configuration> configuration() const = 0;
    virtual surfkit::ui::Popover* popover() const = 0;
    virtual ImageItem* displacementImageItem() const = 0;
    virtual void selectItem(ImageItem* item) = 0;
    // The item's source, mask, settings and preview commands by selector; answers whether one was run.
    virtual bool performItemCommand(ImageItem* item, const std::string& selector) {
        (void)item;
        (void)selector;
        return false;
    }
};

} // namespace lumatex
