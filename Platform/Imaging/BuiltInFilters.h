// The engine's built-in filters as typed functions: what code calls. Each takes the image it filters first and
// gives null for a null image or for parameters it cannot honour; none throws. The same filters are also in the
// registry by name (Filter.h), for the places where a filter is named in data.
//
// Colours are the encoded values as stored, grey is the Rec. 709 luma y = 0.2126 r + 0.7152 g + 0.0722 b of them,
// colour results are clamped to 0...1 and alpha is kept unless a filter says otherwise. Point filters of a chain
// collapse into one node evaluated in one pass.
#pragma once

#include <array>
#include <vector>

#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"

namespace platform::imaging {

// --- Point filters ----------------------------------------------------------------------------------------------

// c' = 1 - c.
ImagePtr colorInvert(const ImagePtr& image);
// c' = c^power; power 1 returns the input.
ImagePtr gammaAdjust(const ImagePtr& image, double power);
// In this order: c' = (c + brightness - 0.5) * contrast + 0.5, then c'' = y + saturation * (c' - y).
ImagePtr colorControls(const ImagePtr& image, double brightness, double contrast, double saturation = 1);
// Rotation of the colour about the grey axis by the angle in radians (120 degrees: red to green).
ImagePtr hueAdjust(const ImagePtr& image, double angle);

// The rows of a colour matrix on straight colour: each output channel is its row dotted with (r, g, b, a) plus its
// bias. The default is the identity.
struct ColorMatrix {
    std::array<double, 4> r{1, 0, 0, 0};
    std::array<double, 4> g{0, 1, 0, 0};
    std::array<double, 4> b{0, 0, 1, 0};
    std::array<double, 4> a{0, 0, 0, 1};
    std::array<double, 4> bias{0, 0, 0, 0};
};
ImagePtr colorMatrix(const ImagePtr& image, const ColorMatrix& matrix);

// The natural cubic spline through the points in order of X (a later point of the same X replaces an earlier
// one), flat beyond the first and last; applied to r, g, b. No points: the identity (five points on the diagonal).
ImagePtr toneCurve(const ImagePtr& image, const std::vector<Point>& points);
// Grey t(y) = 0.75 y + 0.25 (3y^2 - 2y^3), a mild S that keeps 0, 0.5 and 1; one channel for an opaque input.
ImagePtr photoEffectTonal(const ImagePtr& image);
// On the luma: y1 = y + shadow 2y(1-y)^2, y2 = y1 - (1 - highlight) 2 y1^2 (1 - y1), and y2 - y added to each
// channel. Highlight 1 and shadow 0 return the input itself. No radius is used.
ImagePtr highlightShadowAdjust(const ImagePtr& image, double highlight, double shadow);

// --- Blends -----------------------------------------------------------------------------------------------------

// The W3C soft light of the top layer s over the backdrop b: B = b - (1 - 2s) b (1 - b) for s <= 0.5, else
// b + (2s - 1)(D(b) - b) with D(b) = ((16b - 12) b + 4) b for b <= 0.25 and sqrt(b) above; a top of 0.5 leaves
// the backdrop unchanged. Alpha follows the W3C compositing rule: s' = (1 - ab) s + ab B, then s' over the
// backdrop. The extent is the union of both; null when either is null.
ImagePtr softLightBlend(const ImagePtr& top, const ImagePtr& backdrop);

// --- Neighbourhood filters --------------------------------------------------------------------------------------

// Sigma is the standard deviation in pixels; 0 or less returns the input, a sigma that is not finite or above
// 10000 gives null. Below 2.5 a sampled Gaussian of radius ceil(3 sigma), from 2.5 a cascade of three box blurs
// of the same variance (cost independent of the radius). A finite input is transparent outside, so its extent
// grows by the kernel's reach; an infinite one stays infinite.
// How a blur takes its input; the pixels are the same either way. Materialised: the render materialises the input
// first, as for every neighbourhood filter, and shares it with the input's other readers in the render. Streamed:
// the blur renders the input itself, in strips straight into its first pass, so the input is never held whole;
// for an input that nothing else in the render reads (another reader would compute it again).
enum class BlurInput { materialised, streamed };
ImagePtr gaussianBlur(const ImagePtr& image, double sigma, BlurInput take = BlurInput::materialised);
// Pixels whose grey is at least 0.5 are inside. With d the exact Euclidean distance from an inside pixel's centre
// to the nearest outside pixel's centre (outside the extent counts as outside), t = clamp((d - 0.5) / radius, 0,
// 1) and the height is t (2 - t): 0 at the edge, rising smoothly to a flat 1 at the radius; 0 outside. Radius 0
// or less returns the input; one that is not finite or above 10000 gives null. One grey channel.
ImagePtr heightFieldFromMask(const ImagePtr& image, double radius);

// The four ways from a grey height image (the luma of a colour one) to a tangent-space normal map. Slopes are
// taken in the engine's y-up space, per pixel, with h(x, y + 1) the pixel above:
// - central: central differences, dx = (h(x+1) - h(x-1)) / 2;
// - sobel: the 3x3 Sobel operator divided by 8 (so a unit ramp has slope 1);
// - forward: forward differences, dx = h(x+1) - h(x);
// - fivePoint: the five-point central difference (h(x-2) - 8h(x-1) + 8h(x+1) - h(x+2)) / 12.
// The normal is normalise(-scale dx, -scale dy, 1), each component mapped from -1...1 to 0...1, alpha 1. Green
// follows the +Y-up convention that the renderer and the exporters share: a height rising towards the top of the
// image gives green below 0.5. Each kernel asks its input for the margin it reads (1 or 2 pixels), so strips and
// tiles show no seams; at the edge of a finite input the edge pixels are extended. The output has the input's
// extent; null for an empty input or a scale that is not finite.
enum class NormalMapKernel { central, sobel, forward, fivePoint };
ImagePtr normalMap(const ImagePtr& height, NormalMapKernel kernel, double scale = 1);

// --- Geometry ---------------------------------------------------------------------------------------------------

// Separable Lanczos-3 by scale vertically and scale * aspectRatio horizontally, the kernel widened by the inverse
// scale when shrinking (a true antialiased downscale); edge pixels are extended. The extent is the input's,
// scaled. Null for factors outside 1e-5...1e5.
ImagePtr lanczosScale(const ImagePtr& image, double scale, double aspectRatio = 1);

// Four corners in pixels, y up.
struct Quadrilateral {
    Point topLeft, topRight, bottomRight, bottomLeft;
};
// The quadrilateral rectified into an upright rectangle at the origin, as wide as the longer of its top and bottom
// edges and as high as the longer of its left and right edges, each rounded to whole pixels. Each output pixel
// is filtered by its own footprint in the input: Catmull-Rom where the correction keeps or enlarges the scale,
// area-weighted where it shrinks by 2 or more, the two blended in between (Resampler.h); no value leaves the range
// of the input pixels it is made from. Beyond the input's edge its edge pixels are extended. An axis-aligned
// quadrilateral with whole-pixel corners gives exactly the crop. Null for an infinite input, a corner that is not
// finite or a degenerate quadrilateral.
ImagePtr perspectiveCorrection(const ImagePtr& image, const Quadrilateral& quad);
// The input's extent mapped onto the quadrilateral; the extent is the quadrilateral's bounding box, transparent
// outside the quadrilateral. Null as for perspectiveCorrection, and for an empty input.
ImagePtr perspectiveTransform(const ImagePtr& image, const Quadrilateral& quad);
// The transformed input repeated without end (infinite extent). Null for an infinite or empty input or a transform
// that cannot be inverted.
ImagePtr affineTile(const ImagePtr& image, const AffineTransform& transform);

} // namespace platform::imaging
