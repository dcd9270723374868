// The asset step of a USD export: one node with its subtree made into one asset (Y up, its materials referencing
// their image files) and written as a USD layer, ".usda" text or ".usdc" binary by the file's extension.
#pragma once

#include <filesystem>

#include "Platform/Scene/Node.h"

namespace platform::scene {

class SceneAssetWriter {
public:
    virtual ~SceneAssetWriter() = default;

    // Writes the asset to url; throws the writer's error (a foundation::Error) when it cannot be made or written,
    // leaving what was at url as it was. Sends no progress.
    virtual void write(const Node& node, const std::filesystem::path& url) = 0;
};

} // namespace platform::scene
