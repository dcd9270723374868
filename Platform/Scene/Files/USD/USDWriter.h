// Writes a USD layer: ".usda" text or ".usdc" crate by the file's extension (".usdc" in any letter case is the
// crate, anything else the text), holding the same layer either way (USDLayer.h): Y up, metres, the written node as
// the default prim. Textures in the layer's folder or below are referenced relative to the layer
// ("./Chair_textures/Wood.png"), so that it moves with them; others by their absolute paths. As a scene writer it
// writes the scene's root node; as the asset writer of a USD export, the export node. The file is written atomically.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Scene/Files/SceneAssetWriter.h"
#include "Platform/Scene/Files/SceneWriter.h"

namespace platform::scene {

class USDWriter : public SceneWriter, public SceneAssetWriter {
public:
    bool write(const Scene& scene, const std::filesystem::path& url, SceneExportDelegate* delegate,
               const SceneWriteProgressHandler& progressHandler) override;
    // Throws SceneFileError.
    void write(const Node& node, const std::filesystem::path& url) override;

    // The layer of node and its subtree in the form url's extension asks for; bitmaps go to the delegate (may be
    // none).
    static std::vector<std::uint8_t> encode(const Node& node, const std::filesystem::path& url,
                                            SceneExportDelegate* delegate);
};

} // namespace platform::scene
