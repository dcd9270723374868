/*
 * Builds a material package by editing a copied template and then putting it in the destination's
 * place. The path queries and write() go through temporaryDictionary(), whose first call makes the
 * working copy. exportItem() fills three maps by material key, and writeDefinition() later reads
 * them to choose between a texture, a colour and a bare number for an image node, so the items
 * must be recorded before it runs. Failures that end the export travel as exceptions to write(),
 * which drops the working copy and reports them. A removed copy is not made again, so one exporter
 * serves one write().
 */
#include "SurfkitCore/Export/C3DExporter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pugixml.hpp>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NumberText.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/Export/ExportNames.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRConfiguration/MaterialProperty.h"
#include "SurfkitCore/PBRConfiguration/PackageResources.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"

namespace surfkit {

namespace {

namespace fs = std::filesystem;
using platform::foundation::FileError;
using platform::foundation::lastPathComponent;
using platform::foundation::PropertyList;
using platform::foundation::textFromDouble;
using platform::foundation::textFromFloat;

constexpr const char* logCategory = "C3DExporter";

// The package's files, by components.
constexpr const char* propertyListFile = "Info.plist";
constexpr const char* resourcesFolder = "Resources";
constexpr const char* previewFile = "Preview.png";
constexpr const char* definitionFile = "Shaderdef.xml";
constexpr const char* texturesFolder = "textures";

constexpr const char* bundleNameKey = "CFBundleName";
// The root element's name that the material name replaces.
constexpr const char* templateRootName = "Template";

// The map label each image node of the definition holds in its file parameter, and the map it stands for.
struct MapLabel {
    const char* label;
    MaterialKeys key;
};
// The labels are compared whole and case-sensitively, so they must match the definition's text
// exactly: "Ambient Occlusion" has a space where "ClearcoatRoughness" has none. An image node with
// another label is left as the template has it.
constexpr std::array<MapLabel, 7> mapLabels{{
    {"Diffuse", MaterialKeys::diffuse},
    {"Normal", MaterialKeys::normal},
    {"Metallic", MaterialKeys::metalness},
    {"Roughness", MaterialKeys::roughness},
    {"Ambient Occlusion", MaterialKeys::occlusion},
    {"Clearcoat", MaterialKeys::clearCoat},
    {"ClearcoatRoughness", MaterialKeys::clearCoatRoughness},
}};

// The texture parameters below an image node's parameter node, set in this order from the material's settings.
struct TextureParameter {
    // Relative to the parameter node, so it matches direct children only, by element type as well
    // as by name.
    const char* xpath;
    MaterialPropertyField field;
};
// Position and scale are two entries for one field, since the stored transform holds both;
// parameterValue() picks the part by the element's name.
constexpr std::array<TextureParameter, 7> textureParameters{{
    {"float[@name='intensity']", MaterialPropertyField::intensity},
    {"select[@name='sample']", MaterialPropertyField::mappingChannel},
    {"vector2f[@name='position']", MaterialPropertyField::contentsTransform},
    {"vector2f[@name='scale']", MaterialPropertyField::contentsTransform},
    {"bool[@name='tileU']", MaterialPropertyField::wrapS},
    {"bool[@name='tileV']", MaterialPropertyField::wrapT},
    {"select[@name='filtertype']", MaterialPropertyField::maxAnisotropy},
}};
constexpr const char* mixColorPath = "color[@name='mixcolor']";
// The material parameter an empty image node drives; the id goes in as a variable, never into the query's text.
constexpr const char* connectedParameterPath = "//c3ddef/pbrmetal/param/float[@conID = $id]";
constexpr std::array<const char*, 3> connectionAttributes{"conPara", "conID", "conState"};
// Parameters that stay connected to their image node when it is empty.
constexpr std::array<std::string_view, 3> keptConnections{"emisColor", "reflClearcoat", "reflClearcoatRoughness"};
constexpr const char* metalnessParameter = "reflMetalness";
constexpr const char* roughnessParameter = "reflRoughness";

// The stored wrap mode that repeats, the mapping channel and filter values the definition takes.
constexpr const char* repeatWrapMode = "2";

fs::path withBackupExtension(const fs::path& path) {
    return path.string() + "." + C3DExporter::backupExtension;
}

std::string systemReason(int error) {
    return std::strerror(error);
}

// Looks at the item itself without following a symbolic link, so a dangling link counts as
// present. An item whose status cannot be read counts as absent, because the error is dropped.
bool itemExists(const fs::path& item) {
    std::error_code error;
    return fs::exists(fs::symlink_status(item, error));
}

// Parts of a text split at single spaces, empty parts kept.
std::vector<std::string> spaceSeparated(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Two neighbouring spaces give an empty part between them, so a transform text with a doubled
    // space has six parts and fails the count of five in parameterValue().
    for (std::size_t space; (space = text.find(' ', start)) != std::string::npos; start = space + 1)
        parts.push_back(text.substr(start, space - start));
    // The rest after the last space, or the whole text when it has none; an empty text thus gives
    // one empty part, never an empty list.
    parts.push_back(text.substr(start));
    return parts;
}

// The value a texture parameter takes for a field's stored text; none when the field writes nothing there.
std::optional<std::string> parameterValue(MaterialPropertyField field, const std::string& stored,
                                          std::string_view parameterName) {
    switch (field) {
    case MaterialPropertyField::intensity:
        return stored;
    case MaterialPropertyField::mappingChannel:
        // Any channel other than "0" is written as "1", so a stored "3" gives "1" too.
        return std::string(stored == "0" ? "0" : "1");
    case MaterialPropertyField::wrapS:
    case MaterialPropertyField::wrapT:
        // Only the repeating mode turns tiling on: "2" gives "1", and anything else, an empty text
        // included, gives "0".
        return std::string(stored == repeatWrapMode ? "1" : "0");
    case MaterialPropertyField::maxAnisotropy:
        // Zero stays "0" and everything else becomes "3", so a stored "16" gives "3".
        return std::string(stored == "0" ? "0" : "3");
    case MaterialPropertyField::contentsTransform: {
        // Offset x and y, scale x and y, rotation in degrees.
        const auto parts = spaceSeparated(stored);
        // With "0.5 0.25 2 4 90", position gets "0.5,0.25" and scale gets "2,4"; the rotation is
        // not passed on. A text with more or fewer parts yields none, and the template's value
        // stays.
        if (parts.size() != 5) return std::nullopt;
        if (parameterName == "position") return parts[0] + "," + parts[1];
        if (parameterName == "scale") return parts[2] + "," + parts[3];
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::string colorText(const platform::scene::Color& color) {
    // Converting first puts colours from different spaces on one scale. The space is extended, so
    // components may lie below 0 or above 1, and they are not clamped here.
    const auto c = color.usingColorSpace(platform::scene::Color::ColorSpace::extendedSRGB).components();
    return textFromDouble(c[0]) + "," + textFromDouble(c[1]) + "," + textFromDouble(c[2]) + "," + textFromDouble(c[3]);
}

// Collects the serialised document.
struct TextWriter : pugi::xml_writer {
    std::string text;
    // Appends, because pugixml may hand over the document in several chunks.
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
};

} // namespace

C3DExporter::C3DExporter(ScenePtr scene, const NodePtr& node, ExportInfo exportInfo,
                         std::optional<ExportUserInfo> userInfo)
    : SceneImageExporter(std::move(scene), node, std::move(exportInfo), std::move(userInfo)) {}

C3DExporter::~C3DExporter() {
    // Does nothing when write() has already removed the folder. During destruction the virtual
    // removeItem() resolves to this class's version, not to an override in a derived class.
    removeTemporaryFolder();
}

std::optional<fs::path> C3DExporter::templateURL() const {
    // A package is a folder, which resource lookups by file do not find.
    static const fs::path url =
        PackageResources::bundle().resourcePath() / (std::string(templateName) + "." + packageExtension);
    std::error_code error;
    // The path is worked out once per process, but the folder is looked for at each call. The
    // error overload turns a path that cannot be examined into none instead of an exception.
    if (!fs::is_directory(url, error)) return std::nullopt;
    return url;
}

// --- File steps ---------------------------------------------------------------------------------------------------

void C3DExporter::moveItem(const fs::path& from, const fs::path& to) const {
    // The refusal to replace is part of the rename itself, so test and move are one step. An
    // existing target arrives as EEXIST and is thrown by the next line; only EINVAL and ENOSYS go
    // on to the fallback.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) throw FileError(to, systemReason(errno));
    // A file system that cannot refuse to replace in the rename itself.
    if (itemExists(to)) throw FileError(to, systemReason(EEXIST));
    // rename() would silently replace an existing file, which is why the existence test comes
    // before it.
    if (std::rename(from.c_str(), to.c_str()) != 0) throw FileError(to, systemReason(errno));
}

void C3DExporter::copyItem(const fs::path& from, const fs::path& to) const {
    // A recursive copy onto an existing folder would merge into it and leave its old files among
    // the new ones.
    if (itemExists(to)) throw FileError(to, systemReason(EEXIST));
    std::error_code error;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) throw FileError(to, error.message());
}

void C3DExporter::removeItem(const fs::path& item) const {
    std::error_code error;
    // A missing item is no error for remove_all(), so removing something already gone succeeds.
    fs::remove_all(item, error);
    if (error) throw FileError(item, error.message());
}

std::string C3DExporter::readFile(const fs::path& file) const {
    return platform::foundation::readFileText(file);
}

void C3DExporter::writeFile(const fs::path& file, std::string_view contents) const {
    platform::foundation::writeFileAtomically(file, contents);
}

// --- The working package ------------------------------------------------------------------------------------------

fs::path C3DExporter::destination() const {
    // Rebuilding the path from its two parts drops a trailing slash. With the slash, filename()
    // would be empty and the working package would be the temporary folder itself.
    const std::string url = exportInfo().url.string();
    return fs::path(platform::foundation::stringByDeletingLastPathComponent(url)) / lastPathComponent(url);
}

fs::path C3DExporter::workingPackage() const {
    // The call has to come first, because it is what sets temporaryFolder_.
    return temporaryDictionary() ? *temporaryFolder_ / destination().filename() : fs::path();
}

const std::optional<fs::path>& C3DExporter::temporaryDictionary() const {
    if (!temporaryTried_) {
        // Set before the attempt, so a failure is not repeated by the next path query. It also
        // stays set after removeTemporaryFolder(), so a second write() finds no folder and reports
        // a creation failure.
        temporaryTried_ = true;
        try {
            makeTemporaryPackage();
        } catch (const std::exception& failure) {
            platform::foundation::logWarning(logCategory, std::string("No working package: ") + failure.what());
        }
    }
    return temporaryFolder_;
}

void C3DExporter::makeTemporaryPackage() const {
    // Beside the destination, so that the finished package stays on its file system; hidden, and locked while it
    // lives, so that a later export of the same destination sweeps it away only when this one was killed.
    const fs::path target = destination();
    platform::foundation::removeStaleTemporaries(target);
    fs::path folder;
    // The folder and its lock stay local until the template is copied, so a failure below leaves
    // both members unset and temporaryDictionary() returns none.
    platform::foundation::FileDescriptor lock = platform::foundation::createTemporarySibling(target, folder, true);
    try {
        const auto source = templateURL();
        if (!source) throw ExporterError::templateDirectory();
        copyItem(*source, folder / target.filename());
    } catch (...) {
        std::error_code ignored;
        // The non-throwing form keeps a failed cleanup from hiding the error that is rethrown.
        fs::remove_all(folder, ignored);
        throw;
    }
    temporaryFolder_ = folder;
    temporaryLock_ = std::move(lock);
}

void C3DExporter::removeTemporaryFolder() {
    // The reset below makes later calls return here, so write() and the destructor can both call
    // this.
    if (!temporaryFolder_) return;
    try {
        removeItem(*temporaryFolder_);
    } catch (const std::exception& failure) {
        // Left to the sweep of the next export of this destination.
        platform::foundation::logWarning(logCategory, std::string("A temporary folder stays: ") + failure.what());
    }
    temporaryFolder_.reset();
    // Released after the removal, so the folder is not taken for abandoned while its files are
    // being deleted.
    temporaryLock_.close();
}

std::string C3DExporter::materialName() const {
    const std::string* name = textOption(userInfo(), ExportUserInfoKey::material);
    return name ? *name : Configuration::UntitledMaterialName;
}

// --- Texture paths and items --------------------------------------------------------------------------------------

TextureNaming C3DExporter::textureNaming() const {
    return textureNamings::c3d;
}

TextureFolder C3DExporter::textureFolder() const {
    const std::string relative = (fs::path(".") / resourcesFolder / texturesFolder).string();
    // The relative path needs no folder on disk and is returned either way; only the absolute one
    // depends on the working package.
    if (!temporaryDictionary()) return {relative, std::nullopt};
    return {relative, textureFolderURL()};
}

fs::path C3DExporter::imageDir() const {
    return textureFolderURL();
}

fs::path C3DExporter::textureFolderURL() const {
    const fs::path package = workingPackage();
    // Without the test for an empty package, the joined result would be the relative path
    // "Resources/textures", which points below the current directory.
    return package.empty() ? package : package / resourcesFolder / texturesFolder;
}

void C3DExporter::exportItem(const ExportItem& item) {
    if (!item.property) return;
    // An image is recorded only when the item carries a path, since editImageNode() takes the file
    // name from it.
    if (liveProperty::hasImageContents(*item.property) && item.path) imageFiles_[item.key] = *item.path;
    // A colour is tried before a number, so one item adds to at most one of these two maps.
    if (const auto color = liveProperty::colorContents(*item.property))
        colorItems_.insert_or_assign(item.key, *color);
    else if (const auto number = liveProperty::floatContents(*item.property))
        floatItems_[item.key] = *number;
}

void C3DExporter::prepareExport() {}

std::optional<float> C3DExporter::nodeFloatValue(MaterialKeys key) const {
    const NodePtr exportNode = node();
    const auto geometry = exportNode ? exportNode->geometry() : nullptr;
    // Only the first material is looked at; a node without geometry or without materials gives
    // none.
    if (!geometry || geometry->materials().empty()) return std::nullopt;
    const auto property = liveMaterial::materialProperty(*geometry->materials().front(), rawValue(key));
    return property ? liveProperty::floatContents(*property) : std::nullopt;
}

// --- Writing ------------------------------------------------------------------------------------------------------

bool C3DExporter::write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) {
    try {
        // Throwing sends a missing folder through the same cleanup and report as a failure of the
        // later steps.
        if (!temporaryDictionary()) throw ExporterError::tempDirectory();
        // A texture that fails is reported by the image writing itself, and the earlier package stays.
        if (writeImages(delegate, progressHandler)) {
            removeTemporaryFolder();
            return false;
        }
        const fs::path package = workingPackage();
        const std::string name = materialName();
        if (progressHandler) progressHandler(-1.0f, nullptr, stopFlag());
        for (MaterialKeys key : {MaterialKeys::metalness, MaterialKeys::roughness}) {
            const std::string& text = rawValue(key);
            // A texture or a colour takes precedence over a number. Otherwise the node's current
            // number replaces the one from exportItem(): with 0.2 recorded and 0.7 on the node,
            // writeDefinition() sees 0.7.
            if (imageFiles_.count(text) || colorItems_.count(text)) continue;
            if (const auto number = nodeFloatValue(key)) floatItems_[text] = *number;
        }
        writePreview(package);
        writePropertyList(package, name);
        writeDefinition(package, name);
        // Comes last because the three steps before it change only the working package; if one of
        // them throws, the destination has not been touched.
        placePackage(package);
    } catch (const std::exception& failure) {
        // The export fails as a whole.
        removeTemporaryFolder();
        return reportCreationFailure(failure.what(), progressHandler);
    }
    // Completion is reported only once the package is in place. The cleanup that follows logs its
    // own failure and does not change the result.
    if (progressHandler) progressHandler(1.0f, nullptr, stopFlag());
    removeTemporaryFolder();
    return true;
}

void C3DExporter::writePreview(const fs::path& package) {
    const auto& preview = exportInfo().previewImage;
    if (!preview) return;
    const fs::path file = package / resourcesFolder / previewFile;
    const fs::path backup = withBackupExtension(file);
    // Stands outside the try block, so a template without a preview file fails the export when
    // there is an image to write.
    moveItem(file, backup);
    bool written = false;
    if (const auto bytes = platform::imaging::pngData(preview)) {
        // Only a failed write is tolerated. Putting the template's preview back relies on that
        // write leaving nothing at the path, because moveItem() refuses to replace.
        try {
            writeFile(file, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            written = true;
        } catch (const std::exception& failure) {
            platform::foundation::logWarning(logCategory, std::string("The preview stays: ") + failure.what());
        }
    }
    // A preview that cannot be written leaves the template's.
    if (written)
        removeItem(backup);
    else
        moveItem(backup, file);
}

void C3DExporter::writePropertyList(const fs::path& package, const std::string& name) {
    const fs::path file = package / propertyListFile;
    // Must be read before moveItem() takes the file away from this path.
    const auto list = PropertyList::fromXML(readFile(file));
    // A list that is not an XML dictionary is written anew, empty.
    PropertyList::Dictionary dictionary;
    if (list && list->is<PropertyList::Dictionary>()) {
        // Copies the template's whole dictionary, so its other entries survive and only the bundle
        // name changes.
        dictionary = *list->get<PropertyList::Dictionary>();
        dictionary.insert_or_assign(bundleNameKey, PropertyList(name));
    }
    const fs::path backup = withBackupExtension(file);
    moveItem(file, backup);
    writeFile(file, PropertyList(std::move(dictionary)).xmlText());
    // The backup lies inside the package and would otherwise be copied to the destination with it.
    // A throw before this line needs no restoring, since write() then discards the whole working
    // copy.
    removeItem(backup);
}

void C3DExporter::writeDefinition(const fs::path& package, const std::string& name) {
    const fs::path file = package / resourcesFolder / definitionFile;
    const std::string text = readFile(file);
    // Parsed with parse_full, which keeps comments, processing instructions and the document type,
    // so they reappear in the saved file.
    pugi::xml_document document;
    // Blank text between elements is no node, so an element's first and second child are elements.
    const auto parsed = document.load_buffer(text.data(), text.size(), pugi::parse_full, pugi::encoding_utf8);
    if (!parsed) throw FileError(file, parsed.description(), FileError::Operation::read);
    // Works in memory, so the file is moved aside only after parsing and editing have succeeded.
    editDefinition(document, name);
    const fs::path backup = withBackupExtension(file);
    moveItem(file, backup);
    TextWriter writer;
    document.save(writer, "    ", pugi::format_indent, pugi::encoding_utf8);
    writeFile(file, writer.text);
    removeItem(backup);
}

void C3DExporter::placePackage(const fs::path& package) {
    const fs::path target = destination();
    const fs::path backup = withBackupExtension(target);
    const bool replacing = itemExists(target);
    // Something already at the backup path makes this throw before the destination is changed,
    // since moveItem() does not replace. For "Wood.c3dmat" that path is "Wood.c3dmat.backup" in
    // the same folder.
    if (replacing) moveItem(target, backup);
    try {
        copyItem(package, target);
        // The previous package goes into the temporary folder, which is removed with it: it is either whole at
        // its backup or gone, never half removed.
        if (itemExists(backup)) moveItem(backup, *temporaryFolder_ / backup.filename());
    } catch (...) {
        // Covers a failed move of the backup as well as a failed copy; in the first case a
        // complete new package is taken away again in favour of the previous one.
        if (replacing) restorePrevious(target, backup);
        throw;
    }
}

void C3DExporter::restorePrevious(const fs::path& target, const fs::path& backup) const {
    try {
        // A partly copied package may be here, and moveItem() would refuse to replace it.
        if (itemExists(target)) removeItem(target);
        moveItem(backup, target);
    } catch (const std::exception& failure) {
        // Only logged, so that placePackage() rethrows the error that made the restore necessary.
        platform::foundation::logError(logCategory, std::string("The previous package stays at ") + backup.string() +
                                                        ": " + failure.what());
    }
}

// --- The material definition --------------------------------------------------------------------------------------

void C3DExporter::editDefinition(pugi::xml_document& document, const std::string& name) const {
    pugi::xml_node root = document.document_element();
    if (pugi::xml_attribute rootName = root.attribute("name");
        rootName && std::string_view(rootName.value()) == templateRootName)
        rootName.set_value(name.c_str());
    // Only direct children of the root are visited. Each has its own try block, so an XPath
    // failure in one image does not stop the editing of the others.
    for (pugi::xml_node image : root.children("image")) {
        try {
            editImageNode(document, image);
        } catch (const pugi::xpath_exception& failure) {
            platform::foundation::logWarning(logCategory, std::string("An image node stays: ") + failure.what());
        }
    }
}

void C3DExporter::editImageNode(pugi::xml_document& document, pugi::xml_node& image) const {
    // The parameter node is the image's first child, and the file parameter is the second child
    // below it. pugixml answers calls on a missing node with null handles, so the chain needs no
    // test before fileName.
    const pugi::xml_node parameters = image.first_child();
    const pugi::xml_node file = parameters.first_child().next_sibling();
    // Comments are kept as nodes by the parser, so the second child may be one; the type test then
    // leads to the image being skipped.
    pugi::xml_attribute fileName = file.type() == pugi::node_element ? file.attribute("val") : pugi::xml_attribute();
    if (!fileName) return;
    const MapLabel* map = nullptr;
    for (const MapLabel& candidate : mapLabels)
        if (std::string_view(fileName.value()) == candidate.label) map = &candidate;
    if (!map) return;
    const std::string& key = rawValue(map->key);

    const auto texture = imageFiles_.find(key);
    const auto color = colorItems_.find(key);
    // Overwrites the label that identified the map, so the lookup must be finished by now. Only
    // the file's last path component goes in; without a texture the value becomes empty, also when
    // there is a colour.
    fileName.set_value(texture != imageFiles_.end() ? lastPathComponent(texture->second.string()).c_str() : "");
    if (texture != imageFiles_.end() || color != colorItems_.end()) {
        // The colour goes into the mix colour; the node keeps its parameters, which the texture settings fill.
        if (texture == imageFiles_.end())
            if (pugi::xml_attribute mix = parameters.select_node(mixColorPath).node().attribute("val"))
                mix.set_value(colorText(color->second).c_str());
        for (const TextureParameter& parameter : textureParameters)
            setTextureParameter(parameter.xpath, key, parameter.field, parameters);
        return;
    }

    // An empty image node: the material parameter it drives loses the connection, and takes the node's number
    // where it has one.
    const pugi::xml_attribute id = image.attribute("id");
    if (!id) return;
    pugi::xpath_variable_set variables;
    variables.set("id", id.value());
    const pugi::xpath_query query(connectedParameterPath, &variables);
    // Only the first parameter whose conID equals the image's id is handled. Without a match the
    // node and its name attribute are null, and the return below leaves the parameters unchanged.
    pugi::xml_node parameter = document.select_node(query).node();
    const pugi::xml_attribute parameterName = parameter.attribute("name");
    if (!parameterName) return;
    const std::string_view name = parameterName.value();
    for (const auto& [parameterKey, itemKey] : {std::pair{metalnessParameter, MaterialKeys::metalness},
                                                std::pair{roughnessParameter, MaterialKeys::roughness}}) {
        // With 0.7 recorded for metalness, an empty image node connected to reflMetalness puts
        // that number into the parameter's val; without a number the template's value stays. The
        // name is a string view, so the comparison is by characters, not by pointer.
        const auto number = floatItems_.find(rawValue(itemKey));
        if (name == parameterKey && number != floatItems_.end())
            if (pugi::xml_attribute value = parameter.attribute("val"))
                value.set_value(textFromFloat(number->second).c_str());
    }
    if (std::find(keptConnections.begin(), keptConnections.end(), name) != keptConnections.end()) return;
    // Comes after the query, which finds the parameter through conID, one of the attributes
    // removed here. An attribute that is already missing is simply passed over.
    for (const char* attribute : connectionAttributes)
        parameter.remove_attribute(attribute);
}

std::optional<std::string> C3DExporter::storedSetting(const std::string& key, MaterialPropertyField field) const {
    const auto& document = exportInfo().document;
    if (!document) return std::nullopt;
    const Configuration& configuration = document->configuration();
    const auto current = configuration.currentMaterialName();
    if (!current) return std::nullopt;
    // Held in a named variable because findMaterial() returns a pointer, and the dictionary it
    // searched must live until the setting has been copied out.
    const MaterialConfigDictionary materials = configuration.currentMaterialConfig();
    const MaterialConfig* record = findMaterial(materials, *current);
    if (!record) return std::nullopt;
    const auto stored = record->material.find(MaterialProperty::propertyPath(key, field));
    // None here, as at the earlier returns, makes setTextureParameter() keep the template's value.
    if (stored == record->material.end()) return std::nullopt;
    return stored->second;
}

void C3DExporter::setTextureParameter(const char* xpath, const std::string& key, MaterialPropertyField field,
                                      const pugi::xml_node& parameters) const {
    const auto stored = storedSetting(key, field);
    if (!stored) return;
    pugi::xml_node target = parameters.select_node(xpath).node();
    const pugi::xml_attribute name = target.attribute("name");
    pugi::xml_attribute value = target.attribute("val");
    // A definition without this parameter is left without it; nothing is added.
    if (!name || !value) return;
    // The element's own name lets parameterValue() tell position from scale, which share one
    // stored field.
    if (const auto text = parameterValue(field, *stored, name.value())) value.set_value(text->c_str());
}

} // namespace surfkit
