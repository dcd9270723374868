#include "Platform/Scene/Geometry.h"

#include "Platform/Scene/Material.h"
#include "Platform/Scene/Transaction.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace platform::scene {

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}

GeometrySource::GeometrySource(SharedBytes data, GeometrySourceSemantic semantic, std::int64_t vectorCount,
                               bool usesFloatComponents, int componentsPerVector, int bytesPerComponent,
                               std::int64_t dataOffset, std::int64_t dataStride)
    : data_(data ? std::move(data) : std::make_shared<const std::vector<std::uint8_t>>()), semantic_(semantic),
      vectorCount_(vectorCount), usesFloatComponents_(usesFloatComponents), componentsPerVector_(componentsPerVector),
      bytesPerComponent_(bytesPerComponent), dataOffset_(dataOffset), dataStride_(dataStride) {}

std::shared_ptr<GeometrySource> GeometrySource::fromFloats(const std::vector<float>& values, int componentsPerVector,
                                                           GeometrySourceSemantic semantic) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(values.size() * sizeof(float));
    if (!values.empty()) std::memcpy(bytes->data(), values.data(), bytes->size());
    const std::int64_t count =
        componentsPerVector > 0 ? static_cast<std::int64_t>(values.size()) / componentsPerVector : 0;
    return std::make_shared<GeometrySource>(std::move(bytes), semantic, count, true, componentsPerVector,
                                            static_cast<int>(sizeof(float)), 0,
                                            static_cast<std::int64_t>(componentsPerVector * sizeof(float)));
}

GeometryElement::GeometryElement(SharedBytes data, GeometryPrimitiveType primitiveType, std::int64_t primitiveCount,
                                 int bytesPerIndex, std::int64_t dataOffset, std::optional<std::int64_t> length)
    : data_(data ? std::move(data) : std::make_shared<const std::vector<std::uint8_t>>()),
      primitiveType_(primitiveType), primitiveCount_(primitiveCount), bytesPerIndex_(bytesPerIndex),
      dataOffset_(dataOffset), length_(length) {}

std::span<const std::uint8_t> GeometryElement::indexBytes() const {
    const auto size = static_cast<std::int64_t>(data_->size());
    if (dataOffset_ < 0 || dataOffset_ > size) return {};
    const std::int64_t available = size - dataOffset_;
    const std::int64_t length = length_ ? std::clamp<std::int64_t>(*length_, 0, available) : available;
    return {data_->data() + dataOffset_, static_cast<std::size_t>(length)};
}

std::shared_ptr<GeometryElement> GeometryElement::triangles(const std::vector<std::uint32_t>& indices, bool compact) {
    int size = 4;
    if (compact) {
        const std::uint32_t largest = indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end());
        size = largest <= 0xFF ? 1 : largest <= 0xFFFF ? 2 : 4;
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(indices.size() * static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::uint32_t v = indices[i];
        if (size == 1) {
            (*bytes)[i] = static_cast<std::uint8_t>(v);
        } else if (size == 2) {
            const auto s = static_cast<std::uint16_t>(v);
            std::memcpy(bytes->data() + i * 2, &s, 2);
        } else {
            std::memcpy(bytes->data() + i * 4, &v, 4);
        }
    }
    return std::make_shared<GeometryElement>(std::move(bytes), GeometryPrimitiveType::triangles,
                                             static_cast<std::int64_t>(indices.size() / 3), size);
}

Geometry::Geometry(std::vector<GeometrySourcePtr> sources, std::vector<GeometryElementPtr> elements)
    : sources_(std::move(sources)), elements_(std::move(elements)) {}

GeometryPtr Geometry::make(std::vector<GeometrySourcePtr> sources, std::vector<GeometryElementPtr> elements) {
    return std::make_shared<Geometry>(std::move(sources), std::move(elements));
}

void Geometry::setName(std::optional<std::string> name) {
    ChangeGuard guard;
    name_ = std::move(name);
}

std::vector<GeometrySourcePtr> Geometry::sources(GeometrySourceSemantic semantic) const {
    std::vector<GeometrySourcePtr> found;
    for (const auto& source : sources_) {
        if (source->semantic() == semantic) found.push_back(source);
    }
    return found;
}

std::vector<MaterialPtr> Geometry::materials() const {
    Guard guard(Transaction::mutex());
    return materials_;
}

void Geometry::setMaterials(std::vector<MaterialPtr> materials) {
    ChangeGuard guard;
    materials_ = std::move(materials);
}

void Geometry::replaceMaterial(std::size_t index, MaterialPtr material) {
    ChangeGuard guard;
    if (index < materials_.size()) materials_[index] = std::move(material);
}

MaterialPtr Geometry::firstMaterial() const {
    Guard guard(Transaction::mutex());
    return materials_.empty() ? nullptr : materials_.front();
}

MaterialPtr Geometry::material(const std::string& named) const {
    Guard guard(Transaction::mutex());
    for (const auto& m : materials_) {
        if (m && m->name() == named) return m;
    }
    return nullptr;
}

void Geometry::setTessellator(std::optional<GeometryTessellator> tessellator) {
    ChangeGuard guard;
    tessellator_ = std::move(tessellator);
}

void Geometry::setSubdivisionLevel(int level) {
    ChangeGuard guard;
    subdivisionLevel_ = level;
}

std::optional<BoundingBox> Geometry::boundingBox() const {
    const auto positions = sources(GeometrySourceSemantic::vertex);
    if (positions.empty()) return std::nullopt;
    const GeometrySource& s = *positions.front();
    if (!s.usesFloatComponents() || s.componentsPerVector() < 3 || s.vectorCount() <= 0 || s.dataOffset() < 0 ||
        s.dataStride() < 0)
        return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(s.bytesPerComponent());
    if (size != sizeof(float) && size != sizeof(double)) return std::nullopt;
    const std::vector<std::uint8_t>& bytes = *s.data();
    const std::size_t stride =
        static_cast<std::size_t>(s.dataStride() > 0 ? s.dataStride() : 3 * static_cast<std::int64_t>(size));
    BoundingBox box{{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::infinity()},
                    {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}};
    bool any = false;
    for (std::int64_t i = 0; i < s.vectorCount(); ++i) {
        const std::size_t at = static_cast<std::size_t>(s.dataOffset()) + static_cast<std::size_t>(i) * stride;
        if (at + 3 * size > bytes.size()) break;
        double c[3];
        for (int k = 0; k < 3; ++k) {
            if (size == sizeof(float)) {
                float f;
                std::memcpy(&f, bytes.data() + at + static_cast<std::size_t>(k) * size, sizeof f);
                c[k] = f;
            } else {
                std::memcpy(&c[k], bytes.data() + at + static_cast<std::size_t>(k) * size, sizeof(double));
            }
        }
        box.min = {std::min(box.min.x, c[0]), std::min(box.min.y, c[1]), std::min(box.min.z, c[2])};
        box.max = {std::max(box.max.x, c[0]), std::max(box.max.y, c[1]), std::max(box.max.z, c[2])};
        any = true;
    }
    if (!any) return std::nullopt;
    return box;
}

GeometryPtr Geometry::deepCopy() const {
    Guard guard(Transaction::mutex());
    const Transaction::MakingNewObject making;
    std::vector<GeometrySourcePtr> sources;
    sources.reserve(sources_.size());
    for (const auto& s : sources_) {
        sources.push_back(std::make_shared<GeometrySource>(s->data(), s->semantic(), s->vectorCount(),
                                                           s->usesFloatComponents(), s->componentsPerVector(),
                                                           s->bytesPerComponent(), s->dataOffset(), s->dataStride()));
    }
    std::vector<GeometryElementPtr> elements;
    elements.reserve(elements_.size());
    for (const auto& e : elements_) {
        elements.push_back(std::make_shared<GeometryElement>(e->data(), e->primitiveType(), e->primitiveCount(),
                                                             e->bytesPerIndex(), e->dataOffset(),
                                                             static_cast<std::int64_t>(e->indexBytes().size())));
    }
    GeometryPtr geometry = make(std::move(sources), std::move(elements));
    std::vector<MaterialPtr> materials;
    materials.reserve(materials_.size());
    for (const auto& m : materials_)
        materials.push_back(m ? m->copy() : nullptr);
    geometry->materials_ = std::move(materials);
    return geometry;
}

GeometryPtr Geometry::copy() const {
    Guard guard(Transaction::mutex());
    const Transaction::MakingNewObject making;
    GeometryPtr geometry = make(sources_, elements_);
    geometry->name_ = name_;
    geometry->materials_ = materials_;
    geometry->tessellator_ = tessellator_;
    geometry->subdivisionLevel_ = subdivisionLevel_;
    return geometry;
}

} // namespace platform::scene
