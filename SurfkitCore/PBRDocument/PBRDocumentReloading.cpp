// Keeping an open document in step with files that change on disk: a changed scene file of a user scene is loaded
// again and takes the old scene's place, and a modified member of the package folder is read again and, when the
// current material uses it, the material is set up anew.
//
// The scene file is read on the loader's queue; everything that touches the document (thumbnails, watches, material
// backups, the material tree, the scene list) happens on the main queue, where the document is used.
#include <algorithm>
#include <system_error>

#include "Platform/Foundation/FileWatcher.h"
#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Foundation/Text.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitCore/PBRLibrary/FolderMonitor.h"

namespace surfkit {

namespace fs = std::filesystem;
using platform::foundation::FileWatcher;
using platform::foundation::FileWrapper;
using platform::foundation::NotificationCenter;

namespace {

// Makes the material (by name) current in the configuration and then in the filter set, with the variant the
// configuration ends up selecting.
void makeMaterialCurrent(PBRDocument& document, const std::string& name, const std::optional<std::string>& variant) {
    document.modifyConfiguration(
        [&](Configuration& configuration) { configuration.setCurrentMaterial(name, variant); });
    if (const auto filterSet = document.filterSet())
        filterSet->setCurrentMaterial(name, document.configuration().currentVariantName());
}

bool maskIsMember(const ImageFilterMaskPtr& mask, const std::string& name) {
    if (!mask) return false;
    const auto wrapper = mask->fileWrapper();
    return wrapper && wrapper->filename() == name;
}

// Whether the current material reads the package member: its source photo is mapped to it, or a filter of the
// filter set has it as mask or source.
bool currentMaterialUses(const PBRDocument& document, const std::string& member) {
    const Configuration& configuration = document.configuration();
    if (const auto photo = configuration.currentFilterConfig().imageFile)
        if (const auto mapping = configuration.fileMappingForPath(*photo); mapping && mapping->identifier == member)
            return true;
    const auto filterSet = document.filterSet();
    if (!filterSet || !filterSet->filters()) return false;
    for (const auto& filter : *filterSet->filters())
        if (maskIsMember(filter->imageFilterMask(), member) || maskIsMember(filter->imageFilterSource(), member))
            return true;
    return false;
}

// A member read again only when it is a file or a folder: a pipe or device put into the package would block the
// main thread.
bool isReadableMember(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    return !error && (fs::is_regular_file(status) || fs::is_directory(status));
}

} // namespace

void PBRDocument::sourceFileChanged(const platform::foundation::Notification& notification) {
    if (notification.name != FolderMonitor::FolderChangedNotification &&
        notification.name != FolderMonitor::FileChangedNotification)
        return;
    const auto* event = notification.value<MonitorEvent>(FolderMonitor::eventKey);
    if (!notification.object || !event) return;
    for (const auto& scene : userScenes()) {
        if (sameFile(fs::path(event->path), *scene->url())) {
            reloadProjectScene(scene);
            return;
        }
    }
    const auto& url = fileURL();
    if (url && sameFile(*url, fs::path(platform::foundation::stringByDeletingLastPathComponent(event->path))))
        wrapperDidChanged(*event);
}

void PBRDocument::reloadProjectScene(const PBRProjectScenePtr& projectScene) {
    if (!projectScene || !projectScene->url()) return;
    NotificationCenter::defaultCenter().post(ProjectSceneStartLoadingNotification, this,
                                             {{ProjectScenesKey, std::vector<PBRProjectScenePtr>{projectScene}}});
    const ConfigurationSelection oldSelection = configuration_.selection;
    const std::optional<Index> sceneIndex = configuration_.sceneIndexFor(projectScene->label());

    std::weak_ptr<PBRDocument> weakSelf = shared_from_this();
    auto completion = [weakSelf, projectScene, oldSelection, sceneIndex](PBRProjectScenePtr loaded,
                                                                         std::exception_ptr error) {
        const auto self = weakSelf.lock();
        if (!self) return;
        if (error || !loaded) {
            self->handleMessage(ReloadingProjectFailedMessage, error, nullptr);
            return;
        }
        self->adoptLoadedScene(loaded, projectScene->label());
        projectScene->setMaterialTree(nullptr);

        bool onDisplay = false;
        if (sceneIndex) {
            // The backups of the old scene's materials describe nodes that are gone.
            MaterialCache::shared().removeMaterials(
                ConfigurationSelection(sceneIndex, std::nullopt, std::nullopt).materialKey(self->identifier()));
            onDisplay = oldSelection.sceneIndex == sceneIndex;
        } else {
            onDisplay = !oldSelection.sceneIndex.has_value();
        }
        if (!onDisplay) {
            self->replaceReloadedProjectScene(loaded, oldSelection);
            return;
        }
        if (!loaded->scene()) {
            self->replaceReloadedProjectScene(nullptr, oldSelection);
            return;
        }
        self->configScene(loaded, [&](PBRProjectScenePtr configured) {
            self->replaceReloadedProjectScene(configured, oldSelection);
        });
    };

    loadSceneFile(*projectScene->url(), std::nullopt, std::move(completion));
}

void PBRDocument::replaceReloadedProjectScene(const PBRProjectScenePtr& projectScene,
                                              const ConfigurationSelection& selection) {
    if (!projectScene) {
        handleMessage(CannotConfigProjectSceneMessage, nullptr, nullptr);
        return;
    }
    auto existing = std::find_if(projectScenes_.begin(), projectScenes_.end(),
                                 [&](const PBRProjectScenePtr& scene) { return *scene == *projectScene; });
    if (existing != projectScenes_.end())
        *existing = projectScene;
    else
        projectScenes_.push_back(projectScene);
    NotificationCenter::defaultCenter().post(SceneChangedNotification, this,
                                             {{ProjectSceneKey, projectScene}, {SelectionKey, selection}});
}

void PBRDocument::wrapperDidChanged(const MonitorEvent& event) {
    const std::string name = platform::foundation::lastPathComponent(event.path);
    const std::string folder = platform::foundation::stringByDeletingLastPathComponent(event.path);
    const auto& url = fileURL();
    if (!url || !sameFile(*url, fs::path(folder)) || fileType() != PBRPackageDocumentType) return;
    if (!docWrapper_ || !docWrapper_->fileWrappers()) return;
    const FileWrapperPtr old = docWrapper_->fileWrapper(name);
    if (!old || (event.flags & FileWatcher::ItemModified) == 0) return;

    const fs::path path(event.path);
    if (!isReadableMember(path)) return;
    FileWrapperPtr member;
    try {
        member = FileWrapper::read(path);
    } catch (const std::exception&) {
        return;
    }
    docWrapper_->removeFileWrapper(old);
    member->setPreferredFilename(name);
    docWrapper_->addFileWrapper(member);

    const auto materialName = configuration_.currentMaterialName();
    if (!materialName || !currentMaterialUses(*this, name)) return;
    if (filterSet_) filterSet_->reset();
    makeMaterialCurrent(*this, *materialName, configuration_.currentVariantName());
    NotificationCenter::defaultCenter().post(MaterialImageChangedNotification, this, {{MaterialKey, *materialName}});
}

} // namespace surfkit
