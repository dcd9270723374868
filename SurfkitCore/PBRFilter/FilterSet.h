// The map filters of the current material of one document: one filter per map, the source photo they all start
// from with its crop and depth, and the material and variant they stand for. The document owns one and re-targets
// it whenever another material or variant becomes current; it writes the rendered maps into live materials.
//
// Thread-safety: none of its own. Its callers use it from one thread at a time (the main thread, or an export's
// thread during an export); the filters it hands images to are safe to render on the render queue.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Platform/Foundation/Color.h"
#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/FilterSetting.h"
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"
#include "SurfkitCore/PBRFilter/AlbedoFilter.h"
#include "SurfkitCore/PBRFilter/ConfigurationDocument.h"
#include "SurfkitCore/PBRFilter/ExportItem.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"
#include "SurfkitCore/PBRFilter/NormalHeightCache.h"
#include "SurfkitCore/PBRLibrary/MaterialTree.h"

namespace surfkit {

class FilterSet {
public:
    using BitmapPtr = platform::imaging::BitmapPtr;
    using ImagePtr = platform::imaging::ImagePtr;
    using MaterialPtr = platform::scene::MaterialPtr;
    using NodePtr = platform::scene::NodePtr;
    using Filters = std::unordered_set<ImageFilterPtr, ImageFilterHash, ImageFilterEqual>;
    // A change description: "Hint" (text), "Filter" (a map's raw value), "Node" (NodePtr), "Action" (text).
    using HintDictionary = std::map<std::string, std::any>;
    using TextDictionary = std::map<std::string, std::string>;

    // What an edit changed; travels as the "Hint" entry of change descriptions.
    enum class ChangedHint {
        cropEdited,
        maskEdited,
        sourceChanged,
        curveEdited,
        controlEdited,
        filterSelected,
        filterChanged,
        processAction
    };
    static const std::string& rawValue(ChangedHint hint);
    static std::optional<ChangedHint> changedHintFromRawValue(const std::string& text);
    static constexpr const char* HintKey = "Hint";
    static constexpr const char* FilterKey = "Filter";
    static constexpr const char* NodeKey = "Node";
    static constexpr const char* ActionKey = "Action";
    static TextDictionary hint(ChangedHint hint);
    static TextDictionary filterHint(ChangedHint hint, FilterName filter,
                                     const std::optional<std::string>& action = std::nullopt);
    static TextDictionary action(ChangedHint hint, const std::string& action);
    static TextDictionary editAction(ChangedHint hint, const std::optional<FilterName>& filter,
                                     const std::string& action);
    // A change description as the dictionaries of configNode and the material tree take it.
    static HintDictionary hintDictionary(const TextDictionary& texts);

    static constexpr const char* displayScaleSizeKey = "DisplayScaleSize";
    static constexpr const char* placeholderName = "Placeholder";

    // Both are held weakly; the set keeps working with built-in defaults and stores nothing when they are gone.
    FilterSet(std::weak_ptr<ConfigurationDocument> document, std::weak_ptr<PBRImageProvider> delegate,
              const MaterialPtr& material);
    ~FilterSet();
    FilterSet(const FilterSet&) = delete;
    FilterSet& operator=(const FilterSet&) = delete;

    // --- Filters, document and provider ------------------------------------------------------------------------
    const std::optional<Filters>& filters() const { return filters_; }
    void setFilters(std::optional<Filters> filters) { filters_ = std::move(filters); }
    std::shared_ptr<ConfigurationDocument> document() const { return document_.lock(); }
    void setDocument(std::weak_ptr<ConfigurationDocument> document) { document_ = std::move(document); }
    std::shared_ptr<PBRImageProvider> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PBRImageProvider> delegate) { delegate_ = std::move(delegate); }
    // The document's configuration (a copy); none when the document is gone.
    std::optional<Configuration> configuration() const;
    ImageFilterPtr filterNamed(FilterName name) const;
    // The material's name, or "Material".
    static std::string materialName(const MaterialPtr& material);

    // --- Current material ----------------------------------------------------------------------------------------
    int maxImageSize() const { return maxImageSize_; }
    void setMaxImageSize(int size) { maxImageSize_ = size; }
    ImageFilter::RenderMode renderMode() const { return renderMode_; }
    void setRenderMode(ImageFilter::RenderMode mode) { renderMode_ = mode; }
    bool needsReset() const { return needsReset_; }
    const std::optional<std::string>& currentMaterialName() const { return currentMaterialName_; }
    // Resets the set first.
    void setCurrentMaterialName(const std::optional<std::string>& name);
    const std::optional<std::string>& currentVariant() const { return currentVariant_; }
    void setCurrentVariant(const std::optional<std::string>& variant) { currentVariant_ = variant; }
    // Forgets the working image, crop, depth, source record and current material; keeps the photo and filters.
    void reset();
    // Also drops the photo from the set and from every filter.
    void resetAll();
    // An unnamed material is ignored; the same material and variant again does nothing unless the set was reset.
    void setCurrentMaterial(const MaterialPtr& material, const std::optional<std::string>& variant);
    void setCurrentMaterial(const std::string& name, const std::optional<std::string>& variant);

    // --- Filters of a material and their settings ----------------------------------------------------------------
    // The class name of each map's filter (without the package prefix); none for undefined.
    static const std::map<FilterName, std::string>& classDict();
    ImageFilterPtr makeFilter(FilterName name, const MaterialPtr& material);
    Filters makeFilters(const MaterialPtr& material);
    ImageFilterPtr addFilter(FilterName name, const MaterialPtr& material);
    // The stored setting of the map, else its fallback, which is stored when it is the default setting.
    FilterSetting configFilter(FilterName name, const std::string& materialName,
                               const std::optional<std::string>& variant);
    // The "Diffuse" setting of a material (by material, or by name and variant); nothing is stored.
    FilterSetting filterSetting(const MaterialPtr& material) const;
    FilterSetting filterSetting(const std::string& materialName, const std::optional<std::string>& variant) const;
    // The setting of the filter's map for the material; nothing is stored.
    FilterSetting filterSetting(const MaterialPtr& material, const ImageFilter& filter) const;
    // A diffuse filter with its default setting for an image that belongs to no document.
    static ImageFilterPtr AlbedoFilterWith(const ImagePtr& ciImage);

    // --- Source photo, crop and depth ----------------------------------------------------------------------------
    struct Source {
        BitmapPtr image;
        std::optional<Crop> crop;
    };
    const BitmapPtr& sourceImage() const { return sourceImage_; }
    void setSourceImage(BitmapPtr image) { sourceImage_ = std::move(image); }
    const ImagePtr& depthImage() const { return depthImage_; }
    void setDepthImage(ImagePtr image) { depthImage_ = std::move(image); }
    // The working image all filters share: the photo cropped and limited to maxImageSize.
    const ImagePtr& sourceCIImage() const { return sourceCIImage_; }
    const std::optional<std::string>& currentSourceImageFile() const { return currentSourceImageFile_; }
    // The photo the set holds is stored under another path now (its document moved the file): the set takes the
    // new path as its own, without loading anything.
    void sourceImageFileMoved(const std::string& from, const std::string& to) {
        if (currentSourceImageFile_ == from) currentSourceImageFile_ = to;
    }
    bool isCropped() const { return crop_.has_value(); }
    std::optional<platform::imaging::Size> sourceImageSize() const;
    void setSource(const BitmapPtr& image, const std::optional<Crop>& crop);
    void applySourceToFilters();
    Source sourceImage(const MaterialPtr& material);
    Source sourceImage(const std::string& materialName);
    // The decoded file a configuration path names (its depth map read too); none on any failure.
    BitmapPtr sourceImageForFilePath(const std::string& path);
    void readDepthImage(const std::filesystem::path& from);
    BitmapPtr updateSourceImage(const MaterialPtr& material);
    BitmapPtr updateSourceImage(const std::string& materialName);
    bool needUpdateSourceImage(const MaterialPtr& material) const;
    std::optional<Crop> sourceImageCrop(const MaterialPtr& material) const;
    std::optional<Crop> sourceImageCrop(const std::string& materialName) const;
    // Stores a changed crop and re-crops the working image and the masks; false when nothing changed.
    bool setSourceImageCrop(const std::optional<Crop>& crop, const MaterialPtr& material);
    std::vector<platform::foundation::FileWrapperPtr> maskWrappers() const;
    std::vector<platform::foundation::FileWrapperPtr> sourceWrappers() const;

    // --- Writing maps into materials -----------------------------------------------------------------------------
    // One map of a material as the filters make it: the map, the material key it goes under and its contents (the
    // rendered bitmap, or for a map switched off what its property shows instead; none clears the property).
    struct MaterialMap {
        FilterName map = FilterName::undefined;
        MaterialKeys key = MaterialKeys::diffuse;
        platform::scene::Value contents;
        bool filtered = false; // rendered by its filter: the map is switched on
        std::string mapName;   // the filter's name for the map on the chain in use ("albedo", "ao" ...)
    };
    // The maps of the current filters for one material (only the map named, and the displacement map with the
    // normal map, unless the set needs a reset), rendered on the calling thread; each filter takes the material's
    // recipe, mask and replacement image, and the normal map the displacement map's height. Nothing is written
    // into the material.
    std::vector<MaterialMap> renderMaps(const MaterialPtr& material, std::optional<FilterName> onlyFilter);
    // Sets each map's contents on the material's property for its key.
    static void applyMaps(const MaterialPtr& material, const std::vector<MaterialMap>& maps);
    // Writes the current filters' maps into every material of the node; the export items when getItems is set.
    std::optional<std::vector<ExportItem>> configNode(const NodePtr& node, std::optional<HintDictionary> hint,
                                                      bool getItems);
    // Writes the maps of the current filters into one material (only the map a "Filter" hint names, and the
    // displacement map with the normal map, unless the set needs a reset); the export items when getItems is set
    // and there is a source photo.
    std::optional<std::vector<ExportItem>> configMaterial(const MaterialPtr& material,
                                                          const std::optional<HintDictionary>& hint, bool getItems,
                                                          std::optional<PBRDocumentFileType> fileType);
    void clearMaterialContents(const ImageFilter&) {}

    // Makes every material of the tree current in the document and a filter set in turn, and writes its maps into
    // the like-named materials of the tree's visible nodes; the export items (one per material name and map key)
    // when getItems is set, none when there are none.
    static std::optional<std::vector<ExportItem>> configTree(const MaterialTree& tree,
                                                             const std::shared_ptr<ConfigurationDocument>& document,
                                                             const std::shared_ptr<PBRImageProvider>& delegate,
                                                             bool getItems,
                                                             std::optional<PBRDocumentFileType> fileType);

private:
    // The setting a new filter of a map starts with, and whether it is a fallback default to store.
    struct StartingSetting {
        FilterName name = FilterName::undefined;
        std::optional<FilterSetting> setting;
        bool store = false;
    };
    StartingSetting startingSetting(FilterName name, const MaterialPtr& material) const;
    void storeStartingSetting(const StartingSetting& start, const MaterialPtr& material);
    ImageFilterPtr filterWith(const StartingSetting& start) const;
    // configFilter's setting, and whether it is a fallback default to store.
    std::pair<FilterSetting, bool> configuredSetting(FilterName name, const std::string& materialName,
                                                     const std::optional<std::string>& variant) const;
    // configFilter for every filter, for the current variant.
    void configFilters(const std::string& materialName);
    // Whether a map without a stored setting falls back to the default setting (else the zero setting).
    bool fallbackIsDefault() const;
    // The default-store of configFilter and makeFilter for a material given by name.
    void storeDefaultSetting(const FilterSetting& setting, FilterName name, const std::string& materialName,
                             const std::optional<std::string>& variant);
    std::optional<FilterSetting> storedSetting(FilterName name, const std::string& materialName,
                                               const std::optional<std::string>& variant) const;
    // The name a material's records are looked up under: its own, else the current one, else "Material".
    std::string recordName(const MaterialPtr& material, const Configuration& configuration) const;
    BitmapPtr loadRecording(const std::string& path);
    // The placeholder photo, remembered as the one the lookups handed out last.
    BitmapPtr lookupPlaceholder();
    // Whether the source photo is the placeholder a lookup put in because it found no image of the material.
    bool hasPlaceholderSource() const;
    // The image the material's diffuse contents hold, in whatever form: a bitmap, image bytes, a stored path or a
    // URL (the last two read through the image provider); none when they hold none.
    BitmapPtr diffuseContentsImage(const MaterialPtr& material);
    // Export mode, before the maps are written: the source photo refreshed from the document, and the items that
    // come first (a USD file's transparency map from the photo's alpha).
    void refreshSourceForExport(const MaterialPtr& material);
    std::vector<ExportItem> beginExportItems(const MaterialPtr& material, const NodePtr& node,
                                             std::optional<PBRDocumentFileType> fileType);
    // Export mode, after: an item per map that was filtered or holds an image (a map of the material's own, such as a
    // user scene's textures, is a texture file of the export like a rendered one), as written, and the diffuse map
    // when none was.
    void addExportItems(std::vector<ExportItem>& items, const MaterialPtr& material, const NodePtr& node,
                        const std::vector<MaterialMap>& maps) const;
    void perMaterialStep(const MaterialPtr& material, const NodePtr& node, const HintDictionary& hint, bool getItems,
                         std::vector<ExportItem>* result);

    std::optional<Filters> filters_ = Filters{};
    std::weak_ptr<ConfigurationDocument> document_;
    std::weak_ptr<PBRImageProvider> delegate_;
    BitmapPtr sourceImage_;
    std::optional<std::string> currentSourceImageFile_;
    int maxImageSize_ = 0;
    ImageFilter::RenderMode renderMode_ = ImageFilter::RenderMode::screen;
    bool needsReset_ = false;
    std::optional<std::string> currentMaterialName_;
    std::optional<std::string> currentVariant_;
    ImagePtr depthImage_;
    std::weak_ptr<const platform::imaging::Bitmap> placeholder_;
    ImagePtr sourceCIImage_;
    std::optional<Crop> crop_;
    // Shared by the normal maps' filters, so that both take their heights from one computation.
    NormalHeightCachePtr heightCache_ = std::make_shared<NormalHeightCache>();
};

// The placeholder photo of the core package's resources, decoded afresh on each call; none when it is missing.
platform::imaging::BitmapPtr placeholderImage();

// A colour swatch: the outline of the whole rectangle in black, one pixel wide, filled inside with the colour.
platform::imaging::BitmapPtr swatchWithColor(const platform::foundation::Color& color, platform::imaging::Size size);

} // namespace surfkit
