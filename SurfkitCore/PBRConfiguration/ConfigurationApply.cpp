// Applying stored records to live scene materials, with the backups that let a later apply, restore or reset put
// back what the material showed before.
#include "SurfkitCore/PBRConfiguration/Configuration.h"

#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/MaterialApply.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"

namespace surfkit {

using platform::scene::MaterialPtr;
using platform::scene::TransactionScope;

namespace {

void syncRecord(const ConfigurationView& view, platform::scene::Material& material, PBRImageProvider* imageProvider) {
    for (const auto& [keyPath, text] : view.material)
        liveMaterial::sync(material, text, keyPath, imageProvider);
}

} // namespace

void Configuration::apply(const MaterialPtr& to, PBRImageProvider* imageProvider) const {
    if (!to || !syncMaterials) return;
    const MaterialConfig* record = liveRecords::record(*this, to.get());
    if (!record) return;
    const ConfigurationView view = record->selectedConfiguration();

    // The changes of one apply are one transaction when the configuration asks for animation.
    TransactionScope group(runAnimation);
    const std::optional<std::string> identifier =
        imageProvider ? std::optional<std::string>(imageProvider->identifier()) : std::nullopt;
    const MaterialBackupPtr backup = restoreMaterialConfiguration(to, selection.materialKey(identifier), imageProvider);
    // Every key path this record touches is recorded, also those that read nothing now (an empty slot, a value
    // of the material's own): otherwise a colour applied into an empty specular slot would outlive the record.
    backup->addConfiguration(liveMaterial::keyPaths(view));
    syncRecord(view, *to, imageProvider);
}

void Configuration::applyMaterialProperties(const MaterialPtr& to, PBRImageProvider* imageProvider) const {
    if (!to || !syncMaterials) return;
    const MaterialConfig* record = liveRecords::record(*this, to.get());
    if (!record) return;
    const ConfigurationView view = record->selectedConfiguration();
    // The changes of one apply are one transaction when the configuration asks for animation.
    TransactionScope group(runAnimation);
    syncRecord(view, *to, imageProvider);
}

LiveValues Configuration::readMaterialConfiguration(const MaterialPtr& material) const {
    if (!material || !syncMaterials) return {};
    const MaterialConfig* record = liveRecords::record(*this, material.get());
    if (!record) return {};
    return liveMaterial::read(*material, record->selectedConfiguration());
}

MaterialBackupPtr Configuration::restoreMaterialConfiguration(const MaterialPtr& to, const std::string& key,
                                                              PBRImageProvider* imageProvider) const {
    MaterialBackupPtr backup = MaterialCache::shared().configuration(to, key, imageProvider);
    if (!to) return backup;
    // Each recorded key path gets the value the backup copy holds there; a path that reads nothing on the copy
    // is cleared, so a value an earlier apply put into an empty slot does not stay behind.
    const platform::scene::Material& saved = *backup->backupMaterial();
    for (const std::string& keyPath : backup->configuration().value_or(std::vector<std::string>{})) {
        liveMaterial::apply(*to, liveMaterial::read(saved, keyPath), keyPath, imageProvider);
    }
    return backup;
}

void Configuration::resetMaterial(const MaterialPtr& material, const std::string& key,
                                  PBRImageProvider* imageProvider) const {
    if (!material) return;
    const MaterialBackupPtr backup = MaterialCache::shared().configuration(material, key, imageProvider);
    copyMaterial(*backup->backupMaterial(), *material, imageProvider);
}

void Configuration::applyConfiguration(const LiveValues& configuration, const MaterialPtr& to,
                                       PBRImageProvider* imageProvider) const {
    if (!to) return;
    for (const auto& [keyPath, value] : configuration)
        liveMaterial::apply(*to, value, keyPath, imageProvider);
}

void Configuration::applyConfiguration(const Configuration& source, PBRImageProvider* imageProvider,
                                       const MaterialPtr& to) {
    if (!syncMaterials || !to || !to->name()) return;
    const std::string name = *to->name();
    const std::optional<std::string> sourceName = source.currentMaterialName();
    if (!sourceName) return;
    const MaterialConfigDictionary* sourceScope = liveRecords::materialScope(source);
    const MaterialConfig* sourceRecord = sourceScope ? findMaterial(*sourceScope, *sourceName) : nullptr;
    if (!sourceRecord) return;
    const FilterSettingDictionary recipes = source.currentFilterConfig().filterSetting;

    setMaterialConfig(MaterialConfig(name, *sourceRecord), name);
    FilterConfig config = currentFilterConfig();
    config.filterSetting = recipes;
    setFilterConfig(config);
    apply(to, imageProvider);
}

} // namespace surfkit
