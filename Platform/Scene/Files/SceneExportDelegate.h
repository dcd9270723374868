// Where a scene writer puts the images that have no file yet: a bitmap held as a material property's contents is
// handed to the delegate, which writes it and tells the writer which file to reference.
#pragma once

#include <filesystem>
#include <optional>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Scene/Material.h"

namespace platform::scene {

class SceneExportDelegate {
public:
    virtual ~SceneExportDelegate() = default;

    // Called by the writer, on its thread, for each such bitmap: the property that holds it (in the scene being
    // written) and the scene file being written. Returns the file to reference, or none, in which case the writer
    // references no image for that property. A foundation::Error it throws fails the write: the writer reports it
    // and writes no file.
    virtual std::optional<std::filesystem::path> writeImage(const imaging::BitmapPtr& image,
                                                            const MaterialPropertyPtr& property,
                                                            const std::filesystem::path& sceneDocumentURL) = 0;
};

} // namespace platform::scene
