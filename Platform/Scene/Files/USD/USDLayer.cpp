/*
 * Turns a scene model into the prim tree that the writers encode. Builder::build() makes the
 * materials first and keeps their paths in materialPaths_, then walks the nodes recursively, so
 * that meshes can look their bindings up by material index. A material becomes a surface shader
 * and, where slots have textures, one shared texture-coordinate reader and a texture shader per
 * slot. Prims refer to each other by path strings alone, so the name given to a prim and the path
 * built from it must stay the same.
 */
#include "Platform/Scene/Files/USD/USDLayer.h"

#include <algorithm>
#include <cmath>

#include "Platform/Scene/Files/UniqueNames.h"

namespace platform::scene::detail::usd {

namespace {

// These are both prim names and parts of paths: connections and bindings are put together from
// them, so a prim and the paths that lead to it have to use the same constant.
constexpr const char* materialsScope = "Materials";
constexpr const char* surfaceShader = "PreviewSurface";
constexpr const char* texcoordReader = "TexCoordReader";

// uniform is the default because most callers describe the prim itself (info:id, elementType); the
// texture inputs pass false, as shader inputs are ordinary attributes.
Attribute tokenAttribute(std::string name, std::string value, bool uniform = true) {
    Attribute a;
    a.name = std::move(name);
    a.typeName = "token";
    a.uniform = uniform;
    a.type = ValueType::token;
    a.text = std::move(value);
    return a;
}

Attribute numbersAttribute(std::string name, std::string typeName, ValueType type, std::vector<double> numbers) {
    Attribute a;
    a.name = std::move(name);
    a.typeName = std::move(typeName);
    a.type = type;
    a.numbers = std::move(numbers);
    return a;
}

// The type stays none, so the attribute carries no value of its own and reads whatever the source
// path gives.
Attribute connected(std::string name, std::string typeName, std::string source) {
    Attribute a;
    a.name = std::move(name);
    a.typeName = std::move(typeName);
    a.connection = std::move(source);
    return a;
}

// Neither value nor connection: the attribute is just declared, so that the connections of other
// prims have something to name.
Attribute output(std::string name, std::string typeName) {
    Attribute a;
    a.name = std::move(name);
    a.typeName = std::move(typeName);
    return a;
}

// NaN and the infinities become 0, so one bad number in a matrix or a vertex array does not reach
// the layer.
double finite(double v) {
    return std::isfinite(v) ? v : 0.0;
}

// UsdPreviewSurface takes linear colours; the scene's are sRGB-encoded.
double linear(double c) {
    // The finite() call comes first because clamping a NaN would leave it NaN. An encoded 0.5
    // takes the power branch and gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
    c = std::clamp(finite(c), 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The colour is brought to sRGB first, since linear() undoes just that curve. Components outside 0
// to 1 are clamped on the way, and alpha is not carried over.
std::vector<double> linearRGB(const Color& color) {
    const auto c = color.usingColorSpace(Color::ColorSpace::sRGB).components();
    return {linear(c[0]), linear(c[1]), linear(c[2])};
}

// One input of the surface: its slot, its name and type, whether its texture is colour, and the output it reads.
struct SurfaceInput {
    MaterialSlot slot;
    const char* input;
    bool isColor; // color3f from rgb (diffuse, emission), else float from r; the normal is its own case
    const char* texture;
};
// The order here is the order of the inputs and texture prims in the layer. The texture names
// become siblings of the surface and reader prims without passing through UniqueNames, so they
// must differ from each other and from those two names.
constexpr SurfaceInput surfaceInputs[] = {
    {MaterialSlot::diffuse, "diffuseColor", true, "DiffuseTexture"},
    {MaterialSlot::emission, "emissiveColor", true, "EmissionTexture"},
    {MaterialSlot::roughness, "roughness", false, "RoughnessTexture"},
    {MaterialSlot::metalness, "metallic", false, "MetalnessTexture"},
    {MaterialSlot::ambientOcclusion, "occlusion", false, "OcclusionTexture"},
    {MaterialSlot::clearCoat, "clearcoat", false, "ClearCoatTexture"},
    {MaterialSlot::clearCoatRoughness, "clearcoatRoughness", false, "ClearCoatRoughnessTexture"},
    {MaterialSlot::normal, "normal", false, "NormalTexture"},
};

// The counterpart of wrapMode() in USDSceneBuilder.cpp; the two must agree on the words for a
// written file to read back with the same wrapping. A border clamp is "black" in USD.
const char* wrapName(WrapMode mode) {
    switch (mode) {
    case WrapMode::repeat:
        return "repeat";
    case WrapMode::mirror:
        return "mirror";
    case WrapMode::clampToBorder:
        return "black";
    case WrapMode::clamp:
        break;
    }
    return "clamp";
}

// Holds references to the model and the callback, so both must outlive it. It is meant for one
// build() call: a second one would append to materialPaths_ and leave the new materials' paths
// behind the old ones.
class Builder {
public:
    Builder(const SceneWriteModel& model, const AssetPathFor& assetPath) : model_(model), assetPath_(assetPath) {}

    Layer build() {
        Layer layer;
        const WriteNode& top = model_.root;
        const std::string rootName = identifierName(top.name.value_or("Root"), "Root");
        layer.defaultPrim = rootName;
        // An empty parent stands for the layer itself, so a root named "Root" gets the path
        // "/Root" and its materials lie under "/Root/Materials".
        const std::string rootPath = childPath("", rootName);
        // Materials first: meshes bind to their paths.
        Prim materials;
        materials.typeName = "Scope";
        materials.name = materialsScope;
        UniqueNames materialNames([](std::string_view n) { return identifierName(n, "Material"); });
        const std::string scopePath = childPath(rootPath, materialsScope);
        for (const WriteMaterial& m : model_.materials) {
            const std::string name = materialNames.unique(m.name);
            // One path is pushed per material in model order, so materialPaths_[i] belongs to
            // model_.materials[i]. mesh() indexes it with part.material and relies on this.
            materialPaths_.push_back(childPath(scopePath, name));
            materials.children.push_back(material(m, name, materialPaths_.back()));
        }
        // The scope's name is reserved among the root's children, as the scope is appended after
        // them: a node called "Materials" has to take another name, or two siblings would share
        // one path.
        Prim root = node(top, rootName, rootPath, {materialsScope});
        if (!materials.children.empty()) root.children.push_back(std::move(materials));
        layer.prims.push_back(std::move(root));
        return layer;
    }

private:
    // path is this prim's own path and serves to build those of its children. reserved holds names
    // that the caller will give to further children itself; below the root it is empty.
    Prim node(const WriteNode& n, const std::string& name, const std::string& path, std::vector<std::string> reserved) {
        Prim prim;
        prim.typeName = "Xform";
        prim.name = name;
        std::vector<double> matrix;
        // Written row by row: i = 13 is row 3, column 1, which holds the y translation in USD's
        // row-vector matrices.
        for (int i = 0; i < 16; ++i)
            matrix.push_back(finite(n.local.at(i / 4, i % 4)));
        prim.attributes.push_back(
            numbersAttribute("xformOp:transform", "matrix4d", ValueType::matrix4d, std::move(matrix)));
        // USD applies just the ops that xformOpOrder lists, so without this attribute the matrix
        // above would have no effect.
        Attribute order;
        order.name = "xformOpOrder";
        order.typeName = "token[]";
        order.uniform = true;
        order.type = ValueType::tokenArray;
        order.tokens = {"xformOp:transform"};
        prim.attributes.push_back(std::move(order));

        // The mesh and the child nodes are siblings, so they draw from one set of names. The
        // reserved names go in first, then the mesh, then the nodes in order.
        UniqueNames children([](std::string_view text) { return identifierName(text, "Node"); });
        for (const auto& taken : reserved)
            children.unique(taken);
        // A mesh without parts is left out, because mesh() takes the first part's material for the
        // whole-mesh binding.
        if (n.mesh && !model_.meshes[*n.mesh].parts.empty()) {
            const std::string meshName = children.unique(model_.meshes[*n.mesh].name);
            prim.children.push_back(mesh(model_.meshes[*n.mesh], meshName));
        }
        for (const WriteNode& child : n.children) {
            const std::string childName = children.unique(nodeName(child));
            prim.children.push_back(node(child, childName, childPath(path, childName), {}));
        }
        return prim;
    }

    // Joins the index lists of the parts into one triangle list over shared points. The parts live
    // on as subsets that name their triangles by running face number, which relies on each part
    // holding whole triangles.
    Prim mesh(const WriteMesh& m, const std::string& name) {
        Prim prim;
        prim.typeName = "Mesh";
        prim.name = name;
        prim.apiSchemas = {"MaterialBindingAPI"};
        std::vector<int> counts, indices;
        for (const WriteMesh::Part& part : m.parts)
            for (const std::uint32_t index : part.indices)
                indices.push_back(static_cast<int>(index));
        // Three indices make a face: 12 indices give four faces with a count of 3 each.
        counts.assign(indices.size() / 3, 3);
        const auto box = m.extent().value_or(BoundingBox{});
        prim.attributes.push_back(numbersAttribute("extent", "float3[]", ValueType::float3Array,
                                                   {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z}));
        Attribute faceCounts;
        faceCounts.name = "faceVertexCounts";
        faceCounts.typeName = "int[]";
        faceCounts.type = ValueType::intArray;
        faceCounts.ints = std::move(counts);
        prim.attributes.push_back(std::move(faceCounts));
        // Copies the attribute just added for its type fields and then replaces the name and the
        // numbers. It has to be a copy, not a reference, since the push_back below may move the
        // vector's storage.
        Attribute faceIndices = prim.attributes.back();
        faceIndices.name = "faceVertexIndices";
        faceIndices.ints = std::move(indices);
        prim.attributes.push_back(std::move(faceIndices));
        auto floats = [](const std::vector<float>& values) {
            std::vector<double> out;
            out.reserve(values.size());
            for (const float v : values)
                out.push_back(finite(v));
            return out;
        };
        prim.attributes.push_back(numbersAttribute("points", "point3f[]", ValueType::float3Array, floats(m.positions)));
        // Normals and texture coordinates are left out when empty. Where present they are marked
        // "vertex", one vector per point, so their number has to match the points.
        if (!m.normals.empty()) {
            prim.attributes.push_back(
                numbersAttribute("normals", "normal3f[]", ValueType::float3Array, floats(m.normals)));
            prim.attributes.back().interpolation = "vertex";
        }
        if (!m.texcoords.empty()) {
            prim.attributes.push_back(
                numbersAttribute("primvars:st", "texCoord2f[]", ValueType::float2Array, floats(m.texcoords)));
            prim.attributes.back().interpolation = "vertex";
        }
        // Meshes without this token are Catmull-Clark subdivision surfaces in USD, and readers
        // would round the shape off.
        prim.attributes.push_back(tokenAttribute("subdivisionScheme", "none"));
        // Readers without subsets draw the whole mesh with the first element's material.
        prim.relationships.push_back({"material:binding", materialPaths_[m.parts.front().material]});

        // Two parts may use the same material and so ask for the same subset name; the set keeps
        // them apart.
        UniqueNames subsets([](std::string_view text) { return identifierName(text, "Element"); });
        // Runs on across the parts, in the order their indices were joined above: parts with 6 and
        // 9 indices get faces 0 to 1 and 2 to 4.
        int face = 0;
        for (const WriteMesh::Part& part : m.parts) {
            Prim subset;
            subset.typeName = "GeomSubset";
            subset.name = subsets.unique(model_.materials[part.material].name + "_element");
            subset.apiSchemas = {"MaterialBindingAPI"};
            subset.attributes.push_back(tokenAttribute("elementType", "face"));
            // The family name marks the subsets as the ones that divide the mesh by material.
            subset.attributes.push_back(tokenAttribute("familyName", "materialBind"));
            Attribute faces;
            faces.name = "indices";
            faces.typeName = "int[]";
            faces.type = ValueType::intArray;
            for (std::size_t t = 0; t < part.indices.size() / 3; ++t)
                faces.ints.push_back(face++);
            subset.attributes.push_back(std::move(faces));
            subset.relationships.push_back({"material:binding", materialPaths_[part.material]});
            prim.children.push_back(std::move(subset));
        }
        return prim;
    }

    static Prim shader(std::string name, std::string id) {
        Prim prim;
        prim.typeName = "Shader";
        prim.name = std::move(name);
        prim.attributes.push_back(tokenAttribute("info:id", std::move(id)));
        return prim;
    }

    // Chooses for each surface input between a texture connection, a constant and nothing. Texture
    // prims are collected aside, so that they follow the surface and the shared reader among the
    // children.
    Prim material(const WriteMaterial& m, const std::string& name, const std::string& path) {
        Prim prim;
        prim.typeName = "Material";
        prim.name = name;
        const std::string surfacePath = childPath(path, surfaceShader);
        prim.attributes.push_back(connected("outputs:surface", "token", surfacePath + ".outputs:surface"));

        Prim surface = shader(surfaceShader, "UsdPreviewSurface");
        std::vector<Prim> textures;
        for (const SurfaceInput& input : surfaceInputs) {
            const SlotContents& slot = m.slot(input.slot);
            const bool isNormal = input.slot == MaterialSlot::normal;
            const char* typeName = input.isColor ? "color3f" : isNormal ? "normal3f" : "float";
            const std::string inputName = std::string("inputs:") + input.input;
            // When the callback gives no path, the slot goes on to the constant branches below as
            // if it had no texture.
            const auto asset = slot.hasTexture() ? assetPath_(slot) : std::nullopt;
            if (asset) {
                const std::string texturePath = childPath(path, input.texture);
                const char* outputName = input.isColor || isNormal ? "outputs:rgb" : "outputs:r";
                surface.attributes.push_back(connected(inputName, typeName, texturePath + "." + outputName));
                textures.push_back(texture(input, *asset, path, *m.material->property(input.slot)));
            } else if (isNormal) {
                // A normal input makes sense just as a map, so without one it is not written.
                continue;
            } else if (input.isColor) {
                // Without a colour or a number the input is white, except that emission is black,
                // so an unset slot does not make the surface glow. A lone number is taken as an
                // encoded grey: 0.5 gives about 0.214 in the three channels.
                std::vector<double> rgb = {1, 1, 1};
                if (slot.color)
                    rgb = linearRGB(*slot.color);
                else if (slot.number)
                    rgb.assign(3, linear(*slot.number));
                else if (input.slot == MaterialSlot::emission)
                    rgb = {0, 0, 0};
                surface.attributes.push_back(numbersAttribute(inputName, typeName, ValueType::float3, rgb));
            } else {
                std::optional<double> value = slot.number;
                // A colour in a scalar slot counts by its grey value. With neither number nor
                // colour the input is left out, and the reader falls back on the default of
                // UsdPreviewSurface. Scalars are not linearised.
                if (!value && slot.color) value = slot.color->usingColorSpace(Color::ColorSpace::grey).components()[0];
                if (value)
                    surface.attributes.push_back(
                        numbersAttribute(inputName, typeName, ValueType::floating, {finite(*value)}));
            }
        }
        // transparency() goes out as opacity without being inverted, and applySurface() in
        // USDSceneBuilder.cpp reads it back the same way.
        surface.attributes.push_back(
            numbersAttribute("inputs:opacity", "float", ValueType::floating, {finite(m.material->transparency())}));
        // 0 selects the metallic workflow; with 1 the surface would ignore the "metallic" input
        // written above.
        Attribute workflow;
        workflow.name = "inputs:useSpecularWorkflow";
        workflow.typeName = "int";
        workflow.type = ValueType::integer;
        workflow.ints = {0};
        surface.attributes.push_back(std::move(workflow));
        surface.attributes.push_back(output("outputs:surface", "token"));
        prim.children.push_back(std::move(surface));
        // One reader serves the textures of the material. Its varname "st" has to match the
        // "primvars:st" that mesh() writes, without the namespace.
        if (!textures.empty()) {
            Prim reader = shader(texcoordReader, "UsdPrimvarReader_float2");
            Attribute varname;
            varname.name = "inputs:varname";
            varname.typeName = "string";
            varname.type = ValueType::string;
            varname.text = "st";
            reader.attributes.push_back(std::move(varname));
            reader.attributes.push_back(output("outputs:result", "float2"));
            prim.children.push_back(std::move(reader));
            for (Prim& t : textures)
                prim.children.push_back(std::move(t));
        }
        return prim;
    }

    static Prim texture(const SurfaceInput& input, const std::string& asset, const std::string& materialPath,
                        const MaterialProperty& property) {
        const bool isNormal = input.slot == MaterialSlot::normal;
        Prim prim = shader(input.texture, "UsdUVTexture");
        Attribute file;
        file.name = "inputs:file";
        file.typeName = "asset";
        file.type = ValueType::asset;
        file.text = asset;
        prim.attributes.push_back(std::move(file));
        prim.attributes.push_back(
            connected("inputs:st", "float2", childPath(materialPath, texcoordReader) + ".outputs:result"));
        prim.attributes.push_back(tokenAttribute("inputs:wrapS", wrapName(property.wrapS()), false));
        prim.attributes.push_back(tokenAttribute("inputs:wrapT", wrapName(property.wrapT()), false));
        // Colour images are decoded from sRGB when sampled; scalar and normal maps hold plain
        // data, which that decoding would distort.
        prim.attributes.push_back(tokenAttribute("inputs:sourceColorSpace", input.isColor ? "sRGB" : "raw", false));
        if (isNormal) {
            // Normal maps store -1...1 as 0...1.
            prim.attributes.push_back(numbersAttribute("inputs:scale", "float4", ValueType::float4, {2, 2, 2, 1}));
            // With the scale above, a sample s becomes 2s - 1: 0 gives -1, 0.5 gives 0 and 1 gives
            // 1. The fourth component passes through unchanged.
            prim.attributes.push_back(numbersAttribute("inputs:bias", "float4", ValueType::float4, {-1, -1, -1, 0}));
        }
        // The name must be the one material() connects the surface input to, or the connection
        // would lead nowhere.
        prim.attributes.push_back(output(input.isColor || isNormal ? "outputs:rgb" : "outputs:r",
                                         input.isColor || isNormal ? "float3" : "float"));
        return prim;
    }

    const SceneWriteModel& model_;
    const AssetPathFor& assetPath_;
    // Filled by build() before the first mesh is made; indexed like model_.materials.
    std::vector<std::string> materialPaths_;
};

} // namespace

std::string childPath(const std::string& parent, const std::string& name) {
    return parent + "/" + name;
}

Layer buildLayer(const SceneWriteModel& model, const AssetPathFor& assetPath) {
    return Builder(model, assetPath).build();
}

} // namespace platform::scene::detail::usd
