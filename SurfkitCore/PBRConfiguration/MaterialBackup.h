// One saved state of a live material: the copy made before the system first changed it, the key it is filed
// under in the MaterialCache, and the key paths changed since. copyMaterial is how such copies are made and
// how a saved state is put back.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Scene/Material.h"
#include "Platform/Scene/Value.h"

namespace surfkit {

class PBRImageProvider;

// Copies the state of from into to, inside one transaction with the transaction lock held: for each of the 16
// slots its contents (passed through provider->propertyContents when a provider is given and that gives
// something), wrap modes, intensity, filters, anisotropy, mapping channel, contents transform and texture
// components; then the whole-material settings, the blend mode among them. The name is not copied.
void copyMaterial(const platform::scene::Material& from, platform::scene::Material& to,
                  PBRImageProvider* imageProvider);

// Reads the live value at a key path of a material (the material bridge's reading rules).
using MaterialKeyPathReader =
    std::function<platform::scene::Value(const platform::scene::Material&, const std::string& keyPath)>;

class MaterialBackup {
public:
    // Made only by the MaterialCache.
    MaterialBackup(const platform::scene::MaterialPtr& material, platform::scene::MaterialPtr backupMaterial,
                   std::string key);

    // The live material the copy was made from; none once it is gone.
    platform::scene::MaterialPtr material() const;
    void setMaterial(const platform::scene::MaterialPtr& material);
    // Whether the backup was made from this very material (false once that material is gone).
    bool isBackupOf(const platform::scene::Material* material) const;

    const platform::scene::MaterialPtr& backupMaterial() const { return backupMaterial_; }
    const std::string& key() const { return key_; }

    // The key paths applied to the live material since the backup was made, in order.
    std::optional<std::vector<std::string>> configuration() const;
    void setConfiguration(std::optional<std::vector<std::string>> configuration);
    // Appends, in order, the given key paths that the list did not hold before the call (a path given twice in
    // one call is appended twice). Nothing is recorded when the list is none.
    void addConfiguration(const std::vector<std::string>& keyPaths);

    // Key path -> value of the backup material, for each recorded key path that reads a value.
    std::map<std::string, platform::scene::Value> backupConfiguration(const MaterialKeyPathReader& read) const;

    // "<material name or Material> -> <key>\n" and "\t<key path>\n" per recorded key path.
    std::string description() const;
    std::string debugDescription() const { return description(); }

private:
    // Guards material_ and configuration_, which callers on several threads may read and change.
    mutable std::mutex mutex_;
    std::weak_ptr<platform::scene::Material> material_;
    platform::scene::MaterialPtr backupMaterial_;
    std::string key_;
    std::optional<std::vector<std::string>> configuration_;
};

using MaterialBackupPtr = std::shared_ptr<MaterialBackup>;

} // namespace surfkit
