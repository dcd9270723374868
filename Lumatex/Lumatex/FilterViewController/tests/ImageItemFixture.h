// A document of one material, "Stone", with a photo and its filter set, and a map collection that records what
// its items report; for the map item tests.
#pragma once

#include <QApplication>
#include <QThread>
#include <memory>

#include "Lumatex/Lumatex/App/QtMainQueueBackend.h"
#include "Lumatex/Lumatex/FilterViewController/ImageItem.h"
#include "Platform/Foundation/MainQueue.h"
#include "SurfkitCore/PBRFilter/tests/FakeDocument.h"

namespace lumatex::testing {

struct RecordingCollection : ImageItemDelegate {
    std::shared_ptr<surfkit::testing::FakeDocument> stored;
    platform::scene::MaterialPtr material;
    std::vector<ImageItem*> items;
    std::vector<std::optional<ChangeDictionary>> updates;
    std::vector<bool> updatesOnMain;
    std::vector<std::vector<surfkit::DefaultMaterialSetting>> defaultsApplied;

    void updateItem(ImageItem*, const std::optional<ChangeDictionary>& changeDict) override {
        updates.push_back(changeDict);
        updatesOnMain.push_back(QThread::currentThread() == qApp->thread());
    }
    std::vector<ImageItem*> imageItems() const override { return items; }
    platform::scene::MaterialPtr targetMaterial() const override { return material; }
    void applyDefaultMaterialProperties(const std::vector<surfkit::DefaultMaterialSetting>& settings) override {
        defaultsApplied.push_back(settings);
    }
    std::shared_ptr<surfkit::ConfigurationDocument> document() const override { return documentPtr(); }
    std::shared_ptr<surfkit::PBRImageProvider> imageProvider() const override { return documentPtr(); }
    std::optional<surfkit::Configuration> configuration() const override {
        return stored ? std::optional(stored->stored) : std::nullopt;
    }
    surfkit::ui::Popover* popover() const override { return nullptr; }
    ImageItem* displacementImageItem() const override { return nullptr; }
    void selectItem(ImageItem*) override {}

private:
    std::shared_ptr<surfkit::testing::FakeDocument> documentPtr() const { return stored; }
};

// The document "Stone" with a photo of that size, its filter set on the material.
struct StoneDocument {
    std::shared_ptr<surfkit::testing::FakeDocument> document;
    platform::scene::MaterialPtr material = surfkit::testing::namedMaterial("Stone");
    std::shared_ptr<surfkit::FilterSet> filterSet;

    explicit StoneDocument(int width = 64, int height = 48)
        : document(surfkit::testing::stoneDocument(surfkit::testing::photo(width, height))) {
        filterSet = std::make_shared<surfkit::FilterSet>(document, document, material);
        document->ownFilterSet = filterSet;
        filterSet->setCurrentMaterial(material, std::nullopt);
    }
    surfkit::ImageFilterPtr roughness() const { return filterSet->filterNamed(surfkit::FilterName::roughness); }
};

// The main queue on the Qt event loop, as the application has it.
inline void installMainQueue() {
    static auto backend = std::make_shared<QtMainQueueBackend>();
    platform::foundation::MainQueue::installBackend(backend);
}

} // namespace lumatex::testing
