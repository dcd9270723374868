// The bridge between stored material records (key path -> text) and live scene materials: writing one stored text
// into a material, reading the live value at a key path and writing such a value back, and the views of a
// property's contents (image, text, URL, colour, number) that the inspector and the exporters use.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Transform.h"
#include "Platform/Scene/Value.h"
#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"
#include "SurfkitCore/PBRConfiguration/MaterialVariant.h"

namespace surfkit {

class PBRImageProvider;

// The contents transform text of the identity, which stored records never keep.
using platform::scene::TransformIdentityString;

// Key path -> live value, as liveMaterial::read gives them.
using LiveValues = std::map<std::string, platform::scene::Value>;

namespace liveMaterial {

using platform::scene::Material;
using platform::scene::MaterialPropertyPtr;
using platform::scene::Value;

// Writes one stored text at a key path. The last component of the path decides how the text is read: flags are
// "1" or not, numbers are whole-text single-precision, "#" texts are colours for the key's slot, contents
// transforms are matrix texts, and contents that are no number are image paths resolved through the provider
// (or kept as text without one). Texts that cannot be read for a setting leave it unchanged.
void sync(Material& material, const std::string& value, const std::string& keyPath, PBRImageProvider* imageProvider);

// The live value at a key path, in the form apply() takes back; none when the path holds nothing.
Value read(const Material& material, const std::string& keyPath);
// The live values of every key path that applying the record would touch: the contents of each map its recipes
// use, then every key path of its property dictionary. Paths that read nothing are left out.
LiveValues read(const Material& material, const ConfigurationView& materialConfiguration);
// The key paths that read() visits for a record, in that order, each once.
std::vector<std::string> keyPaths(const ConfigurationView& materialConfiguration);
// Writes back a value that read() gave for the same key path; none clears contents and custom values. Contents
// go through the provider's propertyContents when one is given; what the provider cannot turn into an image is
// kept as it is. A value of another kind than read() gives is ignored.
void apply(Material& material, const Value& value, const std::string& keyPath, PBRImageProvider* imageProvider);

// The slot a key path's first component names ("illumination" is selfIllumination, "occlusion" ambientOcclusion),
// or none.
MaterialPropertyPtr materialProperty(const Material& material, std::string_view forKey);
// "selfIllumination.contents" for "illumination.contents", else the key path unchanged.
std::string remappedPath(const std::string& keyPath);

// The live contents shown for a key ("lighting" gives the lighting model name; a pure black metalness reads as
// the number 0), or none.
Value materialContents(const Material& material, const std::string& forString);
Value materialContents(const Material& material, MaterialKeys forKey);
MaterialPropertyType materialContentType(const Material& material, const std::string& forString);
MaterialPropertyType materialContentType(const Material& material, MaterialKeys forKey);
// What a fresh material shows for a key: its kind and contents, both none for keys without a default.
std::pair<std::optional<MaterialPropertyType>, Value> defaultMaterialContents(const std::string& forString);
std::pair<std::optional<MaterialPropertyType>, Value> defaultMaterialContents(MaterialKeys forKey);
bool isDefaultMaterialContents(const Material& material, MaterialKeys forKey);

std::optional<MaterialLightingMode> materialLightingMode(const Material& material);
// "Physically Based", "Phong", "Blinn", "Lambert", "Constant"; any other text is Phong.
platform::scene::LightingModel lightingModel(std::string_view forValue);
// "1" for an intensity path, else none.
std::optional<std::string> defaultValue(const std::string& forKeyPath);

} // namespace liveMaterial

namespace liveProperty {

using platform::scene::MaterialProperty;
using platform::scene::Value;

// Whether contents count as an image: anything but none, a colour or a number.
bool hasImageContentsFor(const Value& contents);
// A decoded image for contents that hold one (a bitmap, or image bytes); none for paths and URLs, which are not
// loaded here.
platform::imaging::BitmapPtr imageContentsFor(const Value& contents);

bool hasImageContents(const MaterialProperty& property);
platform::imaging::BitmapPtr imageContents(const MaterialProperty& property);
std::optional<std::string> stringContents(const MaterialProperty& property);
// A URL as it is, else a file URL of the text contents.
std::optional<platform::scene::URL> urlContents(const MaterialProperty& property);
std::optional<platform::scene::Color> colorContents(const MaterialProperty& property);
std::optional<float> floatContents(const MaterialProperty& property);

} // namespace liveProperty

} // namespace surfkit
