#include "SurfkitCore/PBRLibrary/GeometryReaders.h"

namespace surfkit {

namespace {

// How one component of a source is stored, among the forms the readers accept.
enum class ComponentForm { float32, float64, unsupported };

ComponentForm componentForm(const platform::scene::GeometrySource& source) {
    // Four-byte components are 32-bit floats whatever the float flag says; eight-byte ones are doubles only when
    // the source says it holds floats (64-bit integers are not read as numbers of another kind).
    if (source.bytesPerComponent() == 4) return ComponentForm::float32;
    if (source.bytesPerComponent() == 8 && source.usesFloatComponents()) return ComponentForm::float64;
    return ComponentForm::unsupported;
}

// Calls take(components) with the first `needed` components of each vector, as floats; false when the layout is
// not accepted.
template <typename Take> bool walk(const platform::scene::GeometrySource& source, std::size_t needed, Take take) {
    const std::int64_t count = source.vectorCount();
    if (count <= 0) return true;
    const ComponentForm form = componentForm(source);
    if (form == ComponentForm::unsupported) return false;
    const std::int64_t componentSize = source.bytesPerComponent();
    const std::int64_t sliceLength = static_cast<std::int64_t>(source.componentsPerVector()) * componentSize;
    if (source.componentsPerVector() < static_cast<int>(needed) || source.dataOffset() < 0 || source.dataStride() < 0)
        return false;
    const std::vector<std::uint8_t>& bytes = *source.data();
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    // The last slice must end inside the data (checked without overflow).
    const std::int64_t offset = source.dataOffset(), stride = source.dataStride(), last = count - 1;
    if (sliceLength > size || offset > size - sliceLength) return false;
    if (last > 0 && stride > (size - sliceLength - offset) / last) return false;
    float components[3];
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* slice = bytes.data() + static_cast<std::size_t>(offset + i * stride);
        for (std::size_t c = 0; c < needed; ++c) {
            const std::uint8_t* at = slice + c * static_cast<std::size_t>(componentSize);
            if (form == ComponentForm::float32) {
                std::memcpy(&components[c], at, sizeof(float));
            } else {
                double wide;
                std::memcpy(&wide, at, sizeof(double));
                components[c] = static_cast<float>(wide);
            }
        }
        take(components);
    }
    return true;
}

} // namespace

std::vector<FloatVector3> vector3(const platform::scene::GeometrySource& source) {
    std::vector<FloatVector3> out;
    if (!walk(source, 3, [&](const float* f) { out.push_back({f[0], f[1], f[2]}); })) return {};
    return out;
}

std::vector<TextureCoord> coord2(const platform::scene::GeometrySource& source) {
    std::vector<TextureCoord> out;
    if (!walk(source, 2, [&](const float* f) { out.push_back({f[0], f[1]}); })) return {};
    return out;
}

} // namespace surfkit
