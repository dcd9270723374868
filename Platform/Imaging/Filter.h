// Filters made by name, with inputs set by key: the built-in image filters and any filter registered at run time
// share one process-wide registry. An unknown name gives no filter; a filter without the inputs it needs gives no
// output image.
//
// The built-in filters ("inputImage" is the image filtered; every number is a FilterValue number). Colours are the
// encoded values as stored, grey is the Rec. 709 luma y = 0.2126 r + 0.7152 g + 0.0722 b of them, and colour
// results are clamped to 0...1.
// - "CIColorInvert": c' = 1 - c, alpha kept.
// - "CIGammaAdjust" (inputPower, 1): c' = c^power.
// - "CIColorControls" (inputBrightness 0, inputContrast 1, inputSaturation 1), in this order:
//   c' = (c + brightness - 0.5) * contrast + 0.5, then c'' = y + saturation * (c' - y).
// - "CIHueAdjust" (inputAngle, radians): rotation of the colour about the grey axis (120 degrees: red to green).
// - "CIColorMatrix" (inputRVector, inputGVector, inputBVector, inputAVector, inputBiasVector; identity and 0):
//   each output channel is its row dotted with (r, g, b, a) plus its bias, on straight colour.
// - "CIToneCurve" (inputPoint0, inputPoint1, ...): the natural cubic spline through the points that were set, from
//   inputPoint0 up to the first one missing, in order of X, flat beyond the first and last; applied to r, g, b.
//   With no point set it is the identity. Points that were not set are not filled in with defaults, so a
//   three-point curve stays a three-point curve.
// - "CIPhotoEffectTonal": grey t(y) = 0.75 y + 0.25 (3y^2 - 2y^3), a mild S that keeps 0, 0.5 and 1.
// - "CISoftLightBlendMode" (inputImage the top layer s, inputBackgroundImage the backdrop b): the W3C soft light,
//   B = b - (1 - 2s) b (1 - b) for s <= 0.5, else b + (2s - 1)(D(b) - b) with D(b) = ((16b - 12) b + 4) b for
//   b <= 0.25 and sqrt(b) above; a top of 0.5 leaves the backdrop unchanged. Alpha follows the W3C compositing
//   rule: s' = (1 - ab) s + ab B, then s' over the backdrop. The extent is the union of both.
// - "CIHighlightShadowAdjust" (inputHighlightAmount 1, inputShadowAmount 0): on the luma, y1 = y + shadow 2y(1-y)^2,
//   y2 = y1 - (1 - highlight) 2 y1^2 (1 - y1), and y2 - y added to each channel. Highlight 1 and shadow 0 return
//   the input itself. No radius is used.
// - "CIGaussianBlur" (inputRadius, 10): radius is the standard deviation in pixels; 0 or less returns the input.
//   Below 2.5 a sampled Gaussian of radius ceil(3 sigma), from 2.5 a cascade of three box blurs of the same
//   variance (cost independent of the radius). A finite input is transparent outside, so its extent grows by the
//   kernel's reach; an infinite one stays infinite.
// - "CIHeightFieldFromMask" (inputRadius, 10): pixels whose grey is at least 0.5 are inside. With d the exact
//   Euclidean distance from an inside pixel's centre to the nearest outside pixel's centre (outside the extent
//   counts as outside), t = clamp((d - 0.5) / radius, 0, 1) and the height is t (2 - t): 0 at the edge, rising
//   smoothly to a flat 1 at the radius; 0 outside. Radius 0 or less returns the input. One grey channel.
// - "CILanczosScaleTransform" (inputScale 1, inputAspectRatio 1): separable Lanczos-3 by scale vertically and
//   scale * aspect horizontally, the kernel widened by the inverse scale when shrinking (a true antialiased
//   downscale); edge pixels are extended. The extent is the input's, scaled.
// - "CIPerspectiveCorrection" (inputTopLeft, inputTopRight, inputBottomRight, inputBottomLeft: pixels, y up): the
//   quadrilateral rectified into an upright rectangle at the origin, as wide as the longer of its top and bottom
//   edges and as high as the longer of its left and right edges, each rounded to whole pixels. Bilinear; beyond
//   the input's edge its edge pixels are extended. An axis-aligned quadrilateral gives exactly the crop.
// - "CIPerspectiveTransform" (the same four points): the input's extent mapped onto the quadrilateral; the extent
//   is the quadrilateral's bounding box, transparent outside the quadrilateral.
// - "CIAffineTile" (inputTransform, identity): the transformed input repeated without end (infinite extent).
// A missing point, a degenerate quadrilateral, a scale that is not positive or a radius that is not finite gives no
// output. The normal-map filters are described in NormalMapFilters.h.
#pragma once

#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::imaging {

// A vector input of 2 to 4 numbers: a point (X, Y) or a colour matrix row.
struct Vector {
    std::vector<double> values;
    Vector() = default;
    Vector(double x, double y) : values{x, y} {}
    Vector(double x, double y, double z, double w) : values{x, y, z, w} {}
    double at(std::size_t i) const { return i < values.size() ? values[i] : 0.0; }
    double x() const { return at(0); }
    double y() const { return at(1); }
    bool operator==(const Vector&) const = default;
};

class FilterValue {
public:
    using Storage = std::variant<std::monostate, double, Vector, ImagePtr, AffineTransform>;
    FilterValue() = default;
    FilterValue(double number) : value_(number) {}
    FilterValue(float number) : value_(double(number)) {}
    FilterValue(int number) : value_(double(number)) {}
    FilterValue(Vector vector) : value_(std::move(vector)) {}
    FilterValue(ImagePtr image) : value_(std::move(image)) {}
    FilterValue(AffineTransform transform) : value_(transform) {}

    bool isEmpty() const { return std::holds_alternative<std::monostate>(value_); }
    std::optional<double> number() const;
    std::optional<Vector> vector() const;
    ImagePtr image() const;
    std::optional<AffineTransform> transform() const;

private:
    Storage value_;
};

class Filter;
using FilterPtr = std::shared_ptr<Filter>;

// What a filter says about one of its inputs.
struct FilterInputAttributes {
    std::string key;
    std::string className;    // "CIImage", "NSNumber"
    std::string displayName;  // "Image", "Scale"
    std::string type;         // "CIAttributeTypeImage", "CIAttributeTypeScalar"
    double identity = 0;      // the value that leaves the input unchanged
};

struct FilterDefinition {
    FilterDefinition(std::function<ImagePtr(const Filter&)> output_ = {}, std::vector<std::string> categories_ = {},
                     std::string displayName_ = {}, std::vector<FilterInputAttributes> inputs_ = {})
        : output(std::move(output_)), categories(std::move(categories_)), displayName(std::move(displayName_)),
          inputs(std::move(inputs_)) {}

    // Builds the output from the filter's inputs; null when it cannot.
    std::function<ImagePtr(const Filter&)> output;
    std::vector<std::string> categories;
    std::string displayName;  // empty: the registered name
    std::vector<FilterInputAttributes> inputs;
};

class Filter {
public:
    static constexpr const char* inputImageKey = "inputImage";

    // A new filter with no inputs set, or null for a name that is not registered (exact, case-sensitive).
    static FilterPtr make(const std::string& name);

    // Adds a filter to the registry; false (and nothing changes) when the name is taken.
    static bool registerFilter(const std::string& name, FilterDefinition definition);
    static bool isRegistered(const std::string& name);

    const std::string& name() const { return name_; }
    // An empty value removes the input.
    void setValue(const std::string& key, FilterValue value);
    FilterValue value(const std::string& key) const;
    bool hasValue(const std::string& key) const { return inputs_.count(key) != 0; }
    const FilterInputs& inputs() const { return inputs_; }

    ImagePtr outputImage() const;
    // The registered description: categories, display name (the name when none was given) and input attributes.
    const FilterDefinition& definition() const { return *definition_; }
    std::string displayName() const { return definition_->displayName.empty() ? name_ : definition_->displayName; }

    // Typed reads with the filter's default for a missing input.
    ImagePtr image(const std::string& key = inputImageKey) const;
    double number(const std::string& key, double fallback) const;
    std::optional<Vector> vector(const std::string& key) const;

    Filter(std::string name, std::shared_ptr<const FilterDefinition> definition)
        : name_(std::move(name)), definition_(std::move(definition)) {}

private:
    std::string name_;
    std::shared_ptr<const FilterDefinition> definition_;
    FilterInputs inputs_;
};

} // namespace platform::imaging
