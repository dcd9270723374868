// An image that belongs to one map filter and is stored as a file beside the document: the filter's painted mask
// or its replacement image. It finds and loads its file, keeps the bitmap and its engine form, can be painted over
// and re-projected when the photo's crop changes, and hands its bitmap out as a file for saving.
//
// Thread-safety: the editors and the filter set change a mask on the main thread while render operations read it
// on worker threads; every member takes the object's mutex.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"
#include "SurfkitCore/PBRConfiguration/FilterImageFile.h"
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"

namespace surfkit {

class ImageFilterMask;
using ImageFilterMaskPtr = std::shared_ptr<ImageFilterMask>;

class ImageFilterMask {
public:
    using BitmapPtr = platform::imaging::BitmapPtr;
    using ImagePtr = platform::imaging::ImagePtr;
    using ColorModel = platform::imaging::ColorModel;

    static constexpr const char* cropMode = "crop";
    static constexpr const char* masksFolderName = "Masks";
    static constexpr const char* jpegQualityKey = "JPGQuality";

    // A file record; nothing is loaded until the bitmap is asked for. The provider is held weakly.
    ImageFilterMask(FilterImageFile imageMask, std::weak_ptr<PBRImageProvider> imageProvider, std::optional<Crop> crop,
                    ColorModel colorSpace);
    // A newly painted bitmap under a new "<UUID>.png" name, in use, without a mode.
    ImageFilterMask(BitmapPtr cgImage, std::optional<Crop> crop, ColorModel colorSpace);
    ImageFilterMask(FilterImageFile imageMask, ColorModel colorSpace);
    virtual ~ImageFilterMask() = default;

    // The user's data folder of this program ($XDG_DATA_HOME or ~/.local/share, plus the program's name, else
    // "Lumatex"), and its "Masks" folder for the masks of flat documents. Computed once; neither is created here.
    // Both are empty when the user has no home folder.
    static const std::filesystem::path& supportPath();
    static const std::filesystem::path& maskPath();

    FilterImageFile imageMask() const;
    void setImageMask(FilterImageFile imageMask);
    bool isEdited() const;
    void setEdited(bool edited);
    std::shared_ptr<PBRImageProvider> imageProvider() const;
    void setImageProvider(std::weak_ptr<PBRImageProvider> imageProvider);
    std::optional<Crop> crop() const;
    // Also forgets the engine form, which depends on the crop.
    void setCrop(std::optional<Crop> crop);
    ColorModel colorSpace() const;
    void setColorSpace(ColorModel colorSpace);

    // Where the file lives: through the document for a saved package document, else in the "Masks" folder.
    std::filesystem::path url() const;

    // The bitmap, loaded and cached on first use; none when the file is not in use or cannot be found or read.
    virtual BitmapPtr cgImage() const;
    virtual void setCGImage(BitmapPtr image);
    // The engine form of the bitmap, perspective-corrected when the mode is "crop" and a crop is set.
    virtual ImagePtr ciImage() const;
    virtual void setCIImage(ImagePtr image);
    // The bitmap, as an image for display.
    virtual BitmapPtr image() const { return cgImage(); }

    // Whether the image follows the photo's crop (any mode text counts).
    virtual bool useCrop() const;
    virtual void setUseCrop(bool useCrop);

    // Replaces the bitmap with the image rendered in the mask's colour space; no change when rendering fails.
    virtual void useImage(const ImagePtr& image);
    // Soft-light blends the mask over the image (scaled to the mask's size) and keeps the result as the bitmap.
    virtual void blend(const ImagePtr& with);
    // Forgets the bitmap and its engine form; the next access loads the file again.
    virtual void clearImage();
    // The bitmap redrawn in the mask's colour space without alpha (8 bits per component).
    virtual BitmapPtr makeCGImage(const BitmapPtr& from) const;

    // Carries the bitmap back into the photo's space through the old crop and out through the new one.
    void recrop(const std::optional<Crop>& from, const std::optional<Crop>& to, platform::imaging::Size sourceSize);
    // The bitmap encoded for saving (JPEG for a ".jpg" name, else PNG), named after the file record; a new wrapper
    // on each call. The encoding is made once per bitmap: a bitmap loaded from the package gives back the member's
    // own bytes, so an unchanged mask is saved as it was.
    platform::foundation::FileWrapperPtr fileWrapper() const;

private:
    BitmapPtr cgImageLocked() const;
    ImagePtr ciImageLocked() const;
    BitmapPtr loadBitmapLocked() const;

    mutable std::recursive_mutex mutex_;
    FilterImageFile imageMask_;
    bool isEdited_ = false;
    std::weak_ptr<PBRImageProvider> imageProvider_;
    std::optional<Crop> crop_;
    ColorModel colorSpace_;
    mutable BitmapPtr cgImage_;
    mutable ImagePtr ciImage_;
    // The bytes of the bitmap as saved (a package member it was loaded from, or the last encoding), and what they
    // were made for: the bitmap, held weakly so a replaced bitmap is not kept alive, and the file name.
    mutable platform::foundation::FileWrapperPtr encoded_;
    mutable std::weak_ptr<const platform::imaging::Bitmap> encodedBitmap_;
    mutable std::string encodedName_;
};

// The crop's corners as engine points (normalised, y up, top-left first).
std::vector<platform::imaging::Point> enginePoints(const Crop& crop);

} // namespace surfkit
