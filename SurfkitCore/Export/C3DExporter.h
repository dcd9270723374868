// Writes one material as a Cheetah 3D material package (".c3dmat"): the core package's template package is copied
// into a hidden temporary folder beside the destination, the export's textures are written into its texture folder,
// its property list, preview and material definition are edited there, and the finished package is copied into
// place, the previous one kept aside until the copy is complete and put back when it fails.
//
// Layout of a package named after the destination's last component: "Info.plist" (its "CFBundleName" is the
// material name), "Resources/Preview.png", "Resources/Shaderdef.xml" (the definition: image nodes that name a map
// by its label, and material parameters connected to them) and the texture folder "Resources/textures".
//
// Every file-system step goes through a protected virtual member, so a test can make any one of them fail. Used on
// its export operation's thread only, like every exporter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/FileDescriptor.h"
#include "SurfkitCore/Export/SceneImageExporter.h"

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace surfkit {

class C3DExporter : public SceneImageExporter {
public:
    // The template: "Template.c3dmat" among the core package's resources.
    static constexpr const char* templateName = "Template";
    static constexpr const char* packageExtension = "c3dmat";
    // What is added to a file's or package's path for the copy kept aside while it is replaced.
    static constexpr const char* backupExtension = "backup";

    C3DExporter(ScenePtr scene, const NodePtr& node, ExportInfo exportInfo, std::optional<ExportUserInfo> userInfo);
    // Removes the temporary folder when a write did not.
    ~C3DExporter() override;

    // The written texture of each map, the colour and the number of each map whose property holds one, by the
    // item's key ("diffuse" ...); filled by exportItem().
    const std::map<std::string, std::filesystem::path>& imageFiles() const { return imageFiles_; }
    const std::map<std::string, platform::scene::Color>& colorItems() const { return colorItems_; }
    const std::map<std::string, float>& floatItems() const { return floatItems_; }

    // The temporary folder that holds the working package, made on first use (the template copied into it) and
    // kept until write() ends; none when it could not be made, which is not tried again.
    const std::optional<std::filesystem::path>& temporaryDictionary() const;

    // The package, then 1.0; any failure of the package's files ends it with ExporterError::creationFailure at 1.0,
    // the destination as it was and no temporary folder left.
    bool write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) override;
    // textureNamings::c3d: "<material>@<map>" cleaned, never with the node's name. The extension is the one the
    // export operation gives the file: a source file's own for text contents, else the export image type.
    TextureNaming textureNaming() const override;
    // The working package's texture folder ("./Resources/textures" relative to the package); no absolute path
    // without a temporary folder.
    TextureFolder textureFolder() const override;
    // Both the working package's texture folder; empty without a temporary folder.
    std::filesystem::path imageDir() const override;
    std::filesystem::path textureFolderURL() const override;
    // Records the item's written texture, colour or number under its key (a later item of a key replaces it).
    void exportItem(const ExportItem& item) override;
    // Nothing: the package takes none of the scene's preparation.
    void prepareExport() override;

protected:
    // The template package; none when the resources hold none.
    virtual std::optional<std::filesystem::path> templateURL() const;
    // The file-system steps. Each throws platform::foundation::FileError when it fails.
    // Renames; fails when something is at to already.
    virtual void moveItem(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // Copies a file or a whole folder; fails when something is at to already.
    virtual void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // Removes a file or a whole folder.
    virtual void removeItem(const std::filesystem::path& item) const;
    virtual std::string readFile(const std::filesystem::path& file) const;
    // Writes atomically.
    virtual void writeFile(const std::filesystem::path& file, std::string_view contents) const;

private:
    // The destination with its last component as given ("Wood.c3dmat", also for "Wood.c3dmat/").
    std::filesystem::path destination() const;
    std::filesystem::path workingPackage() const;
    std::string materialName() const;
    void makeTemporaryPackage() const;
    void removeTemporaryFolder();
    // The number of the export node's first material for a key, when it holds one.
    std::optional<float> nodeFloatValue(MaterialKeys key) const;

    // The steps of the package, in order; each throws when a file step fails.
    void writePreview(const std::filesystem::path& package);
    void writePropertyList(const std::filesystem::path& package, const std::string& name);
    void writeDefinition(const std::filesystem::path& package, const std::string& name);
    // Puts the package in place of the destination. Whatever fails, the destination is then as it was: a previous
    // package moved aside comes back.
    void placePackage(const std::filesystem::path& package);
    void restorePrevious(const std::filesystem::path& target, const std::filesystem::path& backup) const;

    void editDefinition(pugi::xml_document& document, const std::string& name) const;
    void editImageNode(pugi::xml_document& document, pugi::xml_node& image) const;
    // Sets one texture parameter below the parameter node from the material's stored setting for the key.
    void setTextureParameter(const char* xpath, const std::string& key, MaterialPropertyField field,
                             const pugi::xml_node& parameters) const;
    std::optional<std::string> storedSetting(const std::string& key, MaterialPropertyField field) const;

    std::map<std::string, std::filesystem::path> imageFiles_;
    std::map<std::string, platform::scene::Color> colorItems_;
    std::map<std::string, float> floatItems_;
    // Made on first use from const members too (texture paths are asked for before the write).
    mutable std::optional<std::filesystem::path> temporaryFolder_;
    mutable platform::foundation::FileDescriptor temporaryLock_;
    mutable bool temporaryTried_ = false;
};

} // namespace surfkit
