// Engine internals (platform::imaging::detail), not for users of the engine: the kinds of image node shared
// between the engine's source files (single-input nodes, point chains, neighbourhood nodes) and the helpers filter
// implementations and their registration build on.
#pragma once

#include "Platform/Imaging/Evaluation.h"
#include "Platform/Imaging/Filter.h"
#include "Platform/Imaging/Image.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace platform::imaging::detail {

// A base for nodes with one input, which most are.
class UnaryImage : public Image {
public:
    std::vector<const Image*> inputs() const override { return {input_.get()}; }
    const ImagePtr& input() const { return input_; }

protected:
    UnaryImage(ImagePtr input, IRect extent, int channels, bool opaque = false)
        : Image(extent, channels, opaque), input_(std::move(input)) {}
    ImagePtr input_;
};

// One step of a chain of point operations. Per-channel steps map each of R, G, B alone (alpha kept) and are
// folded with their neighbours into one lookup table; the others mix channels.
struct PointStep {
    enum class Kind { perChannel, tonal, saturation, hue, colorMatrix, highlightShadow };
    Kind kind = Kind::perChannel;
    std::function<float(float)> function; // perChannel; tonal and highlightShadow: the tone map of the grey
    std::array<float, 20> matrix{};       // hue: 3x3 rows; colorMatrix: R, G, B, A rows (4 each) then bias
    float amount = 1;                     // saturation
    // perChannel steps that are brightness and contrast: function is brightnessContrast(v, b, c) for these.
    bool isBrightnessContrast = false;
    float brightness = 0, contrast = 1;
};

// The brightness and contrast step of one value.
inline float brightnessContrast(float v, float brightness, float contrast) {
    return (v + brightness - 0.5f) * contrast + 0.5f;
}

// The image with the step applied; a chain of point images collapses into one node, evaluated in one pass.
ImagePtr applyPointStep(const ImagePtr& input, PointStep step);

// The bitmap an image shows: a bitmap source, or a bitmap source clamped to its extent (whose pixels beyond the
// bitmap repeat its edges). Point chains read 8-bit pixels from it directly.
const Bitmap* sourceBitmap(const Image& image);

// Bilinear sample at continuous pixel coordinates (pixel centres at integers) of a buffer, with the coordinates
// clamped into the buffer. Colour is weighted by alpha when `premultiplied` so transparent pixels do not bleed.
void sampleBilinear(const Buffer& buffer, double u, double v, float* out, bool premultiplied);

// Registration of the built-in filter families into the registry, with the inputs each takes by key.
using FilterRegistrar = std::function<void(const std::string&, FilterDefinition)>;
FilterInputAttributes imageInput(const std::string& key = Filter::inputImageKey);
FilterInputAttributes numberInput(const std::string& key, double identity);
FilterInputAttributes vectorInput(const std::string& key);
FilterInputAttributes transformInput(const std::string& key);
inline constexpr const char* colorMatrixKeys[5] = {"inputRVector", "inputGVector", "inputBVector", "inputAVector",
                                                   "inputBiasVector"};
inline constexpr const char* toneCurvePointKey = "inputPoint";
void addColorFilters(const FilterRegistrar& add);
void addGeometryFilters(const FilterRegistrar& add);
void addNeighbourhoodFilters(const FilterRegistrar& add);

// An image computed by a neighbourhood function of one materialised input: the function gets the input buffer
// (over the region of interest) and the output region, and returns the output's pixels in a buffer of its own
// making (with the image's channels), so that it can build them in the memory of its working buffers.
class NeighbourhoodImage : public UnaryImage {
public:
    using Compute = std::function<BufferPtr(const Buffer& input, const IRect& output)>;
    NeighbourhoodImage(ImagePtr input, IRect extent, int channels, bool opaque, int marginX, int marginY,
                       Compute compute)
        : UnaryImage(std::move(input), extent, channels, opaque), marginX_(marginX), marginY_(marginY),
          compute_(std::move(compute)) {}
    Evaluation evaluation() const override { return Evaluation::neighbourhood; }
    IRect regionOfInterest(const IRect& rect, std::size_t) const override { return rect.outset(marginX_, marginY_); }
    BufferPtr evaluateInside(EvalScope& scope, const IRect& rect) const override;
    BufferPtr prepare(RenderState& state, const IRect& roi) const override;

private:
    int marginX_, marginY_;
    Compute compute_;
};

} // namespace platform::imaging::detail
