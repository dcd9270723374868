// The root of the exporter family: one exporter serves one export, holding the scene to write, the node to export,
// the export's description and options and a filter set that renders at the export size. exporterFor() picks the
// class by the destination's extension. The base class writes the whole scene through the scene writer of that
// extension and gives the defaults of texture paths, the texture folder, item handling and scene preparation that
// the writers build on.
//
// An exporter is used by one export operation on that operation's thread, and changes its scene there (contents,
// double-sided materials, tessellators, scales) without a lock: nobody else may render or edit the scene meanwhile.
//
// The five delegate roles of one export, side by side:
// - ExportDelegate: who learns how the export goes (begin, texture file, progress, finish, failure); the export
//   operation calls it on its own thread.
// - RemoteExportDelegate: the export service's ExportDelegate, which relays each of those calls as it is over the
//   connection that carried the request.
// - SCNExporterDelegate: who writes one export item's texture file for the exporter, where its texture path says;
//   the export operation.
// - platform::scene::SceneExportDelegate: who writes an image a scene writer meets that has no file yet, and names
//   the file the scene references; the export operation again, handed to the writer by the classes that want it.
// - The export service's LumatexExportDelegate: who takes a request off a connection and runs its export.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Scene/Files/SceneWriters.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/Scene.h"
#include "SurfkitCore/Export/ExportInfo.h"
#include "SurfkitCore/Export/ExportNames.h"
#include "SurfkitCore/Export/ExportUserInfoKey.h"
#include "SurfkitCore/Export/SCNExportWriter.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace surfkit {

class SCNExporter : public SCNExportWriter {
public:
    using NodePtr = platform::scene::NodePtr;
    using ScenePtr = platform::scene::ScenePtr;

    // The node is held weakly: the scene owns it. The filter set renders at the export option's image size.
    SCNExporter(ScenePtr scene, const NodePtr& node, ExportInfo exportInfo, std::optional<ExportUserInfo> userInfo);

    // A new exporter for the destination's extension, compared exactly: "scn", "dae", "obj", "usdc" or "usda",
    // "usdz", "c3dmat", "gltf" or "glb"; any other extension (other letter cases and none included) gets this base
    // class.
    static std::shared_ptr<SCNExporter> exporterFor(ScenePtr scene, const NodePtr& node, const ExportInfo& exportInfo,
                                                    std::optional<ExportUserInfo> userInfo);

    const ScenePtr& scene() const { return scene_; }
    NodePtr node() const { return node_.lock(); }
    void setNode(const NodePtr& node) { node_ = node; }
    ExportInfo& exportInfo() { return exportInfo_; }
    const ExportInfo& exportInfo() const { return exportInfo_; }
    const std::optional<ExportUserInfo>& userInfo() const { return userInfo_; }
    void setUserInfo(std::optional<ExportUserInfo> userInfo) { userInfo_ = std::move(userInfo); }
    const std::shared_ptr<FilterSet>& filterSet() const { return filterSet_; }
    void setFilterSet(std::shared_ptr<FilterSet> filterSet) { filterSet_ = std::move(filterSet); }
    // The writers the scene files go through: the standard ones unless others are set.
    const std::shared_ptr<const platform::scene::SceneWriters>& sceneWriters() const { return sceneWriters_; }
    void setSceneWriters(std::shared_ptr<const platform::scene::SceneWriters> writers);

    // The image type of the texture files, which is also their extension: "jpg" when the option "imageFormat" is
    // exactly "jpg", else "png".
    static constexpr const char* jpgImageType = "jpg";
    static constexpr const char* pngImageType = "png";
    std::string exportImageType() const;
    // How every PNG an export makes is compressed, texture files and embedded images alike: for speed, at some cost
    // in size. One setting for both, so that a texture file's bytes are the bytes its image would be embedded as.
    static constexpr platform::imaging::PNGCompression texturePNGCompression = platform::imaging::PNGCompression::fast;

    // Writes the whole scene to the destination through the writer of its extension; false without one.
    bool write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) override;
    // What a write that gave false without reporting an error failed of. Base: the destination's format is
    // unsupported, as no writer class takes its extension; a writer class: its file was not made.
    virtual ExporterError unreportedFailure() const;
    // Where an item's texture is referenced: texturePath() with the class's record and folder (ExportNames.h).
    std::optional<std::string> imagePath(const ExportItem& item, bool useRelative, bool includeNodeName) const;
    // The class's own flags, as its record gives them.
    std::optional<std::string> imagePath(const ExportItem& item) const;
    // How the class names its textures; base: textureNamings::scene, the item's own path.
    virtual TextureNaming textureNaming() const;
    // What its texture paths start from; base: " ./<scene>_textures" relative, <imageDir()>/<scene>_textures else.
    virtual TextureFolder textureFolder() const;
    // The folder absolute texture paths start from: the destination's folder.
    virtual std::filesystem::path imageDir() const;
    std::filesystem::path textureFolderURL() const override;
    // exportInfo().replace(items).
    void replace(const std::vector<ExportItem>& items);
    // The filter set's items for the node's materials; none when there are none.
    std::optional<std::vector<ExportItem>> exportItems(const NodePtr& node);
    // Called once an item's texture file is written; may throw. Base: nothing.
    virtual void exportItem(const ExportItem& item);
    // Called with the bytes of each texture file the export operation writes from an image, before exportItem() of
    // its item, so that an exporter that needs them again keeps them instead of reading the file back. Base: nothing.
    virtual void textureFileWritten(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
    // Prepares the scene's materials for writing: base: the material preparation below, nothing else.
    virtual void prepareExport();

protected:
    // For each item whose node and material can be found below the export node (by the item node's name, else the
    // export node itself): the material becomes double-sided, the map's property takes the item's path when the item
    // holds an image, and the item node's geometry gets a tessellator (factors 15) when it has none. Items that
    // cannot be found are skipped.
    void prepareMaterials();
    // The export node's scale on all three axes, when the node is still there.
    void scaleExportNode(double scale);
    // Writes the scene through the writer of the destination's extension; false without one.
    bool writeScene(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler);

private:
    ScenePtr scene_;
    std::weak_ptr<platform::scene::Node> node_;
    ExportInfo exportInfo_;
    std::optional<ExportUserInfo> userInfo_;
    std::shared_ptr<FilterSet> filterSet_;
    std::shared_ptr<const platform::scene::SceneWriters> sceneWriters_;
};

} // namespace surfkit
