// The process-wide store of material backups: the state each live material had before the system first changed
// it, so that it can be restored when another configuration is applied, a material is reset or a map is switched
// off. A backup is filed under a key (document, scene and material index) and the live material it was made
// from; two live materials under one key each keep their own. Safe to use from several threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/MaterialBackup.h"

namespace surfkit {

class PBRImageProvider;

class MaterialCache {
public:
    // The one cache of the process, made on first use and never released.
    static MaterialCache& shared();

    MaterialCache() = default;
    MaterialCache(const MaterialCache&) = delete;
    MaterialCache& operator=(const MaterialCache&) = delete;

    // Every backup, in the order they were made.
    std::vector<MaterialBackupPtr> contents() const;

    // The first backup (in the order they were made) with that key, whichever material it was made from;
    // it is found also after its material is gone.
    MaterialBackupPtr materialConfiguration(const std::string& key) const;
    // The first backup made from this very material (under any key), or none.
    MaterialBackupPtr materialConfiguration(const platform::scene::MaterialPtr& material) const;
    // The backup material of materialConfiguration(material), or none.
    platform::scene::MaterialPtr backupMaterial(const platform::scene::MaterialPtr& material) const;

    // The backup of this material under this key; made on first use by copying the material (through the
    // provider, when given) into a new material, with an empty list of applied key paths. Never none for a
    // material. A backup under the same key whose material is gone is replaced by the new one.
    MaterialBackupPtr configuration(const platform::scene::MaterialPtr& material, const std::string& key,
                                    PBRImageProvider* imageProvider);

    // Removes every backup made from this very material.
    void remove(const platform::scene::MaterialPtr& material);
    // Removes every backup whose key equals keyWithoutPlaceholders(key) or begins with it followed by "@"; does
    // nothing when that text is empty. D@2@- removes D@2@0 and D@2@5 but not D@21@0.
    void removeMaterials(const std::string& containing);
    void removeBackups(const std::vector<MaterialBackupPtr>& backups);

    // The key with its "-" components dropped (components are separated by "@").
    static std::string keyWithoutPlaceholders(const std::string& key);

private:
    mutable std::mutex mutex_;
    std::vector<MaterialBackupPtr> backups_;
};

} // namespace surfkit
