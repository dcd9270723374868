// The size and geometry rules of the image editing tools, as pure functions so that they are tested on their own.
// Every rectangle and point here is y-up (origin at the bottom left), the way the overlays reason about corners;
// the widgets flip once at event entry and when painting (see YUpWidget).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "SurfkitCore/PBRConfiguration/ControlPoint.h"

namespace lumatex {

enum class CropRatio { unconstrained = 0, oneByOne = 1, keepRatio = 2 };
std::optional<CropRatio> cropRatioFromRawValue(int raw);

// ---- Edit overlays ----

// Which cursor an overlay shows for a pointer event.
enum class CursorChoice { arrow, crosshair, atLocation };
struct CursorQuery {
    bool loupeShown = false;
    bool overlayHidden = false;
    bool hasEvent = true;
    bool sameWindow = true;
    bool insideBounds = true;
    bool overControl = false;
};
CursorChoice cursorFor(const CursorQuery& query);

// The rectangle moved into the bounds: negative x and y become 0, then a far edge past the bounds pulls it back
// (so a rectangle wider than the bounds ends with a negative x). The size is kept.
QRectF clampToBounds(QRectF rect, QSizeF bounds);

// ---- Magnifier image view ----

struct FittedImage {
    QRectF rect;
    double scale = 1.0; // image pixels per view point along the axis the image fills
};
// The image fitted into the view rectangle, centred on the other axis, then inset on every side. An empty image
// gives the zero rectangle and leaves the scale at 1.
FittedImage fittedImageRect(QSizeF imageSize, QRectF viewRect, QPointF inset);
// A view rectangle in image pixels, rows counted from the top of the image; grown by the inset on every side.
QRectF imageRectFromViewRect(QRectF viewRect, QSizeF imageSize, double scale, QPointF inset);
// The largest side of a loupe over the image rectangle.
double loupeSize(QRectF imageRect);

// ---- Loupe ----

constexpr double loupeDefaultSize = 128;
constexpr double loupeLargestSize = 1024;
constexpr double loupeSizeStep = 64;
// The side of a new loupe from the stored size (0 when absent) and the delegate's limit (none: no delegate).
double initialLoupeSide(double storedSize, std::optional<double> limit);
// The frame after growing or shrinking by one step.
QRectF grownLoupe(QRectF frame, std::optional<double> limit);
QRectF shrunkLoupe(QRectF frame);

// ---- Four-corner crop ----

// The overlay draws in its bounds inset by this margin.
constexpr double cropMargin = 10;
QRectF cropRectFor(QSizeF bounds);

// The step along one axis of a ratio mode; the corner is diagonal for "inputTopLeft" and "inputBottomRight".
double ratioStep(const std::string& name, double step, double along, double across, double aspect);
// The point corner `index` takes for a requested point, with the movement in points (dx, dy).
surfkit::Point2 constrainedPoint(const std::vector<surfkit::ControlPoint>& corners, int index,
                                 surfkit::Point2 requested, double dx, double dy, CropRatio ratio, double aspect,
                                 QSizeF cropRect);
// The two neighbours of the corner at `index` follow it so that the quadrilateral is an axis-aligned rectangle.
void squareCorners(std::vector<surfkit::ControlPoint>& corners, int index);
// Moves all four corners so that the first lands on `target`, stopping at the image edges; false when nothing moved
// or a corner is missing.
bool moveQuadrilateral(std::vector<surfkit::ControlPoint>& corners, surfkit::Point2 target);
// The point of the unit square mapped into the quadrilateral by the perspective transform that takes (0, 1), (1, 1),
// (1, 0), (0, 0) to corners 0 to 3; keeps its name. Needs four corners (else the point is returned unchanged).
surfkit::ControlPoint mapToQuadrilateral(const surfkit::ControlPoint& point,
                                         const std::vector<surfkit::ControlPoint>& corners);
// Bounding box of the quadrilateral's long side over its short side (1 for oneByOne or a degenerate box).
double savedAspect(const std::vector<surfkit::ControlPoint>& corners, QSizeF cropRect, CropRatio ratio);
bool isDefaultCrop(const std::vector<surfkit::ControlPoint>& corners);

// ---- Crop previews ----

enum class CropPreviewMethod { crop, affineTransform, tile };
// The displayed image's rectangle in a preview view (the bounds without an image).
QRectF previewImageRect(QSizeF imageSize, QRectF bounds);
// The pointer position over a preview, normalised to the uncorrected image.
QPointF normalizedVector(CropPreviewMethod method, QPointF point, QRectF imageRect);
// The pixel size of the crop result: the source's own size at the default crop.
std::optional<QSizeF> cropSize(std::optional<QSizeF> sourceSize, std::optional<QSizeF> resultSize, bool atDefaultCrop);

// ---- Preview container and windows ----

enum class EditorKind { none, crop, mask };
constexpr double cropPanelWidth = 202;
constexpr double editorToolbarHeight = 41;
QSizeF editorExtra(EditorKind kind);
// The proposed size with its aspect taken from the image: a portrait image keeps the width, a square or landscape
// one the height.
QSizeF aspectSize(QSizeF imageSize, QSizeF proposed);
// The image area's size for a proposed one, plus what the editor adds.
QSizeF contentSizeKeepingAspect(QSizeF proposed, std::optional<QSizeF> imageSize, EditorKind editor);

struct WindowSizeQuery {
    QSizeF proposed;
    std::optional<QSizeF> imageSize; // none: no image shown, the proposal passes
    EditorKind editor = EditorKind::none;
    bool editing = false;        // an editor exists
    QSizeF chrome;               // window content size minus the image view's size, while editing
    bool useContentSize = false; // the limit becomes the present content size
    QSizeF contentSize;
};
// The window size that keeps the image's aspect and never exceeds the proposal.
QSizeF constrainedWindowSize(const WindowSizeQuery& query);
// The image area of an editor of that kind in a window of at most `limit`: the area itself when the editor around
// it fits, else the largest area of the same aspect with which it does. A limit with no room past the editor's own
// parts keeps the area.
QSizeF editorImageArea(QSizeF area, EditorKind editor, QSizeF limit);

// The import window's first size from the stored width (0 when absent) and the filtered image's size.
QSizeF initialWindowSize(double storedWidth, std::optional<QSizeF> filteredSize);

} // namespace lumatex
