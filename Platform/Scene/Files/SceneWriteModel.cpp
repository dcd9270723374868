#include "Platform/Scene/Files/SceneWriteModel.h"

#include <cmath>
#include <cstring>
#include <map>

#include "Platform/Foundation/NumberText.h"
#include "Platform/Scene/Files/SceneExportDelegate.h"
#include "Platform/Scene/Transaction.h"

namespace platform::scene::detail {

namespace {

constexpr const char* untitledMaterial = "Material";
constexpr const char* untitledGeometry = "Geometry";
constexpr const char* untitledNode = "Node";

// The components of every vector of a float source, count per vector; empty when the source's data does not hold
// them or its components are not 32- or 64-bit floats.
std::vector<float> floatsOf(const GeometrySource& source, int count) {
    const int size = source.bytesPerComponent();
    if (!source.usesFloatComponents() || (size != 4 && size != 8) || source.componentsPerVector() < count ||
        !source.data() || source.vectorCount() <= 0 || source.dataOffset() < 0)
        return {};
    const auto& bytes = *source.data();
    const std::int64_t stride = source.dataStride() > 0 ? source.dataStride() : std::int64_t(size) * count;
    const std::int64_t last = source.dataOffset() + (source.vectorCount() - 1) * stride + std::int64_t(size) * count;
    if (last > std::int64_t(bytes.size())) return {};
    std::vector<float> values;
    values.reserve(std::size_t(source.vectorCount() * count));
    for (std::int64_t v = 0; v < source.vectorCount(); ++v) {
        const std::uint8_t* at = bytes.data() + source.dataOffset() + v * stride;
        for (int c = 0; c < count; ++c) {
            if (size == 4) {
                float f;
                std::memcpy(&f, at + c * 4, 4);
                values.push_back(f);
            } else {
                double d;
                std::memcpy(&d, at + c * 8, 8);
                values.push_back(static_cast<float>(d));
            }
        }
    }
    return values;
}

std::vector<float> firstSource(const Geometry& geometry, GeometrySourceSemantic semantic, int count) {
    const auto sources = geometry.sources(semantic);
    return sources.empty() ? std::vector<float>{} : floatsOf(*sources.front(), count);
}

// The element's indices as listed, little-endian; empty when its data is short or its index size unknown.
std::vector<std::uint32_t> indicesOf(const GeometryElement& element, std::size_t count) {
    const int width = element.bytesPerIndex();
    const std::span<const std::uint8_t> bytes = element.indexBytes();
    if ((width != 1 && width != 2 && width != 4) || bytes.size() < count * width) return {};
    std::vector<std::uint32_t> indices(count);
    const std::uint8_t* at = bytes.data();
    for (std::size_t i = 0; i < count; ++i, at += width) {
        std::uint32_t value = 0;
        for (int b = 0; b < width; ++b)
            value |= std::uint32_t(at[b]) << (8 * b);
        indices[i] = value;
    }
    return indices;
}

// The element as a triangle list: triangles as they are, strips and polygons (fans) split into triangles; lines
// and points give none. Triangles that name a vertex past the end are left out.
std::vector<std::uint32_t> trianglesOf(const GeometryElement& element, std::size_t vertexCount) {
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(element.primitiveCount(), 0));
    std::vector<std::uint32_t> triangles;
    auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        if (a < vertexCount && b < vertexCount && c < vertexCount) triangles.insert(triangles.end(), {a, b, c});
    };
    switch (element.primitiveType()) {
    case GeometryPrimitiveType::triangles: {
        const auto indices = indicesOf(element, count * 3);
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
            add(indices[i], indices[i + 1], indices[i + 2]);
        break;
    }
    case GeometryPrimitiveType::triangleStrip: {
        const auto indices = indicesOf(element, count + 2);
        for (std::size_t i = 0; i + 2 < indices.size(); ++i) {
            if (i % 2 == 0)
                add(indices[i], indices[i + 1], indices[i + 2]);
            else
                add(indices[i + 1], indices[i], indices[i + 2]);
        }
        break;
    }
    case GeometryPrimitiveType::polygon: {
        // The polygons' vertex counts come first, then their indices.
        const auto counts = indicesOf(element, count);
        std::size_t total = 0;
        for (const std::uint32_t n : counts)
            total += n;
        if (counts.size() != count) break;
        const auto all = indicesOf(element, count + total);
        if (all.size() != count + total) break;
        std::size_t at = count;
        for (const std::uint32_t n : counts) {
            for (std::uint32_t k = 1; k + 1 < n; ++k)
                add(all[at], all[at + k], all[at + k + 1]);
            at += n;
        }
        break;
    }
    case GeometryPrimitiveType::line:
    case GeometryPrimitiveType::point:
        break;
    }
    return triangles;
}

bool isInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const auto relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

class Collector {
public:
    Collector(const std::filesystem::path& sceneFile, SceneExportDelegate* delegate)
        : sceneFile_(sceneFile), folder_(std::filesystem::absolute(sceneFile).parent_path()), delegate_(delegate) {}

    SceneWriteModel collect(const Node& root) {
        {
            TransactionLock lock;
            model_.root = node(root, Transform{});
        }
        // The delegate writes files: it runs without the lock, once per property.
        for (const Pending& pending : pending_) {
            const auto file = delegate_ ? delegate_->writeImage(pending.bitmap, pending.property, sceneFile_)
                                        : std::optional<std::filesystem::path>{};
            if (!file) continue;
            const auto absolute = std::filesystem::absolute(*file).lexically_normal();
            for (const auto& [material, slot] : pending.uses) {
                SlotContents& contents = model_.materials[material].slots[slot];
                contents.file = absolute;
                contents.reference = isInside(absolute, folder_) ? absolute.lexically_relative(folder_).generic_string()
                                                                 : absolute.string();
            }
        }
        return std::move(model_);
    }

private:
    struct Pending {
        MaterialPropertyPtr property;
        imaging::BitmapPtr bitmap;
        std::vector<std::pair<std::size_t, std::size_t>> uses; // material, slot
    };

    WriteNode node(const Node& n, const Transform& parentWorld) {
        WriteNode out;
        out.name = n.name();
        out.local = n.transform();
        out.world = out.local * parentWorld;
        out.camera = n.camera();
        if (const auto geometry = n.geometry()) out.mesh = mesh(geometry, n.name());
        for (const auto& child : n.childNodes())
            out.children.push_back(node(*child, out.world));
        return out;
    }

    std::size_t mesh(const GeometryPtr& geometry, const std::optional<std::string>& nodeName) {
        const auto known = meshes_.find(geometry.get());
        if (known != meshes_.end()) return known->second;
        WriteMesh out;
        out.name = geometry->name().value_or(nodeName.value_or(untitledGeometry));
        out.positions = firstSource(*geometry, GeometrySourceSemantic::vertex, 3);
        const std::size_t vertices = out.positions.size() / 3;
        out.normals = firstSource(*geometry, GeometrySourceSemantic::normal, 3);
        if (out.normals.size() != vertices * 3) out.normals.clear();
        out.texcoords = firstSource(*geometry, GeometrySourceSemantic::texcoord, 2);
        if (out.texcoords.size() != vertices * 2) out.texcoords.clear();
        // Scene graphs keep v down from the top of an image; files count it up from the bottom.
        for (std::size_t i = 1; i < out.texcoords.size(); i += 2)
            out.texcoords[i] = 1.0f - out.texcoords[i];
        const auto materials = geometry->materials();
        const auto& elements = geometry->elements();
        for (std::size_t e = 0; e < elements.size(); ++e) {
            WriteMesh::Part part;
            part.indices = trianglesOf(*elements[e], vertices);
            if (part.indices.empty()) continue;
            part.material = material(materials.empty() ? nullptr : materials[e % materials.size()]);
            out.parts.push_back(std::move(part));
        }
        model_.meshes.push_back(std::move(out));
        meshes_.emplace(geometry.get(), model_.meshes.size() - 1);
        return model_.meshes.size() - 1;
    }

    // A geometry without materials is drawn with a fresh one, which the model holds once.
    std::size_t material(MaterialPtr m) {
        if (!m) {
            if (!fallback_) fallback_ = Material::make();
            m = fallback_;
        }
        const auto known = materials_.find(m.get());
        if (known != materials_.end()) return known->second;
        WriteMaterial out;
        out.material = m;
        out.name = m->name().value_or(untitledMaterial);
        const std::size_t index = model_.materials.size();
        for (const Material::Slot slot : Material::allSlots())
            out.slots[std::size_t(slot)] = contents(m->property(slot), index, std::size_t(slot));
        model_.materials.push_back(std::move(out));
        materials_.emplace(m.get(), index);
        return index;
    }

    SlotContents texture(const std::filesystem::path& path, std::string reference) {
        SlotContents out;
        out.file = (path.is_absolute() ? path : folder_ / path).lexically_normal();
        out.reference = std::move(reference);
        return out;
    }

    SlotContents contents(const MaterialPropertyPtr& property, std::size_t material, std::size_t slot) {
        const Value& value = property->contents();
        if (const Color* color = value.color()) return {*color, std::nullopt, std::nullopt, {}};
        if (const auto number = value.number()) return {std::nullopt, *number, std::nullopt, {}};
        if (const std::string* text = value.text()) {
            // Relative references of the exporters begin with a blank (" ./Car_textures/Wood.png").
            const auto first = text->find_first_not_of(" \t");
            const auto last = text->find_last_not_of(" \t");
            if (first == std::string::npos) return {};
            const std::string trimmed = text->substr(first, last - first + 1);
            return texture(trimmed, trimmed);
        }
        if (const URL* url = value.url()) {
            if (!url->isFileURL() || url->path().empty()) return {};
            return texture(url->path(), url->path());
        }
        if (const auto bitmap = value.bitmap()) {
            auto known = std::find_if(pending_.begin(), pending_.end(),
                                      [&](const Pending& p) { return p.property == property; });
            if (known == pending_.end()) known = pending_.insert(pending_.end(), Pending{property, bitmap, {}});
            known->uses.emplace_back(material, slot);
        }
        return {};
    }

    std::filesystem::path sceneFile_;
    std::filesystem::path folder_;
    SceneExportDelegate* delegate_;
    SceneWriteModel model_;
    std::map<const Geometry*, std::size_t> meshes_;
    std::map<const Material*, std::size_t> materials_;
    MaterialPtr fallback_;
    std::vector<Pending> pending_;
};

} // namespace

std::optional<BoundingBox> WriteMesh::extent() const {
    if (positions.size() < 3) return std::nullopt;
    BoundingBox box{{positions[0], positions[1], positions[2]}, {positions[0], positions[1], positions[2]}};
    for (std::size_t i = 3; i + 2 < positions.size(); i += 3) {
        box.min = {std::min<double>(box.min.x, positions[i]), std::min<double>(box.min.y, positions[i + 1]),
                   std::min<double>(box.min.z, positions[i + 2])};
        box.max = {std::max<double>(box.max.x, positions[i]), std::max<double>(box.max.y, positions[i + 1]),
                   std::max<double>(box.max.z, positions[i + 2])};
    }
    return box;
}

SceneWriteModel SceneWriteModel::collect(const Node& root, const std::filesystem::path& sceneFile,
                                         SceneExportDelegate* delegate) {
    return Collector(sceneFile, delegate).collect(root);
}

std::string floatText(double value) {
    return foundation::textFromFloat(std::isfinite(value) ? static_cast<float>(value) : 0.0f);
}

std::string nodeName(const WriteNode& node) {
    return node.name && !node.name->empty() ? *node.name : untitledNode;
}

Vector3 transformNormal(const Transform& m, const Vector3& n) {
    // Cofactors of the upper 3x3: proportional to the inverse transpose, which is all a direction needs.
    const double a = m.m11, b = m.m12, c = m.m13, d = m.m21, e = m.m22, f = m.m23, g = m.m31, h = m.m32, i = m.m33;
    const double c11 = e * i - f * h, c12 = f * g - d * i, c13 = d * h - e * g;
    const double c21 = c * h - b * i, c22 = a * i - c * g, c23 = b * g - a * h;
    const double c31 = b * f - c * e, c32 = c * d - a * f, c33 = a * e - b * d;
    // Row vectors: n' = n * (M^-1)^T, and (M^-1)^T = cofactor matrix / det.
    const double det = a * c11 + b * c12 + c * c13;
    const double s = det < 0 ? -1.0 : 1.0;
    Vector3 out{s * (n.x * c11 + n.y * c21 + n.z * c31), s * (n.x * c12 + n.y * c22 + n.z * c32),
                s * (n.x * c13 + n.y * c23 + n.z * c33)};
    const double length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
    if (length > 0) out = {out.x / length, out.y / length, out.z / length};
    return out;
}

} // namespace platform::scene::detail
