// The material inspector (MaterialViewController, the window's right pane) as the workspace uses it. A controller
// that implements it is also a surfkit::ui::ViewController whose represented object is the list of the selected
// node's materials (a std::vector<platform::scene::MaterialPtr>), or nothing; it is made from the storyboard scene
// "Main" / "MaterialViewController". Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRLibrary/ImageFile.h"

namespace surfkit::ui {

class InspectorPane {
public:
    static constexpr const char* storyboardScene = "MaterialViewController";

    virtual ~InspectorPane() = default;

    // The image files of the inspector's document.
    virtual std::vector<std::shared_ptr<ImageFile>> imageFiles() const = 0;
    // Refreshes the inspector for the materials (may be none) after a change the hint describes (may be none).
    virtual void update(const std::optional<std::vector<platform::scene::MaterialPtr>>& materials,
                        const std::optional<FilterSet::HintDictionary>& hint) = 0;
};

// The debug window's document inspector as the workspace feeds it.
class DocumentInspectorPane {
public:
    virtual ~DocumentInspectorPane() = default;
    virtual void setMaterials(const std::optional<std::vector<platform::scene::MaterialPtr>>& materials) = 0;
};

} // namespace surfkit::ui
