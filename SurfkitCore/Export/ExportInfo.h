// One export job: the destination, the document with its image provider, the preview image, the format, and the
// maps to write with a read position. It holds no scene and no nodes of its own; the export operation fills its
// items and the writers read them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/Value.h"
#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"
#include "SurfkitCore/PBRFilter/ConfigurationDocument.h"
#include "SurfkitCore/PBRFilter/ExportItem.h"

namespace surfkit {

struct ExportInfo {
    std::vector<ExportItem> items;
    std::filesystem::path url;
    std::shared_ptr<ConfigurationDocument> document;
    std::shared_ptr<PBRImageProvider> imageProvider;
    platform::imaging::BitmapPtr previewImage;
    PBRDocumentFileType fileType = PBRDocumentFileType::unknown;
    // Where popItem() reads next.
    std::size_t index = 0;

    ExportInfo(std::vector<ExportItem> items, std::filesystem::path url,
               std::shared_ptr<ConfigurationDocument> document, std::shared_ptr<PBRImageProvider> imageProvider,
               platform::imaging::BitmapPtr previewImage, PBRDocumentFileType fileType);

    // The item at index, moving index on; none once index has reached the end, which it then keeps.
    std::optional<ExportItem> popItem();
    // Each given item, in order, overwrites the first stored item of its key; one whose key none has is dropped.
    // The stored order and count never change.
    void replace(const std::vector<ExportItem>& items);
    // The first item whose contents equal the value (a bitmap by identity); none for no value.
    std::optional<ExportItem> itemWith(const platform::scene::Value& value) const;
    // A texture file beside the destination: in its texture folder, the cleaned texture file name of node, material
    // and key, with "png" for the MIME type "image/png" exactly and "jpg" for any other.
    std::filesystem::path textureURL(const platform::scene::NodePtr& node, const platform::scene::Material& material,
                                     MaterialKeys mapKey, std::string_view mimeType) const;
};

} // namespace surfkit
