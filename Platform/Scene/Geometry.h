// The mesh data of a node: vertex sources, index elements, an ordered list of materials and the tessellator
// settings used for displacement. Sources and elements are immutable once made; a geometry's materials and
// tessellator can be changed (under the transaction lock, like every change of the scene graph).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Scene/Transform.h"

namespace platform::scene {

class Material;
using MaterialPtr = std::shared_ptr<Material>;

// Immutable bytes shared by sources and elements (and their copies).
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

enum class GeometrySourceSemantic {
    vertex,
    normal,
    color,
    texcoord,
    tangent,
    vertexCrease,
    edgeCrease,
    boneWeights,
    boneIndices
};

class GeometrySource {
public:
    // data holds vectorCount vectors, the first at dataOffset and each next one dataStride bytes further on, each
    // of componentsPerVector components of bytesPerComponent bytes.
    GeometrySource(SharedBytes data, GeometrySourceSemantic semantic, std::int64_t vectorCount,
                   bool usesFloatComponents, int componentsPerVector, int bytesPerComponent, std::int64_t dataOffset,
                   std::int64_t dataStride);

    // A float source of tightly packed vectors (positions, normals, texture coordinates).
    static std::shared_ptr<GeometrySource> fromFloats(const std::vector<float>& values, int componentsPerVector,
                                                      GeometrySourceSemantic semantic);

    const SharedBytes& data() const { return data_; }
    GeometrySourceSemantic semantic() const { return semantic_; }
    std::int64_t vectorCount() const { return vectorCount_; }
    bool usesFloatComponents() const { return usesFloatComponents_; }
    int componentsPerVector() const { return componentsPerVector_; }
    int bytesPerComponent() const { return bytesPerComponent_; }
    std::int64_t dataOffset() const { return dataOffset_; }
    std::int64_t dataStride() const { return dataStride_; }

private:
    SharedBytes data_;
    GeometrySourceSemantic semantic_;
    std::int64_t vectorCount_;
    bool usesFloatComponents_;
    int componentsPerVector_;
    int bytesPerComponent_;
    std::int64_t dataOffset_;
    std::int64_t dataStride_;
};
using GeometrySourcePtr = std::shared_ptr<const GeometrySource>;

enum class GeometryPrimitiveType { triangles = 0, triangleStrip = 1, line = 2, point = 3, polygon = 4 };

class GeometryElement {
public:
    // The indices lie one after another, bytesPerIndex bytes each: all of data, or, in a buffer the element shares
    // with others (a file's, say), the `length` bytes from dataOffset on. Readers take them from indexBytes().
    GeometryElement(SharedBytes data, GeometryPrimitiveType primitiveType, std::int64_t primitiveCount,
                    int bytesPerIndex, std::int64_t dataOffset = 0, std::optional<std::int64_t> length = std::nullopt);

    // Triangles from 32-bit indices (three per triangle); the index size is the smallest that fits when
    // compact is set (1, 2 or 4 bytes).
    static std::shared_ptr<GeometryElement> triangles(const std::vector<std::uint32_t>& indices, bool compact = false);

    const SharedBytes& data() const { return data_; }
    GeometryPrimitiveType primitiveType() const { return primitiveType_; }
    std::int64_t primitiveCount() const { return primitiveCount_; }
    int bytesPerIndex() const { return bytesPerIndex_; }
    std::int64_t dataOffset() const { return dataOffset_; }
    // The element's own part of data: its index bytes (what of them lies inside data).
    std::span<const std::uint8_t> indexBytes() const;

private:
    SharedBytes data_;
    GeometryPrimitiveType primitiveType_;
    std::int64_t primitiveCount_;
    int bytesPerIndex_;
    std::int64_t dataOffset_;
    std::optional<std::int64_t> length_;
};
using GeometryElementPtr = std::shared_ptr<const GeometryElement>;

enum class TessellationPartitionMode { pow2 = 0, integer = 1, fractionalOdd = 2, fractionalEven = 3 };
enum class TessellationSmoothingMode { none = 0, pnTriangles = 1, phong = 2 };

// How a geometry is subdivided before displacement. The defaults are those of a fresh tessellator.
struct GeometryTessellator {
    bool isAdaptive = false;
    bool isScreenSpace = false;
    double maximumEdgeLength = 1.0;
    double edgeTessellationFactor = 1.0;
    double insideTessellationFactor = 1.0;
    double tessellationFactorScale = 1.0;
    TessellationPartitionMode partitionMode = TessellationPartitionMode::integer;
    TessellationSmoothingMode smoothingMode = TessellationSmoothingMode::none;

    friend bool operator==(const GeometryTessellator&, const GeometryTessellator&) = default;
};

struct BoundingBox {
    Vector3 min;
    Vector3 max;
    friend bool operator==(const BoundingBox&, const BoundingBox&) = default;
};

struct BoundingSphere {
    Vector3 center;
    double radius = 0;
};

class Geometry;
using GeometryPtr = std::shared_ptr<Geometry>;

class Geometry {
public:
    Geometry() = default;
    Geometry(std::vector<GeometrySourcePtr> sources, std::vector<GeometryElementPtr> elements);
    static GeometryPtr make(std::vector<GeometrySourcePtr> sources, std::vector<GeometryElementPtr> elements);

    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name);

    const std::vector<GeometrySourcePtr>& sources() const { return sources_; }
    std::vector<GeometrySourcePtr> sources(GeometrySourceSemantic semantic) const;
    const std::vector<GeometryElementPtr>& elements() const { return elements_; }

    // Ordered materials; element i is drawn with material i modulo the count.
    std::vector<MaterialPtr> materials() const;
    void setMaterials(std::vector<MaterialPtr> materials);
    void replaceMaterial(std::size_t index, MaterialPtr material);
    MaterialPtr firstMaterial() const;
    // The first material whose name equals the given one.
    MaterialPtr material(const std::string& named) const;

    const std::optional<GeometryTessellator>& tessellator() const { return tessellator_; }
    void setTessellator(std::optional<GeometryTessellator> tessellator);

    int subdivisionLevel() const { return subdivisionLevel_; }
    void setSubdivisionLevel(int level);

    // The box around the vertex positions (the first vertex source), or none without readable positions.
    std::optional<BoundingBox> boundingBox() const;

    // A new geometry with new source and element objects over the same data and copies of the materials, in order.
    // Name, subdivision and tessellator are not carried over.
    GeometryPtr deepCopy() const;
    // A new geometry sharing sources, elements and materials, with name, subdivision and tessellator.
    GeometryPtr copy() const;

private:
    std::optional<std::string> name_;
    std::vector<GeometrySourcePtr> sources_;
    std::vector<GeometryElementPtr> elements_;
    std::vector<MaterialPtr> materials_;
    std::optional<GeometryTessellator> tessellator_;
    int subdivisionLevel_ = 0;
};

} // namespace platform::scene
