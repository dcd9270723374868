// How the 3D preview and the map collection report to the workspace that owns them: an image for a file (from the
// inspector's image files when it has them), a switch of the preview to another geometry, and a changed map of a
// node. The change hint is the description a map item reports with its edit ("Hint", "Filter", "Action"), passed
// on unchanged. Main thread only.
#pragma once

#include <filesystem>
#include <optional>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace lumatex {

class SceneViewDelegate {
public:
    using HintDictionary = surfkit::FilterSet::HintDictionary;

    virtual ~SceneViewDelegate() = default;
    // The image of the file, at least minimumSize pixels wide where a preview is asked for; none when there is
    // neither an image file of the inspector nor a readable file at the path.
    virtual platform::imaging::BitmapPtr imageFor(const std::filesystem::path& url, int minimumSize) = 0;
    // The preview switched to the node's geometry.
    virtual void didSelectNode(const platform::scene::NodePtr& node, const std::optional<HintDictionary>& hint) = 0;
    // A map of the node's material changed.
    virtual void materialsDidChange(const platform::scene::NodePtr& of, const std::optional<HintDictionary>& hint) = 0;
};

} // namespace lumatex
