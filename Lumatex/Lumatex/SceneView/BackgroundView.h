// The picture behind the 3D view: an optional background image that shows through where the scene's background is
// clear (the HDR background switched off). It is no widget of its own: the scene view draws it under the scene in
// its own frame. What it shows (its layer's contents) is either the stored image or nothing, fitted into the view
// (aspect) or filling it (aspect fill, cropped).
//
// Main thread only.
#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>

namespace lumatex {

class BackgroundView {
public:
    enum class Gravity { resizeAspect, resizeAspectFill };
    // The gravity names as they are stored ("imageAspect").
    static constexpr const char* resizeAspectName = "resizeAspect";
    static constexpr const char* resizeAspectFillName = "resizeAspectFill";
    static const char* gravityName(Gravity gravity);

    const QImage& backgroundImage() const { return backgroundImage_; }
    // The image also becomes what is shown; a null image clears both.
    void setBackgroundImage(QImage image);
    // What is shown now: the stored image, or a null image.
    const QImage& contents() const { return contents_; }
    bool isImageVisible() const { return !contents_.isNull(); }

    // Clears what is shown, or shows the stored image again.
    void toggleImage();
    Gravity gravity() const { return gravity_; }
    // Aspect becomes aspect fill; aspect fill becomes aspect.
    void toggleAspect();

    // Where the contents go in a view of that size: centred, fitted or filling; empty without contents.
    QRectF contentsRect(const QSizeF& viewSize) const;

private:
    QImage backgroundImage_;
    QImage contents_;
    Gravity gravity_ = Gravity::resizeAspect;
};

} // namespace lumatex
