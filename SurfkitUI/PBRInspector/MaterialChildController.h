// The base of every pane of the material inspector (the material table, the name, lighting and settings panes and
// the property rows): which materials the pane works on, the image files it may offer, the stored configuration of
// its single selected material, and the document's undo manager. All of it is read through the pane's parent,
// which is expected to be the MaterialViewController; any other parent, or none, counts as no inspector.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"
#include "SurfkitCore/PBRLibrary/ImageFile.h"
#include "SurfkitUI/PBRInspector/PropertyViewController.h"

namespace platform::foundation {
class UndoManager;
}

namespace surfkit {
class PBRDocument;
}

namespace surfkit::ui {

class MaterialViewController;

class MaterialChildController : public PropertyViewController {
    Q_OBJECT
public:
    using MaterialList = std::vector<platform::scene::MaterialPtr>;
    // The single selected material with its stored configuration (none when nothing is stored under its name).
    using MaterialConfiguration = std::pair<platform::scene::MaterialPtr, std::optional<MaterialConfig>>;

    explicit MaterialChildController(QObject* parent = nullptr);

    // The pane's selection cache, written by the inspector: emptied on each new represented object, filled with the
    // table's selection when the user selects materials there.
    const std::optional<MaterialList>& selectedMaterialsCache() const { return selectedMaterials_; }
    void setSelectedMaterials(std::optional<MaterialList> materials) { selectedMaterials_ = std::move(materials); }

    // None without an inspector or when it shows no materials; the cache when it holds a material; else the
    // inspector's first material alone (the cache is not written); else the cache as it is.
    virtual std::optional<MaterialList> selectedMaterials() const;
    // The inspector's configuration image files, then those of the document's folder; empty without an inspector.
    virtual std::vector<std::shared_ptr<ImageFile>> imageFiles() const;
    // The first of imageFiles() whose path is exactly the text; none otherwise.
    virtual std::shared_ptr<ImageFile> imageFile(const std::string& forPath) const;
    // None unless exactly one material is selected; otherwise that material with the record stored under its name
    // in the current material configurations (absent without a document, a name or such a record).
    virtual std::optional<MaterialConfiguration> selectedMaterialConfiguration() const;
    // The undo manager of the inspector's document; none without either.
    platform::foundation::UndoManager* undoManager() const;

    // The hosting inspector (the parent controller), or null.
    MaterialViewController* inspector() const;
    // The inspector's document, or none.
    std::shared_ptr<PBRDocument> document() const;

    void prepareForDestruction() override;

private:
    std::optional<MaterialList> selectedMaterials_;
};

} // namespace surfkit::ui
