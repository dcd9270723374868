// Filters made by name, with inputs set by key: the built-in image filters and any filter registered at run time
// share one process-wide registry. An unknown name gives no filter; a filter without the inputs it needs gives no
// output image.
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

struct FilterDefinition {
    // Builds the output from the filter's inputs; null when it cannot.
    std::function<ImagePtr(const Filter&)> output;
    std::vector<std::string> categories;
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
