// The material half of the glTF builder: factors, alpha, textures with their samplers and transforms, and the two
// packed textures.
#include <cmath>
#include <numbers>
#include <utility>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/Export/GLTFBuilder.h"
#include "SurfkitCore/Export/PackedChannelImage.h"
#include "SurfkitCore/Export/SCNExporter.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRLibrary/ExportOptions.h"

namespace surfkit {

namespace {

using platform::imaging::BitmapPtr;
using platform::scene::Color;
using platform::scene::FilterMode;
using platform::scene::Value;
using platform::scene::WrapMode;

// textureInfo starts from png and changes to jpeg only once jpeg bytes are in hand; the packed
// textures always leave as png.
constexpr const char* pngMime = "image/png";
constexpr const char* jpegMime = "image/jpeg";

// Contents like these are carried by material factors, so textureInfo makes no texture for them
// and channelPlane gives back an empty plane.
bool isNumberOrColor(const Value& contents) {
    return contents.number() || contents.color();
}

// The codes glTF samplers take for their wrap modes. Whatever is neither repeat nor mirror becomes
// clamp to edge, since core glTF has no border mode.
int wrapCode(WrapMode mode) {
    switch (mode) {
    case WrapMode::repeat:
        return 10497;
    case WrapMode::mirror:
        return 33648;
    default:
        return 33071;
    }
}

// Two codes cover every mode: nearest, and linear for all the rest. No mipmapped variant is
// written, not even for minification.
int filterCode(FilterMode mode) {
    return mode == FilterMode::nearest ? 9728 : 9729;
}

// The bitmap must not be null. A failed encoding comes back as an empty vector instead of an
// exception, and place turns a texture with neither bytes nor file into none.
std::vector<std::uint8_t> pngBytes(const BitmapPtr& bitmap) {
    try {
        return platform::imaging::encodePNG(*bitmap, SCNExporter::texturePNGCompression);
    } catch (const std::exception&) {
        return {};
    }
}

// The colour is converted before its components are read, so callers find alpha at index 3
// whatever space the colour was given in.
std::array<double, 4> rgba(const Color& color) {
    return color.usingColorSpace(Color::ColorSpace::sRGB).components();
}

// Whether no pixel of the bitmap is see-through: it has no alpha channel, or every alpha sample is full.
bool isOpaque(const platform::imaging::Bitmap& bitmap) {
    if (!bitmap.hasAlpha()) return true;
    const int channels = bitmap.channels();
    // The first argument lends only its type, which the row is read as; its value is not used.
    // Alpha is the last channel: with 4 channels, pixel 2 is tested at index 2 * 4 + 3 = 11. The
    // negated comparison also makes a NaN alpha count as see-through.
    const auto full = [&](auto sample, auto maximum) {
        using Sample = decltype(sample);
        for (int y = 0; y < bitmap.height(); ++y) {
            // The row's address is asked for anew on each line, so padding between rows does no
            // harm.
            const auto* row = reinterpret_cast<const Sample*>(bitmap.row(y));
            for (int x = 0; x < bitmap.width(); ++x)
                if (!(row[x * channels + channels - 1] >= maximum)) return false;
        }
        return true;
    };
    switch (bitmap.componentType()) {
    case platform::imaging::ComponentType::UInt8:
        return full(std::uint8_t{}, std::uint8_t{255});
    case platform::imaging::ComponentType::UInt16:
        return full(std::uint16_t{}, std::uint16_t{65535});
    case platform::imaging::ComponentType::Float32:
        return full(float{}, 1.0f);
    }
    // A component type other than these three counts as see-through: the material is then blended,
    // not drawn solid by mistake.
    return false;
}

} // namespace

// Answers in two degrees of precision. A texture kept in writtenTextures_ is tested pixel by
// pixel; for another file an alpha channel alone makes the answer no, even if every sample in it
// is full. A file that cannot be read also gives no.
bool GLTFBuilder::isOpaqueFile(const std::filesystem::path& file) const {
    const auto written = writtenTextures_.find(file.string());
    if (written != writtenTextures_.end()) return written->second.image && isOpaque(*written->second.image);
    try {
        return !platform::imaging::readImageProperties(platform::foundation::readFileBytes(file)).hasAlpha;
    } catch (const std::exception&) {
        return false;
    }
}

// Tries the kinds of contents in turn: a bitmap, a file named by text or url, then encoded bytes.
// It returns null when nothing fits or when reading fails. The path is an output that changes only
// when the contents name a file; otherwise the caller's value stays.
BitmapPtr GLTFBuilder::imageOf(const Value& contents, std::optional<std::string>& path) const {
    const int maxSize = exportOptions::maxImageSize();
    try {
        if (const BitmapPtr bitmap = contents.bitmap()) return platform::imaging::downScaleTo(bitmap, maxSize);
        std::optional<std::string> file;
        if (const std::string* text = contents.text()) file = *text;
        if (const auto* url = contents.url()) file = url->path();
        if (file) {
            // Set before decoding, so the caller has the source's name even when the decoding then
            // fails.
            path = file;
            const auto written = writtenTextures_.find(*file);
            // A texture the export already wrote is reused in its decoded form, which saves a
            // read. It also lets writtenBytes recognise the image later by its pointer.
            const BitmapPtr decoded =
                written != writtenTextures_.end() ? written->second.image : platform::imaging::decodeImageFile(*file);
            return platform::imaging::downScaleTo(decoded, maxSize);
        }
        if (const auto* bytes = contents.bytes()) return platform::imaging::decodeImage(*bytes);
    } catch (const std::exception&) {
        // An image that cannot be read gives no texture.
    }
    return nullptr;
}

// Without a property the sampler keeps the values it was constructed with.
void GLTFBuilder::configureSampler(GLTFSampler& sampler, const MaterialProperty* property) {
    if (!property) return;
    sampler.wrapS = wrapCode(property->wrapS());
    sampler.wrapT = wrapCode(property->wrapT());
    sampler.minFilter = filterCode(property->minificationFilter());
    sampler.magFilter = filterCode(property->magnificationFilter());
}

// Returns null for no property and for a transform that changes nothing, so callers can read null
// as "no extension needed".
std::shared_ptr<KHRTextureTransform> GLTFBuilder::textureTransform(const MaterialProperty* property) {
    if (!property) return nullptr;
    // Decomposed as translation, scale and the rotation about z (row vectors: the first row is the scaled x axis).
    const auto& m = property->contentsTransform();
    const float offset[2] = {float(m.m41), float(m.m42)};
    // Each scale is the length of a matrix row, so rotation does not disturb it. With m11 = 0, m12
    // = 2, m21 = -2 and m22 = 0 both lengths are 2, and the angle below is atan2(2, 0), a quarter
    // turn of about 1.571.
    const float scale[2] = {float(std::hypot(m.m11, m.m12, m.m13)), float(std::hypot(m.m21, m.m22, m.m23))};
    double angle = std::atan2(m.m12, m.m11);
    // atan2 gives negative angles for half of the circle; these move up by a full turn, so -π/2 is
    // written as 3π/2, about 4.712.
    if (angle < 0) angle += 2 * std::numbers::pi;
    const float rotation = float(angle);
    // Compared exactly, but after narrowing to float: a difference too small for a float vanishes,
    // while any other still produces a transform.
    if (scale[0] == 1 && scale[1] == 1 && offset[0] == 0 && offset[1] == 0 && rotation == 0) return nullptr;
    auto transform = std::make_shared<KHRTextureTransform>();
    transform->offset = {offset[0], offset[1]};
    transform->scale = {scale[0], scale[1]};
    transform->rotation = rotation;
    transform->texCoord = property->mappingChannel();
    return transform;
}

// The single gray level a property stands for: its number, or its colour reduced to gray, or else
// the default, as for an image. Intensity multiplies the default too, so a default of 0.5 at
// intensity 0.8 gives 0.4.
double GLTFBuilder::grayValue(const MaterialProperty& property, double defaultValue) {
    double value = defaultValue;
    if (const auto number = property.contents().number())
        value = *number;
    else if (const Color* color = property.contents().color())
        value = color->usingColorSpace(Color::ColorSpace::grey).components()[0];
    return value * property.intensity();
}

// Items are matched by name, so materials that share a name share their items. The pointers lead
// into exportInfo_.items and hold only while that list is not changed.
std::vector<const ExportItem*> GLTFBuilder::exportItems(const Material& material) const {
    std::vector<const ExportItem*> items;
    for (const ExportItem& item : exportInfo_.items)
        if (item.materialName == material.name()) items.push_back(&item);
    return items;
}

// The first item with the key wins when there are several; null means the live property has to
// serve alone.
const ExportItem* GLTFBuilder::itemFor(const std::vector<const ExportItem*>& items, MaterialKeys key) {
    for (const ExportItem* item : items)
        if (item->key == rawValue(key)) return item;
    return nullptr;
}

// Works in two phases. Decoding, scaling and encoding come first and run in parallel without
// touching the asset; the set functions then place the results one after another, because placing
// appends to shared lists and to the buffer. The order of those calls is therefore the order of
// the images in the file.
GLTFMaterialPtr GLTFBuilder::material(const Material& scnMaterial) {
    auto made = std::make_shared<GLTFMaterial>();
    made->name = scnMaterial.name();
    const bool coated = hasClearCoat(scnMaterial);
    MaterialTextures textures = prepareTextures(scnMaterial, exportItems(scnMaterial), coated);
    reserveBufferRoom(textures);
    setBaseColor(*made, std::move(textures.prepared[baseTexture]), scnMaterial);
    setSurfaceTextures(*made, textures, scnMaterial);
    if (coated) setClearCoat(*made, textures, scnMaterial);
    return made;
}

// Prepares every texture of the material at once. Each index writes only its own slot, or the
// local coat result, so the workers need no lock; a case added here must keep to that. Slots for a
// coat stay empty when the material has none.
GLTFBuilder::MaterialTextures GLTFBuilder::prepareTextures(const Material& scnMaterial,
                                                           const std::vector<const ExportItem*>& items,
                                                           bool coated) const {
    MaterialTextures textures;
    auto& prepared = textures.prepared;
    PreparedClearCoat coat;
    platform::foundation::parallelFor(materialTextureCount, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            switch (i) {
            case baseTexture:
                prepared[i] = propertyTexture(itemFor(items, MaterialKeys::diffuse), *scnMaterial.diffuse(),
                                              MaterialKeys::diffuse);
                break;
            case packedTexture:
                prepared[i] = occlusionRoughnessMetalnessTexture(scnMaterial, items);
                break;
            case normalTexture:
                prepared[i] =
                    propertyTexture(itemFor(items, MaterialKeys::normal), *scnMaterial.normal(), MaterialKeys::normal);
                break;
            case emissionTexture:
                prepared[i] = propertyTexture(itemFor(items, MaterialKeys::emission), *scnMaterial.emission(),
                                              MaterialKeys::emission);
                break;
            case coatTexture:
                // This result holds more than a texture, so it goes to a local that no other index
                // touches and is unpacked after the loop.
                if (coated) coat = clearCoatTexture(scnMaterial, items);
                break;
            case coatNormalTexture:
                if (coated)
                    prepared[i] = propertyTexture(itemFor(items, MaterialKeys::clearCoatNormal),
                                                  *scnMaterial.clearCoatNormal(), MaterialKeys::clearCoatNormal);
                break;
            default:
                break;
            }
    });
    prepared[coatTexture] = std::move(coat.texture);
    textures.coatPlanesPresent = coat.planesPresent;
    return textures;
}

void GLTFBuilder::reserveBufferRoom(const MaterialTextures& textures) {
    // Room at once for the images that go into the buffer (with their padding) and the geometry that follows them.
    std::size_t bytes = std::exchange(geometryBytes_, 0);
    // With separate files the images never enter the buffer, so only the geometry counts.
    // Otherwise each image may need up to 3 bytes to reach a 4-byte boundary: one of 13 bytes
    // takes 16.
    if (exportInfo_.fileType != PBRDocumentFileType::glTFPlusBin)
        for (const auto& texture : textures.prepared)
            if (texture) bytes += texture->bytes.size() + 3;
    buffers_.currentStore().reserve(bytes);
}

// Sets the base texture, the colour factor and the alpha mode. The factor changes only for a
// colour; with other contents it keeps its default.
void GLTFBuilder::setBaseColor(GLTFMaterial& made, Prepared base, const Material& scnMaterial) {
    // An opaque diffuse: a texture whose every pixel is opaque, or an opaque colour or a number.
    const Value& diffuse = scnMaterial.diffuse()->contents();
    // Must be worked out before base is moved away below. Contents that are neither a texture, a
    // colour nor a number count as not opaque, and so does an image that could not be loaded.
    const bool opaqueDiffuse = base              ? base->opaque
                               : diffuse.color() ? rgba(*diffuse.color())[3] >= 1
                                                 : diffuse.number().has_value();
    made.baseColorTexture = place(std::move(base), scnMaterial);
    if (const Color* color = diffuse.color()) {
        const auto c = rgba(*color);
        made.baseColorFactor = {float(c[0]), float(c[1]), float(c[2]), float(c[3])};
        const double t = scnMaterial.transparency();
        // The two modes read transparency in opposite directions. In rgbZero it says how much
        // shows through, so 0.25 gives alpha 0.75; in the others it is the opacity, so 0.25 gives
        // alpha 0.25. Either result replaces the colour's own alpha, which stays only when the
        // transparency has no effect.
        if (scnMaterial.transparencyMode() == platform::scene::TransparencyMode::rgbZero) {
            if (t > 0) made.baseColorFactor[3] = float(1 - t);
        } else if (t < 1) {
            made.baseColorFactor[3] = float(t);
        }
    }
    // Blending is for what can be seen through: engines draw blended materials unsorted and without depth writes.
    // A material of full transparency (in the mode where 1 is opaque), without a transparent map and with an opaque
    // diffuse cannot be.
    const bool seeThrough = scnMaterial.transparencyMode() == platform::scene::TransparencyMode::rgbZero ||
                            !(scnMaterial.transparency() >= 1) ||
                            liveProperty::hasImageContents(*scnMaterial.transparent()) || !opaqueDiffuse;
    // A blend mode of replace ignores what lies behind, so it is opaque whatever the alpha. The
    // mask mode is not used here.
    made.alphaMode = scnMaterial.blendMode() == platform::scene::BlendMode::replace || !seeThrough
                         ? GLTFAlphaMode::opaque
                         : GLTFAlphaMode::blend;
}

// Fills in the metal, roughness, occlusion, normal and emission parts, moving each prepared
// texture out of its slot, so it can run only once for a set of textures.
void GLTFBuilder::setSurfaceTextures(GLTFMaterial& made, MaterialTextures& textures, const Material& scnMaterial) {
    auto& prepared = textures.prepared;
    if (auto reference = place(std::move(prepared[packedTexture]), scnMaterial)) {
        // One image serves both members: glTF reads occlusion from red, roughness from green and
        // metalness from blue. Sharing the reference keeps it from being stored twice.
        made.metallicRoughnessTexture = reference;
        made.occlusionTexture = reference;
        made.occlusionStrength = float(scnMaterial.ambientOcclusion()->intensity());
    }
    // A number gives number times intensity, so 0.5 at intensity 0.8 becomes 0.4. An image gives
    // its intensity alone, which readers multiply into the samples.
    const auto factor = [](const MaterialProperty& property) {
        const auto number = property.contents().number();
        return float(number ? *number * property.intensity() : property.intensity());
    };
    made.metallicFactor = factor(*scnMaterial.metalness());
    made.roughnessFactor = factor(*scnMaterial.roughness());

    made.normalTexture = place(std::move(prepared[normalTexture]), scnMaterial);
    if (auto reference = place(std::move(prepared[emissionTexture]), scnMaterial)) {
        made.emissiveTexture = reference;
        // The glTF default for this factor is black, which would multiply the texture away, so it
        // has to be raised to white.
        made.emissiveFactor = {1, 1, 1};
    } else if (const Color* color = scnMaterial.emission()->contents().color()) {
        const auto c = rgba(*color);
        made.emissiveFactor = {float(c[0]), float(c[1]), float(c[2])};
    }
}

// Three outcomes are possible. A placed texture takes the intensities as its factors; a coat
// without any image gets its values from the factors; and if images were there but could not be
// packed, the factors keep their defaults.
void GLTFBuilder::setClearCoat(GLTFMaterial& made, MaterialTextures& textures, const Material& scnMaterial) {
    made.clearcoatTexture = place(std::move(textures.prepared[coatTexture]), scnMaterial);
    if (made.clearcoatTexture) {
        made.clearcoatFactor = float(scnMaterial.clearCoat()->intensity());
        made.clearcoatRoughnessFactor = float(scnMaterial.clearCoatRoughness()->intensity());
    } else if (!textures.coatPlanesPresent) {
        // Given by numbers or colours alone: the factors carry the values.
        made.clearcoatFactor = float(grayValue(*scnMaterial.clearCoat(), 1.0));
        made.clearcoatRoughnessFactor = float(grayValue(*scnMaterial.clearCoatRoughness(), 1.0));
    }
    made.clearcoatNormalTexture = place(std::move(textures.prepared[coatNormalTexture]), scnMaterial);
}

// A matching export item supplies the path of its map and, if it has one, its own property in
// place of the live one. Without an item there is no path, and the property's contents must yield
// the image.
GLTFBuilder::Prepared GLTFBuilder::propertyTexture(const ExportItem* item, const MaterialProperty& property,
                                                   MaterialKeys key) const {
    if (item && item->key == rawValue(key))
        return textureInfo(item->path, item->property ? item->property.get() : &property, key);
    return textureInfo(std::nullopt, &property, key);
}

// Turns a property, a path or both into a texture that is ready to place. It either refers to a
// map file on disk or holds encoded bytes, and it is empty when a factor carries the value or no
// image can be had.
GLTFBuilder::Prepared GLTFBuilder::textureInfo(std::optional<std::string> path, const MaterialProperty* property,
                                               MaterialKeys key) const {
    if (property && isNumberOrColor(property->contents())) return std::nullopt;
    if (!path && (!property || property->contents().isNone())) return std::nullopt;
    PreparedTexture prepared;
    prepared.key = key;
    // A plain pointer that place reads later, so the material and the export items must stay alive
    // until then.
    prepared.samplerProperty = property;
    prepared.transform = textureTransform(property);
    if (path && exportInfo_.fileType == PBRDocumentFileType::glTFPlusBin) {
        // The map file the export wrote is referred to as it is.
        prepared.file = std::filesystem::path(*path);
        // Opacity is worked out for the diffuse map alone, as setBaseColor is what reads it.
        if (key == MaterialKeys::diffuse) prepared.opaque = isOpaqueFile(*prepared.file);
        return prepared;
    }
    // imageOf may replace the path with the file the contents name, so the steps below judge the
    // real source. A path without a property gives no image here.
    const BitmapPtr bitmap = property ? imageOf(property->contents(), path) : nullptr;
    if (!bitmap) return std::nullopt;
    if (key == MaterialKeys::diffuse) prepared.opaque = isOpaque(*bitmap);
    prepared.mimeType = pngMime;
    // The bytes come from the first source that has any: a jpeg for a jpg path, then the bytes the
    // export already wrote, then a fresh png.
    if (path && platform::foundation::pathExtension(*path) == "jpg")
        if (auto jpeg = platform::imaging::jpegData(bitmap)) {
            prepared.bytes = std::move(*jpeg);
            prepared.mimeType = jpegMime;
        }
    if (prepared.bytes.empty()) prepared.bytes = writtenBytes(path, bitmap);
    if (prepared.bytes.empty()) prepared.bytes = pngBytes(bitmap);
    return prepared;
}

std::vector<std::uint8_t> GLTFBuilder::writtenBytes(const std::optional<std::string>& path,
                                                    const BitmapPtr& bitmap) const {
    if (!path) return {};
    const auto written = writtenTextures_.find(*path);
    // Another image (scaled since) would not encode to the file's bytes.
    if (written == writtenTextures_.end() || written->second.image != bitmap) return {};
    // Handed out as a copy, so the entry can serve other materials that use the same map.
    return written->second.bytes;
}

// The one step that adds a texture to the asset and to the buffer, so it must not run on the
// workers. The image becomes a reference to an existing file, a new file that the encoder writes
// from data, or a view in the buffer. Callers test the result for null.
GLTFTextureInfoPtr GLTFBuilder::place(Prepared prepared, const Material& material) {
    // A texture without image bytes could be neither embedded nor written: glTF has no use for it.
    if (!prepared || (!prepared->file && prepared->bytes.empty())) return nullptr;
    auto image = std::make_shared<GLTFImage>();
    if (prepared->file) {
        image->uri = prepared->file;
    } else if (exportInfo_.fileType == PBRDocumentFileType::glTFPlusBin) {
        image->mimeType = prepared->mimeType;
        // The name depends on the material and the key, and the mime type takes part in it too.
        // The file is not created yet; uri and data wait for the encoder.
        image->uri = exportInfo_.textureURL(nullptr, material, prepared->key, prepared->mimeType);
        image->data = std::move(prepared->bytes);
    } else {
        image->mimeType = prepared->mimeType;
        image->bufferView = appendView(prepared->bytes, 4, 0, 0);
    }
    // Every placement creates its own sampler, image and texture, and equal ones are not merged,
    // so the three lists grow in step.
    auto sampler = std::make_shared<GLTFSampler>();
    configureSampler(*sampler, prepared->samplerProperty);
    auto texture = std::make_shared<GLTFTexture>(GLTFTexture{sampler, image});
    auto reference = std::make_shared<GLTFTextureInfo>();
    reference->texture = texture;
    reference->textureTransform = std::move(prepared->transform);
    // One transform is enough to set this for the whole asset; glTF wants each extension in use to
    // be listed at the top level.
    if (reference->textureTransform) usesTextureTransform_ = true;
    asset_->images.push_back(image);
    asset_->textures.push_back(texture);
    asset_->samplers.push_back(sampler);
    return reference;
}

// Reads one map down to a single channel for packing. A number, a colour or an unreadable image
// gives back the plane as constructed, and fitPlane later fills the gap with gray.
ChannelPlane GLTFBuilder::channelPlane(const ExportItem* item, const MaterialProperty& property) const {
    ChannelPlane plane;
    if (isNumberOrColor(property.contents())) return plane;
    Value source = property.contents();
    // The item's property takes precedence if it holds an image; the item's path is a last resort,
    // used only when there are still no contents.
    if (item && item->property && liveProperty::hasImageContents(*item->property)) source = item->property->contents();
    if (source.isNone() && item && item->path) source = Value(*item->path);
    if (source.isNone()) return plane;
    std::optional<std::string> path;
    BitmapPtr bitmap = imageOf(source, path);
    if (!bitmap) return plane;
    // Contents given as bytes leave imageOf at their full decoded size, so the limit is applied
    // here for them as well.
    bitmap = platform::imaging::downScaleTo(bitmap, exportOptions::maxImageSize());
    plane.image = bitmap;
    plane.width = bitmap->width();
    plane.height = bitmap->height();
    plane.data = platform::imaging::channelData(bitmap);
    // An image whose samples cannot be read counts as missing, although its size is already
    // recorded.
    plane.isMissing = plane.data.empty();
    return plane;
}

namespace {

// The plane at the packed size: a present plane of another size is scaled to it, a missing one filled with gray.
bool fitPlane(ChannelPlane& plane, int width, int height, double gray) {
    const platform::imaging::Size size{double(width), double(height)};
    // Packing needs planes of equal size. Beside a 1024 by 1024 metal map, a 512 by 512 roughness
    // map is enlarged and an absent occlusion map becomes an even canvas.
    if (plane.isMissing) {
        plane.image = platform::imaging::grayscaleCanvas(size, gray);
    } else if (plane.width != width || plane.height != height) {
        plane.image = platform::imaging::resampled(plane.image, size);
    } else {
        return !plane.data.empty();
    }
    // Making the canvas or scaling may fail or come out at another size, and a plane of the wrong
    // length must not reach packedImage.
    if (!plane.image || plane.image->width() != width || plane.image->height() != height) return false;
    plane.data = platform::imaging::channelData(plane.image);
    plane.width = width;
    plane.height = height;
    return !plane.data.empty();
}

} // namespace

// Packs three maps into one image, or returns nothing if none of them has an image. A single map
// is enough: the others are filled with their gray values. If any plane cannot be fitted, the
// whole texture is given up.
GLTFBuilder::Prepared
GLTFBuilder::occlusionRoughnessMetalnessTexture(const Material& material,
                                                const std::vector<const ExportItem*>& items) const {
    ChannelPlane metal = channelPlane(itemFor(items, MaterialKeys::metalness), *material.metalness());
    ChannelPlane rough = channelPlane(itemFor(items, MaterialKeys::roughness), *material.roughness());
    ChannelPlane occlusion = channelPlane(itemFor(items, MaterialKeys::occlusion), *material.ambientOcclusion());
    if (metal.isMissing && rough.isMissing && occlusion.isMissing) return std::nullopt;
    // The first map present sets the size, not the largest. Without metal, a roughness map of 512
    // beside an occlusion map of 2048 gives a packed image of 512.
    const ChannelPlane& sized = !metal.isMissing ? metal : !rough.isMissing ? rough : occlusion;
    const int width = sized.width, height = sized.height;
    // The defaults are 1 for occlusion, meaning none, 0.5 for roughness and 0 for metalness. They
    // apply where a property holds neither a number nor a colour.
    if (!fitPlane(occlusion, width, height, grayValue(*material.ambientOcclusion(), 1.0)) ||
        !fitPlane(rough, width, height, grayValue(*material.roughness(), 0.5)) ||
        !fitPlane(metal, width, height, grayValue(*material.metalness(), 0.0)))
        return std::nullopt;
    const BitmapPtr packed = packedImage(width, height, occlusion.data, rough.data, metal.data);
    if (!packed) return std::nullopt;
    PreparedTexture prepared;
    prepared.bytes = pngBytes(packed);
    prepared.mimeType = pngMime;
    prepared.key = MaterialKeys::metallicRoughnessOcclusion;
    prepared.samplerProperty = material.roughness().get();
    // A packed image can have just one transform, so the first property that has one decides for
    // all three.
    for (const auto& property : {material.metalness(), material.roughness(), material.ambientOcclusion()})
        if (!prepared.transform) prepared.transform = textureTransform(property.get());
    return prepared;
}

// A coat counts only if one of its three properties differs from the default and its strength is
// not zero, either by intensity or by number. A coat of strength zero would be invisible and cost
// textures for nothing.
bool GLTFBuilder::hasClearCoat(const Material& material) {
    if (liveMaterial::isDefaultMaterialContents(material, MaterialKeys::clearCoat) &&
        liveMaterial::isDefaultMaterialContents(material, MaterialKeys::clearCoatRoughness) &&
        liveMaterial::isDefaultMaterialContents(material, MaterialKeys::clearCoatNormal))
        return false;
    const auto contents = liveMaterial::materialContents(material, MaterialKeys::clearCoat);
    return material.clearCoat()->intensity() != 0 && !(contents.number() && *contents.number() == 0);
}

// Packs coat strength into red and coat roughness into green, the channels glTF reads them from;
// blue is filled with 1.
GLTFBuilder::PreparedClearCoat GLTFBuilder::clearCoatTexture(const Material& material,
                                                             const std::vector<const ExportItem*>& items) const {
    PreparedClearCoat result;
    ChannelPlane coat = channelPlane(itemFor(items, MaterialKeys::clearCoat), *material.clearCoat());
    ChannelPlane rough = channelPlane(itemFor(items, MaterialKeys::clearCoatRoughness), *material.clearCoatRoughness());
    // Recorded before anything can fail, so that setClearCoat can tell a failed packing from a
    // coat that never had images.
    result.planesPresent = !coat.isMissing || !rough.isMissing;
    if (!result.planesPresent) return result;
    const ChannelPlane& sized = !coat.isMissing ? coat : rough;
    const int width = sized.width, height = sized.height;
    ChannelPlane full;
    if (!fitPlane(full, width, height, 1.0) || !fitPlane(coat, width, height, grayValue(*material.clearCoat(), 1.0)) ||
        !fitPlane(rough, width, height, grayValue(*material.clearCoatRoughness(), 1.0)))
        return result;
    const BitmapPtr packed = packedImage(width, height, coat.data, rough.data, full.data);
    if (!packed) return result;
    PreparedTexture prepared;
    prepared.bytes = pngBytes(packed);
    prepared.mimeType = pngMime;
    prepared.key = MaterialKeys::KHR_materials_clearcoat;
    prepared.samplerProperty = material.roughness().get();
    // The strength map's transform comes first; the roughness map's is used only if the former has
    // none.
    prepared.transform = textureTransform(material.clearCoat().get());
    if (!prepared.transform) prepared.transform = textureTransform(material.clearCoatRoughness().get());
    result.texture = std::move(prepared);
    return result;
}

} // namespace surfkit
