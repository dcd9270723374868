// Filters made by name, with inputs set by key: the built-in image filters and any filter registered at run time
// share one process-wide registry. Names and keys are for the places where data names a filter; code calls the
// typed functions of BuiltInFilters.h, which these names lead to. An unknown name gives no filter; a key the
// filter does not take is an error (std::invalid_argument), never a silent default; a filter without an input it
// needs gives no output image, and an input left unset takes the default in brackets.
//
// The built-in names ("inputImage" is the image filtered; every other input is a number unless said otherwise):
// - "CIColorInvert": colorInvert.
// - "CIGammaAdjust" (inputPower 1): gammaAdjust.
// - "CIColorControls" (inputBrightness 0, inputContrast 1, inputSaturation 1): colorControls.
// - "CIHueAdjust" (inputAngle 0): hueAdjust.
// - "CIColorMatrix" (vectors inputRVector, inputGVector, inputBVector, inputAVector, inputBiasVector; identity and
//   0): colorMatrix.
// - "CIToneCurve" (vectors inputPoint0, inputPoint1, ...): toneCurve through the points that were set, from
//   inputPoint0 up to the first one missing. Points that were not set are not filled in with defaults, so a
//   three-point curve stays a three-point curve.
// - "CIPhotoEffectTonal": photoEffectTonal.
// - "CISoftLightBlendMode" (inputImage the top layer, image inputBackgroundImage the backdrop): softLightBlend.
// - "CIHighlightShadowAdjust" (inputHighlightAmount 1, inputShadowAmount 0): highlightShadowAdjust.
// - "CIGaussianBlur" (inputRadius 10, the sigma): gaussianBlur.
// - "CIHeightFieldFromMask" (inputRadius 10): heightFieldFromMask.
// - "CILanczosScaleTransform" (inputScale 1, inputAspectRatio 1): lanczosScale.
// - "CIPerspectiveCorrection", "CIPerspectiveTransform" (vectors inputTopLeft, inputTopRight, inputBottomRight,
//   inputBottomLeft: pixels, y up; none may be missing): perspectiveCorrection, perspectiveTransform.
// - "CIAffineTile" (transform inputTransform, identity): affineTile.
// The normal-map filters are listed in NormalMapFilters.h.
#pragma once

#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    std::string className;   // "CIImage", "NSNumber"
    std::string displayName; // "Image", "Scale"
    std::string type;        // "CIAttributeTypeImage", "CIAttributeTypeScalar"
    double identity = 0;     // the value that leaves the input unchanged
};

struct FilterDefinition {
    FilterDefinition(std::function<ImagePtr(const Filter&)> output_ = {}, std::vector<std::string> categories_ = {},
                     std::string displayName_ = {}, std::vector<FilterInputAttributes> inputs_ = {},
                     std::vector<std::string> numberedInputs_ = {})
        : output(std::move(output_)), categories(std::move(categories_)), displayName(std::move(displayName_)),
          inputs(std::move(inputs_)), numberedInputs(std::move(numberedInputs_)) {}

    // Builds the output from the filter's inputs; null when it cannot.
    std::function<ImagePtr(const Filter&)> output;
    std::vector<std::string> categories;
    std::string displayName; // empty: the registered name
    // Every key the filter takes, "inputImage" among them.
    std::vector<FilterInputAttributes> inputs;
    // Families of keys: each prefix followed by a decimal index ("inputPoint" for "inputPoint0", "inputPoint1" ...).
    std::vector<std::string> numberedInputs;

    bool takesInput(std::string_view key) const;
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
    // An empty value removes the input. A key the filter does not take throws std::invalid_argument.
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
