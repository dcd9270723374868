// The editor of a node's material variants (EditVariantViewController), as the workspace opens it from a node row's
// variant pop-up. A controller that implements it is also a surfkit::ui::ViewController whose represented object is
// the window's document; it is made from the storyboard scene "Main" / "EditVariantViewController". Main thread only.
#pragma once

#include <memory>

#include "SurfkitCore/PBRLibrary/SceneNode.h"

namespace lumatex {

class VariantEditorPane {
public:
    static constexpr const char* storyboardScene = "EditVariantViewController";

    virtual ~VariantEditorPane() = default;

    virtual void setSceneNode(const std::shared_ptr<surfkit::SceneNode>& sceneNode) = 0;
    // Reloads the table of variants from the scene node.
    virtual void reloadVariants() = 0;
};

} // namespace lumatex
