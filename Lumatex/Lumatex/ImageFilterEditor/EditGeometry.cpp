/*
 * Holds the arithmetic behind the photo editor as free functions that know no widgets and keep no
 * state between calls. The crop functions work on normalised y-up corners: constrainedPoint limits
 * a single corner with the help of ratioStep, squareCorners then makes its neighbours follow, and
 * moveQuadrilateral shifts the whole shape. Others fit images into views, size the loupe, and
 * compute window sizes, where editorExtra supplies the room an editor adds around the image.
 * Functions taking a non-const corner list change it in place; the rest return new values.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/EditGeometry.h"

#include <algorithm>
#include <cmath>

#include "SurfkitCore/PBRConfiguration/Crop.h"

namespace lumatex {

using surfkit::ControlPoint;
using surfkit::Point2;

namespace {
// squareCorners and moveQuadrilateral find corners by these names, while mapToQuadrilateral goes
// by index, so a corner list needs both the names and the order right.
constexpr const char* topLeft = "inputTopLeft";
constexpr const char* topRight = "inputTopRight";
constexpr const char* bottomRight = "inputBottomRight";
constexpr const char* bottomLeft = "inputBottomLeft";

// These two corners grow outwards with x and y moving in opposite directions: the top left goes
// left and up. The other two move both the same way.
bool isDiagonal(const std::string& name) {
    return name == topLeft || name == bottomRight;
}

// The pointer leads into the vector and is valid only until the vector is resized. A missing name
// gives null, which callers must check.
ControlPoint* findCorner(std::vector<ControlPoint>& corners, const char* name) {
    auto it = std::find_if(corners.begin(), corners.end(), [&](const ControlPoint& p) { return p.name == name; });
    return it == corners.end() ? nullptr : &*it;
}

double clamp01(double value) {
    return std::clamp(value, 0.0, 1.0);
}
} // namespace

std::optional<CropRatio> cropRatioFromRawValue(int raw) {
    // Checked before the cast, so a stray stored number becomes nullopt and not an enum value
    // without a meaning.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<CropRatio>(raw);
}

CursorChoice cursorFor(const CursorQuery& query) {
    // The order sets the priority: a shown loupe wins even when there is no event or the overlay
    // is hidden.
    if (query.loupeShown) return CursorChoice::crosshair;
    if (query.overlayHidden || !query.hasEvent || !query.sameWindow) return CursorChoice::arrow;
    if (query.insideBounds) return query.overControl ? CursorChoice::arrow : CursorChoice::atLocation;
    return CursorChoice::arrow;
}

QRectF clampToBounds(QRectF rect, QSizeF bounds) {
    if (rect.x() < 0) rect.moveLeft(0);
    if (rect.y() < 0) rect.moveTop(0);
    // The far edges are handled last and so win for a rectangle larger than the bounds: width 120
    // in bounds of 100 ends at x = -20, with the right edges aligned.
    if (rect.x() + rect.width() > bounds.width()) rect.moveLeft(bounds.width() - rect.width());
    if (rect.y() + rect.height() > bounds.height()) rect.moveTop(bounds.height() - rect.height());
    return rect;
}

// The scale is image units per view unit. An image of 400 by 200 in a view of 100 by 100 at the
// origin gives scale 4 and the rectangle (0, 25, 100, 50). An empty image or view gives a default
// FittedImage.
FittedImage fittedImageRect(QSizeF imageSize, QRectF viewRect, QPointF inset) {
    FittedImage fitted;
    if (imageSize.isEmpty() || viewRect.isEmpty()) return fitted;
    const double w = imageSize.width(), h = imageSize.height();
    const QRectF& r = viewRect;
    // The centring offset is measured from 0, as the view's own bounds start there.
    if (w / h > r.width() / r.height()) {
        fitted.scale = w / r.width();
        const double d = h / fitted.scale;
        fitted.rect = QRectF(r.x(), (r.height() - d) * 0.5, r.width(), d);
    } else {
        fitted.scale = h / r.height();
        const double d = w / fitted.scale;
        fitted.rect = QRectF((r.width() - d) * 0.5, r.y(), d, r.height());
    }
    // The inset shrinks the rectangle after the scale is fixed, so the scale still describes the
    // uninset fit.
    fitted.rect.adjust(inset.x(), inset.y(), -inset.x(), -inset.y());
    return fitted;
}

// Grows the rectangle by the inset on each side, scales it to image units and flips it vertically.
// With an image height of 200, scale 4 and no inset, (0, 0, 10, 10) becomes (0, 160, 40, 40).
QRectF imageRectFromViewRect(QRectF viewRect, QSizeF imageSize, double scale, QPointF inset) {
    if (imageSize.isEmpty()) return viewRect;
    const double x = (viewRect.x() - inset.x()) * scale;
    const double y = imageSize.height() - (viewRect.y() + viewRect.height() + inset.y()) * scale;
    return QRectF(x, y, (viewRect.width() + 2 * inset.x()) * scale, (viewRect.height() + 2 * inset.y()) * scale);
}

double loupeSize(QRectF imageRect) {
    return std::min(imageRect.width(), imageRect.height()) * 0.25 * 3;
}

// A stored size counts only above the default, and the limit caps the result even below the
// default. Without a limit the cap is the default itself.
double initialLoupeSide(double storedSize, std::optional<double> limit) {
    double side = loupeDefaultSize;
    if (storedSize > loupeDefaultSize) side = storedSize;
    const double bound = limit.value_or(loupeDefaultSize);
    if (bound < side) side = bound;
    return side;
}

QRectF grownLoupe(QRectF frame, std::optional<double> limit) {
    const double bound = limit.value_or(loupeDefaultSize);
    // A full step grows the frame about its centre. When it no longer fits, the frame takes the
    // bound as its side and keeps its top left corner instead.
    if (frame.width() + loupeSizeStep <= bound)
        return frame.adjusted(-loupeSizeStep / 2, -loupeSizeStep / 2, loupeSizeStep / 2, loupeSizeStep / 2);
    return QRectF(frame.topLeft(), QSizeF(bound, bound));
}

QRectF shrunkLoupe(QRectF frame) {
    // The mirror of grownLoupe: shrinks about the centre by whole steps, then settles on the
    // default size from the top left corner.
    if (frame.width() - loupeSizeStep >= loupeDefaultSize)
        return frame.adjusted(loupeSizeStep / 2, loupeSizeStep / 2, -loupeSizeStep / 2, -loupeSizeStep / 2);
    return QRectF(frame.topLeft(), QSizeF(loupeDefaultSize, loupeDefaultSize));
}

QRectF cropRectFor(QSizeF bounds) {
    // CropView subtracts cropMargin itself when it turns a pointer position back into a corner, so
    // this origin and that conversion must change together.
    return QRectF(cropMargin, cropMargin, bounds.width() - 2 * cropMargin, bounds.height() - 2 * cropMargin);
}

// Here along is the corner's coordinate on the leading axis and across the one on the other axis.
// A result of 0 tells constrainedPoint to leave the corner where it is.
double ratioStep(const std::string& name, double step, double along, double across, double aspect) {
    double s = step;
    // Cuts the step at the edge: from along = 0.9, a step of 0.25 becomes 0.1. A corner already on
    // the edge gets 0 when pushed outwards.
    if (along + s > 1) s = 1 - along;
    if (along + s < 0) s = -along;
    if (s == 0) return 0;
    const double t = aspect * s;
    const double v = isDiagonal(name) ? across - t : across + t;
    if (v > 1) return 1 - across;
    if (v < 0) return 0;
    return t;
}

// In free mode this only clamps the request. In a ratio mode the longer of dx and dy picks the
// leading axis, with ties going to y, and the other coordinate follows from the aspect. With
// aspect 1 and a crop 200 wide, a top left corner at (0.2, 0.8) dragged 10 points left takes a
// step of -0.05 and ends at (0.15, 0.85).
Point2 constrainedPoint(const std::vector<ControlPoint>& corners, int index, Point2 requested, double dx, double dy,
                        CropRatio ratio, double aspect, QSizeF cropRect) {
    const ControlPoint& corner = corners.at(static_cast<std::size_t>(index));
    const double px = corner.vector.x, py = corner.vector.y;
    Point2 result = requested;
    if (ratio != CropRatio::unconstrained) {
        const bool diagonal = isDiagonal(corner.name);
        if (dx > dy) {
            const double magnitude = dx / cropRect.width();
            // The distances carry no sign, so the direction comes from comparing the request with
            // the corner's present place.
            const double s = requested.x > px ? magnitude : -magnitude;
            const double r = ratioStep(corner.name, s, px, py, aspect);
            if (r == 0) return {px, py};
            const double other = diagonal ? py - aspect * r : py + aspect * r;
            result = {px + r, (other >= 0 && other <= 1) ? other : requested.y};
        } else {
            const double magnitude = dy / cropRect.height();
            const double s = requested.y > py ? magnitude : -magnitude;
            const double r = ratioStep(corner.name, s, py, px, aspect);
            if (r == 0) return {px, py};
            const double other = diagonal ? px - aspect * r : px + aspect * r;
            result = {(other >= 0 && other <= 1) ? other : requested.x, py + r};
        }
    }
    return {clamp01(result.x), clamp01(result.y)};
}

// The neighbour on the same vertical edge takes the moved x, the one on the same horizontal edge
// the moved y. A top right corner moved to (0.9, 0.8) gives the bottom right x = 0.9 and the top
// left y = 0.8. The opposite corner stays, so the result is a rectangle only if its own two edges
// were already straight. A bad index or unknown name changes nothing.
void squareCorners(std::vector<ControlPoint>& corners, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= corners.size()) return;
    const ControlPoint moved = corners[static_cast<std::size_t>(index)];
    const char* takesX = nullptr;
    const char* takesY = nullptr;
    if (moved.name == topRight) {
        takesX = bottomRight, takesY = topLeft;
    } else if (moved.name == bottomRight) {
        takesX = topRight, takesY = bottomLeft;
    } else if (moved.name == topLeft) {
        takesX = bottomLeft, takesY = topRight;
    } else if (moved.name == bottomLeft) {
        takesX = topLeft, takesY = bottomRight;
    } else {
        return;
    }
    if (ControlPoint* partner = findCorner(corners, takesX)) partner->vector.x = moved.vector.x;
    if (ControlPoint* partner = findCorner(corners, takesY)) partner->vector.y = moved.vector.y;
}

bool moveQuadrilateral(std::vector<ControlPoint>& corners, Point2 target) {
    ControlPoint* tl = findCorner(corners, topLeft);
    ControlPoint* br = findCorner(corners, bottomRight);
    ControlPoint* tr = findCorner(corners, topRight);
    ControlPoint* bl = findCorner(corners, bottomLeft);
    // All four names must be present, or nothing moves.
    if (!tl || !br || !tr || !bl || corners.empty()) return false;
    double dx = target.x - corners.front().vector.x;
    double dy = target.y - corners.front().vector.y;
    // The offset is cut, not the corners, so the shape is kept. Each test uses the offset already
    // cut by the one before: with left corners at 0.1 and 0.05, -0.2 becomes -0.1 and then -0.05.
    if (dx < 0) {
        if (tl->vector.x + dx < 0) dx = -tl->vector.x;
        if (bl->vector.x + dx < 0) dx = -bl->vector.x;
    }
    if (dy < 0) {
        if (br->vector.y + dy < 0) dy = -br->vector.y;
        if (bl->vector.y + dy < 0) dy = -bl->vector.y;
    }
    if (dy > 0) {
        if (tl->vector.y + dy > 1) dy = 1 - tl->vector.y;
        if (tr->vector.y + dy > 1) dy = 1 - tr->vector.y;
    }
    if (dx > 0) {
        if (br->vector.x + dx > 1) dx = 1 - br->vector.x;
        if (tr->vector.x + dx > 1) dx = 1 - tr->vector.x;
    }
    // Tells the caller that nothing changed, so it need not repaint or report.
    if (dx == 0 && dy == 0) return false;
    for (ControlPoint* corner : {tl, tr, bl, br})
        corner->vector = {corner->vector.x + dx, corner->vector.y + dy};
    return true;
}

ControlPoint mapToQuadrilateral(const ControlPoint& point, const std::vector<ControlPoint>& corners) {
    if (corners.size() != 4) return point;
    // The square-to-quadrilateral projective map in closed form, with (0, 0), (1, 0), (1, 1), (0, 1) going to the
    // bottom-left, bottom-right, top-right and top-left corners. Parallel opposite edges give g = h = 0, the affine
    // map, with no special case.
    const Point2 p0 = corners[3].vector, p1 = corners[2].vector, p2 = corners[1].vector, p3 = corners[0].vector;
    const double sx = p0.x - p1.x + p2.x - p3.x, sy = p0.y - p1.y + p2.y - p3.y;
    const double dx1 = p1.x - p2.x, dx2 = p3.x - p2.x, dy1 = p1.y - p2.y, dy2 = p3.y - p2.y;
    const double den = dx1 * dy2 - dx2 * dy1;
    double g = 0, h = 0;
    // Zero when the two edges meeting at the top right corner are parallel or one has no length; g
    // and h then stay 0 and the division is avoided.
    if (den != 0) {
        g = (sx * dy2 - dx2 * sy) / den;
        h = (dx1 * sy - sx * dy1) / den;
    }
    const double a = p1.x - p0.x + g * p1.x, b = p3.x - p0.x + h * p3.x, c = p0.x;
    const double d = p1.y - p0.y + g * p1.y, e = p3.y - p0.y + h * p3.y, f = p0.y;
    const double u = point.vector.x, v = point.vector.y;
    // The perspective divisor. With the bottom edge from (0, 0) to (1, 0) and the top edge from
    // (0.25, 1) to (0.75, 1), g = 0 and h = 1, so (0.5, 0.5) has w = 1.5 and maps to (0.5, 0.667),
    // where the diagonals cross.
    const double w = g * u + h * v + 1;
    if (w == 0) return point;
    return ControlPoint(point.name, {(a * u + b * v + c) / w, (d * u + e * v + f) / w});
}

// The longer side of the corners' bounding box over the shorter, in points, so the result is at
// least 1 whichever way the crop lies. A span of 0.5 by 0.5 in a crop of 400 by 200 is 200 by 100,
// giving 2.
double savedAspect(const std::vector<ControlPoint>& corners, QSizeF cropRect, CropRatio ratio) {
    if (ratio == CropRatio::oneByOne || corners.empty()) return 1;
    double minX = corners[0].vector.x, maxX = minX, minY = corners[0].vector.y, maxY = minY;
    for (const ControlPoint& p : corners) {
        minX = std::min(minX, p.vector.x), maxX = std::max(maxX, p.vector.x);
        minY = std::min(minY, p.vector.y), maxY = std::max(maxY, p.vector.y);
    }
    const double width = (maxX - minX) * cropRect.width(), height = (maxY - minY) * cropRect.height();
    const double shorter = std::min(width, height);
    // Written as a negation so that NaN, too, falls back to 1, along with a flat crop that would
    // divide by zero.
    if (!(shorter > 0)) return 1;
    return std::max(width, height) / shorter;
}

bool isDefaultCrop(const std::vector<ControlPoint>& corners) {
    return surfkit::sameControlPoints(corners, surfkit::Crop::defaultCrop());
}

QRectF previewImageRect(QSizeF imageSize, QRectF bounds) {
    if (imageSize.isEmpty()) return bounds;
    const double iw = imageSize.width(), ih = imageSize.height();
    // The image's own orientation alone picks the side that fills the bounds; the other side is
    // centred. An image of 400 by 200 in 100 by 100 gives a height of 50 starting at y = 25.
    if (iw > ih) {
        const double height = bounds.width() / (iw / ih);
        return QRectF(bounds.x(), bounds.center().y() - height / 2, bounds.width(), height);
    }
    const double width = bounds.height() / (ih / iw);
    return QRectF(bounds.center().x() - width / 2, bounds.y(), width, bounds.height());
}

QPointF normalizedVector(CropPreviewMethod method, QPointF point, QRectF r) {
    if (r.isEmpty()) return {};
    if (method == CropPreviewMethod::tile) {
        // The preview shows three tiles each way, and the remainder is the place within one tile:
        // 250 in a width of 300 leaves 50 of 100, so 0.5.
        const float tileWidth = static_cast<float>(r.width() / 3), tileHeight = static_cast<float>(r.height() / 3);
        const float x = std::fmod(static_cast<float>(point.x() - r.x()), tileWidth) / tileWidth;
        const float y = std::fmod(static_cast<float>(point.y() - r.y()), tileHeight) / tileHeight;
        return {clamp01(x), clamp01(y)};
    }
    double x = clamp01((point.x() - r.x()) / r.width());
    double y = clamp01((point.y() - r.y()) / r.height());
    if (method == CropPreviewMethod::affineTransform) {
        // Swaps the halves on each axis: 0.7 becomes 0.2 and 0.2 becomes 0.7, while exactly 0.5
        // goes to 1.
        x = clamp01(x > 0.5 ? x - 0.5 : x + 0.5);
        y = clamp01(y > 0.5 ? y - 0.5 : y + 0.5);
    }
    return {x, y};
}

std::optional<QSizeF> cropSize(std::optional<QSizeF> sourceSize, std::optional<QSizeF> resultSize, bool atDefaultCrop) {
    // Both sizes must be known, though only one of them is returned.
    if (!sourceSize || !resultSize) return std::nullopt;
    return atDefaultCrop ? sourceSize : resultSize;
}

QSizeF editorExtra(EditorKind kind) {
    switch (kind) {
    case EditorKind::crop:
        return {cropPanelWidth, editorToolbarHeight};
    case EditorKind::mask:
        return {0, editorToolbarHeight};
    case EditorKind::none:
        break;
    }
    return {0, 0};
}

// A tall image keeps the proposed width, any other the proposed height, so the result can exceed
// the proposal: 200 by 400 proposed 100 by 100 gives 100 by 200.
QSizeF aspectSize(QSizeF imageSize, QSizeF proposed) {
    if (imageSize.isEmpty()) return proposed;
    const double w = imageSize.width(), h = imageSize.height();
    if (h > w) return {proposed.width(), std::round(h / w * proposed.width())};
    return {std::round(w / h * proposed.height()), proposed.height()};
}

QSizeF contentSizeKeepingAspect(QSizeF proposed, std::optional<QSizeF> imageSize, EditorKind editor) {
    if (!imageSize || imageSize->isEmpty()) return proposed;
    // Added after the fit, so the image area keeps the aspect and not the whole window.
    return aspectSize(*imageSize, proposed) + editorExtra(editor);
}

QSizeF constrainedWindowSize(const WindowSizeQuery& query) {
    if (!query.imageSize || query.imageSize->isEmpty()) return query.proposed;
    const QSizeF image = *query.imageSize;
    QSizeF limit = query.editing ? query.proposed - query.chrome : query.proposed;
    QSizeF size = image;
    // The image snaps to its own size while that fits; otherwise it is fitted into the limit on whichever axis
    // keeps it inside both ways, so the answer never grows past the proposal.
    if (image.width() > limit.width() || image.height() > limit.height()) {
        if (query.useContentSize) limit = query.contentSize;
        const double w = image.width(), h = image.height();
        const QSizeF byWidth(limit.width(), std::round(h / w * limit.width()));
        const QSizeF byHeight(std::round(w / h * limit.height()), limit.height());
        const QSizeF preferred = h > w ? byWidth : byHeight;
        const QSizeF other = h > w ? byHeight : byWidth;
        // A tall image of 300 by 600 in a limit of 200 by 200 would be 200 by 400 by width, which
        // is too high, so the fit by height, 100 by 200, is taken.
        size = (preferred.width() <= limit.width() && preferred.height() <= limit.height()) ? preferred : other;
    }
    if (query.editing) size += editorExtra(query.editor);
    return size;
}

// Passes the editor's extra as the chrome, so constrainedWindowSize takes it off the limit and
// adds it to the answer; subtracting it once more leaves the image area. An area that already fits
// comes back unchanged.
QSizeF editorImageArea(QSizeF area, EditorKind editor, QSizeF limit) {
    const QSizeF extra = editorExtra(editor);
    if (area.isEmpty() || (limit - extra).isEmpty()) return area;
    WindowSizeQuery query;
    query.proposed = limit;
    query.imageSize = area;
    query.editor = editor;
    query.editing = true;
    query.chrome = extra;
    return constrainedWindowSize(query) - extra;
}

QSizeF initialWindowSize(double storedWidth, std::optional<QSizeF> filteredSize) {
    // A stored width below 512 is raised: 400 with a filtered image of 1000 by 500 gives 512 by
    // 256. Without a usable image the window is square.
    const double width = std::max(storedWidth, 512.0);
    if (!filteredSize || filteredSize->width() <= 0 || filteredSize->height() <= 0) return {width, width};
    // Halves round to even, as the default floating-point rounding does.
    return {width, std::nearbyint(filteredSize->height() / filteredSize->width() * width)};
}

} // namespace lumatex
