#include "SurfkitCore/Export/ExportInfo.h"

#include <algorithm>

#include "SurfkitCore/Export/ExportNames.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

ExportInfo::ExportInfo(std::vector<ExportItem> items, std::filesystem::path url,
                       std::shared_ptr<ConfigurationDocument> document, std::shared_ptr<PBRImageProvider> imageProvider,
                       platform::imaging::BitmapPtr previewImage, PBRDocumentFileType fileType)
    : items(std::move(items)), url(std::move(url)), document(std::move(document)),
      imageProvider(std::move(imageProvider)), previewImage(std::move(previewImage)), fileType(fileType) {}

std::optional<ExportItem> ExportInfo::popItem() {
    if (index >= items.size()) return std::nullopt;
    return items[index++];
}

void ExportInfo::replace(const std::vector<ExportItem>& given) {
    for (const ExportItem& item : given) {
        auto stored = std::find_if(items.begin(), items.end(), [&](const ExportItem& s) { return s.key == item.key; });
        if (stored != items.end()) *stored = item;
    }
}

std::optional<ExportItem> ExportInfo::itemWith(const platform::scene::Value& value) const {
    if (value.isNone()) return std::nullopt;
    auto found =
        std::find_if(items.begin(), items.end(), [&](const ExportItem& item) { return item.contents == value; });
    if (found == items.end()) return std::nullopt;
    return *found;
}

std::filesystem::path ExportInfo::textureURL(const platform::scene::NodePtr& node,
                                             const platform::scene::Material& material, MaterialKeys mapKey,
                                             std::string_view mimeType) const {
    const std::string name = exportSafeName(ExportItem::textureFileName(node, material, mapKey));
    const std::string extension = mimeType == "image/png" ? "png" : "jpg";
    return textureFolderURL(url) / text::appendingPathExtension(name, extension).value_or(name);
}

} // namespace surfkit
