/*
 * Turns an Assimp material into a physically based Material and finds the images it names.
 * assimpMaterial asks applyTexture for a texture per property and, where none is usable, falls
 * back to a plain colour or number if the file gives one. applyTexture gets the image from
 * AssimpTextures::contents, which looks among the scene's embedded textures first and then for
 * files on disk. Missing or non-finite numbers come back as nullopt, so that the caller can take
 * another source or a default. AssimpTextures keeps a reference to the aiScene, which must outlive
 * it.
 */
#include "Platform/Scene/Importer/AssimpMaterials.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <assimp/material.h>

#include "Platform/Scene/Files/FileReferences.h"

namespace platform::scene::detail {

namespace {

// The error_code overload makes an unreadable or malformed path count as no file instead of
// throwing.
bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Assimp's AI_MATKEY_ macros expand to the three arguments key, type and index, so callers pass
// one macro for them. The stored alpha is dropped: opacity is read separately in assimpMaterial.
std::optional<Color> color(const aiMaterial& m, const char* key, unsigned type, unsigned index) {
    aiColor4D c;
    if (m.Get(key, type, index, c) != aiReturn_SUCCESS) return std::nullopt;
    if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b)) return std::nullopt;
    return Color::sRGB(c.r, c.g, c.b, 1.0);
}

std::optional<double> number(const aiMaterial& m, const char* key, unsigned type, unsigned index) {
    ai_real v;
    if (m.Get(key, type, index, v) != aiReturn_SUCCESS || !std::isfinite(v)) return std::nullopt;
    return static_cast<double>(v);
}

// A mode outside the listed ones repeats, the same as Assimp's plain wrap mode.
WrapMode wrap(int mode) {
    switch (mode) {
    case aiTextureMapMode_Clamp:
        return WrapMode::clamp;
    case aiTextureMapMode_Mirror:
        return WrapMode::mirror;
    case aiTextureMapMode_Decal:
        return WrapMode::clampToBorder;
    default:
        return WrapMode::repeat;
    }
}

// Sets the property from the first texture of the first type the material has; false when it has none usable.
bool applyTexture(const aiMaterial& m, std::initializer_list<aiTextureType> types, MaterialProperty& property,
                  const AssimpTextures& textures, unsigned index = 0) {
    // The order of types is the order of preference. A type whose reference yields no contents
    // does not end the search, so a broken base colour texture still lets a diffuse one be used.
    for (const aiTextureType type : types) {
        // index picks one texture within a type; clear coat uses 0, 1 and 2.
        if (m.GetTextureCount(type) <= index) continue;
        aiString reference;
        if (m.Get(AI_MATKEY_TEXTURE(type, index), reference) != aiReturn_SUCCESS) continue;
        const Value contents = textures.contents(reference);
        if (contents.isNone()) continue;
        property.setContents(contents);
        int mode = aiTextureMapMode_Wrap;
        property.setWrapS(
            wrap(m.Get(AI_MATKEY_MAPPINGMODE_U(type, index), mode) == aiReturn_SUCCESS ? mode : aiTextureMapMode_Wrap));
        mode = aiTextureMapMode_Wrap;
        property.setWrapT(
            wrap(m.Get(AI_MATKEY_MAPPINGMODE_V(type, index), mode) == aiReturn_SUCCESS ? mode : aiTextureMapMode_Wrap));
        property.setMipFilter(FilterMode::linear);
        int channel = 0;
        // A negative channel would name no coordinate set, so it becomes 0.
        if (m.Get(AI_MATKEY_UVWSRC(type, index), channel) == aiReturn_SUCCESS)
            property.setMappingChannel(std::max(channel, 0));
        aiUVTransform uv;
        if (m.Get(AI_MATKEY_UVTRANSFORM(type, index), uv) == aiReturn_SUCCESS && std::isfinite(uv.mRotation) &&
            std::isfinite(uv.mScaling.x) && std::isfinite(uv.mScaling.y) && std::isfinite(uv.mTranslation.x) &&
            std::isfinite(uv.mTranslation.y)) {
            // Points are row vectors here, so this scales first, then rotates, then translates.
            // With scaling (2, 1), rotation pi/2 and no translation, m12 is -2 and m21 is 1, so
            // (0.25, 0) maps to (0, -0.5). A transform with a non-finite part is skipped whole and
            // the property keeps its own.
            const double c = std::cos(uv.mRotation), s = std::sin(uv.mRotation);
            Transform t;
            t.m11 = uv.mScaling.x * c;
            t.m12 = -uv.mScaling.x * s;
            t.m21 = uv.mScaling.y * s;
            t.m22 = uv.mScaling.y * c;
            t.m41 = uv.mTranslation.x;
            t.m42 = uv.mTranslation.y;
            property.setContentsTransform(t);
        }
        return true;
    }
    return false;
}

// Strict check that decides whether utf8Text keeps a name as it is. Empty text is valid.
bool isUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // an impossible lead. Latin-1 "é" (0xE9) looks like the start of three bytes and fails
        // unless two continuation bytes follow.
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d >> 6) != 2) return false;
            code = code << 6 | (d & 0x3F);
        }
        // Indexed by length, the least code that needs that many bytes. Overlong forms fail: 0xC0
        // 0x80 decodes to 0, below 0x80. Surrogates and codes above 0x10FFFF fail as well.
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

} // namespace

std::string utf8Text(const aiString& text) {
    // The stored length is capped so that the view stays within aiString's fixed buffer.
    const std::string_view bytes(text.C_Str(), std::min<std::size_t>(text.length, MAXLEN - 1));
    if (isUTF8(bytes)) return std::string(bytes);
    std::string out;
    // One invalid sequence makes the whole text count as Latin-1, where each byte is its own code
    // point. 0xE9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

AssimpTextures::AssimpTextures(const aiScene& scene, std::filesystem::path folder,
                               std::vector<std::filesystem::path> assetFolders)
    : scene_(scene), folder_(std::move(folder)), assetFolders_(std::move(assetFolders)) {}

// Searches from the most specific source to the loosest; the first hit wins, so an embedded
// texture hides a file of the same name.
Value AssimpTextures::contents(const aiString& reference) const {
    const char* text = reference.C_Str();
    if (!*text) return {};
    if (const aiTexture* embedded = scene_.GetEmbeddedTexture(text)) {
        if (!embedded->pcData || embedded->mWidth == 0) return {};
        if (embedded->mHeight == 0) {
            // Compressed: mWidth is the byte count.
            const auto* first = reinterpret_cast<const std::uint8_t*>(embedded->pcData);
            return Bytes(first, first + embedded->mWidth);
        }
        // The limit comes before the allocation and keeps both sides within int for the casts
        // below.
        if (embedded->mWidth > 30000 || embedded->mHeight > 30000) return {};
        auto bitmap = imaging::Bitmap::allocate(static_cast<int>(embedded->mWidth), static_cast<int>(embedded->mHeight),
                                                4, imaging::ComponentType::UInt8, imaging::ColorModel::sRGB);
        std::uint8_t* out = bitmap->mutableData();
        const std::size_t texels = std::size_t(embedded->mWidth) * embedded->mHeight;
        for (std::size_t i = 0; i < texels; ++i) {
            const aiTexel& t = embedded->pcData[i];
            // aiTexel stores its bytes as b, g, r, a, so the channels are copied one by one into
            // RGBA order.
            out[4 * i] = t.r, out[4 * i + 1] = t.g, out[4 * i + 2] = t.b, out[4 * i + 3] = t.a;
        }
        return imaging::BitmapPtr(std::move(bitmap));
    }
    const std::optional<std::filesystem::path> named = referenceInsideFolder(folder_, text);
    if (named && isFile(*named)) return URL::fileURL(*named);
    // Exporters often write absolute paths of the machine they ran on: look for the file name itself.
    std::string slashed(text);
    // On POSIX a backslash is an ordinary character, and filename() would return the whole Windows
    // path. "C:\art\wood.png" becomes "C:/art/wood.png", whose file name is "wood.png".
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const std::string name = std::filesystem::path(slashed).filename().string();
    // A reference ending in a slash has an empty file name, and "." or ".." would name a folder.
    if (!name.empty() && name != "." && name != "..") {
        if (isFile(folder_ / name)) return URL::fileURL(folder_ / name);
        for (const auto& folder : assetFolders_) {
            if (isFile(folder / name)) return URL::fileURL(folder / name);
        }
    }
    // The file is missing, but its reference is kept rather than lost; this comes last so that a
    // file found by name is preferred.
    if (named) return URL::fileURL(*named);
    return {};
}

MaterialPtr assimpMaterial(const aiMaterial& source, unsigned index, const AssimpTextures& textures) {
    MaterialPtr m = Material::make();
    aiString name;
    if (source.Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS && name.length > 0) {
        m->setName(utf8Text(name));
    } else {
        m->setName("Material_" + std::to_string(index));
    }
    m->setLightingModelName(LightingModel::physicallyBased);

    // A usable texture replaces the colour altogether: the file's base or diffuse colour is then
    // not read, nor multiplied in.
    if (!applyTexture(source, {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}, *m->diffuse(), textures)) {
        if (auto c = color(source, AI_MATKEY_BASE_COLOR))
            m->diffuse()->setContents(*c);
        else if (auto d = color(source, AI_MATKEY_COLOR_DIFFUSE))
            m->diffuse()->setContents(*d);
    }

    // With a texture the factor scales it through the intensity, 1 when absent; without one the
    // factor is the value itself.
    const auto roughness = number(source, AI_MATKEY_ROUGHNESS_FACTOR);
    if (applyTexture(source, {aiTextureType_DIFFUSE_ROUGHNESS}, *m->roughness(), textures)) {
        m->roughness()->setIntensity(roughness.value_or(1.0));
    } else if (roughness) {
        m->roughness()->setContents(std::clamp(*roughness, 0.0, 1.0));
    } else if (auto exponent = number(source, AI_MATKEY_SHININESS); exponent && *exponent > 0) {
        // A higher exponent means a tighter highlight and so a smoother surface: 2 gives sqrt(2 /
        // 4), about 0.71, and 98 gives sqrt(2 / 100), about 0.14. An exponent of 0 or less leaves
        // the default roughness.
        m->roughness()->setContents(std::sqrt(2.0 / (*exponent + 2.0)));
    }
    const auto metallic = number(source, AI_MATKEY_METALLIC_FACTOR);
    if (applyTexture(source, {aiTextureType_METALNESS}, *m->metalness(), textures)) {
        m->metalness()->setIntensity(metallic.value_or(1.0));
    } else if (metallic) {
        m->metalness()->setContents(std::clamp(*metallic, 0.0, 1.0));
    }

    if (applyTexture(source, {aiTextureType_NORMALS, aiTextureType_NORMAL_CAMERA, aiTextureType_HEIGHT}, *m->normal(),
                     textures)) {
        // The bump scale is read only once a map is set, since it scales that map.
        if (auto scale = number(source, AI_MATKEY_BUMPSCALING)) m->normal()->setIntensity(*scale);
    }
    applyTexture(source, {aiTextureType_AMBIENT_OCCLUSION, aiTextureType_LIGHTMAP}, *m->ambientOcclusion(), textures);
    if (!applyTexture(source, {aiTextureType_EMISSION_COLOR, aiTextureType_EMISSIVE}, *m->emission(), textures)) {
        if (auto e = color(source, AI_MATKEY_COLOR_EMISSIVE)) m->emission()->setContents(*e);
    }

    // The factor switches the whole coat on: without it the coat textures are ignored too. Assimp
    // files them under one type, told apart by index: 0 the coat, 1 its roughness, 2 its normals.
    if (auto coat = number(source, AI_MATKEY_CLEARCOAT_FACTOR)) {
        if (applyTexture(source, {aiTextureType_CLEARCOAT}, *m->clearCoat(), textures, 0)) {
            m->clearCoat()->setIntensity(*coat);
        } else {
            m->clearCoat()->setContents(*coat);
        }
        const double coatRoughness = number(source, AI_MATKEY_CLEARCOAT_ROUGHNESS_FACTOR).value_or(0.0);
        if (applyTexture(source, {aiTextureType_CLEARCOAT}, *m->clearCoatRoughness(), textures, 1)) {
            m->clearCoatRoughness()->setIntensity(coatRoughness);
        } else {
            m->clearCoatRoughness()->setContents(coatRoughness);
        }
        applyTexture(source, {aiTextureType_CLEARCOAT}, *m->clearCoatNormal(), textures, 2);
    }

    // The value is passed on as opacity, so 1 is opaque and 0 invisible.
    if (auto opacity = number(source, AI_MATKEY_OPACITY)) m->setTransparency(std::clamp(*opacity, 0.0, 1.0));
    int twoSided = 0;
    if (source.Get(AI_MATKEY_TWOSIDED, twoSided) == aiReturn_SUCCESS) m->setDoubleSided(twoSided != 0);
    return m;
}

} // namespace platform::scene::detail
