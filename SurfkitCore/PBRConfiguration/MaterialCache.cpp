/*
 * Keeps the backups in one vector, in the order they were made, and searches it linearly under a
 * single mutex. Lookups hand out shared pointers, so a backup already given to a caller outlives
 * its removal from the list. New entries come in through configuration() alone, which searches,
 * copies the material with the mutex released, and searches again before it inserts.
 */
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"

#include <algorithm>

namespace surfkit {

using platform::scene::Material;
using platform::scene::MaterialPtr;

MaterialCache& MaterialCache::shared() {
    static MaterialCache* const cache = new MaterialCache();
    return *cache;
}

std::vector<MaterialBackupPtr> MaterialCache::contents() const {
    std::lock_guard guard(mutex_);
    return backups_;
}

MaterialBackupPtr MaterialCache::materialConfiguration(const std::string& key) const {
    std::lock_guard guard(mutex_);
    for (const auto& backup : backups_) {
        if (backup->key() == key) return backup;
    }
    return nullptr;
}

MaterialBackupPtr MaterialCache::materialConfiguration(const MaterialPtr& material) const {
    if (!material) return nullptr;
    std::lock_guard guard(mutex_);
    for (const auto& backup : backups_) {
        if (backup->isBackupOf(material.get())) return backup;
    }
    return nullptr;
}

MaterialPtr MaterialCache::backupMaterial(const MaterialPtr& material) const {
    // No lock is taken here: materialConfiguration locks the mutex itself, and a std::mutex must
    // not be locked twice by one thread.
    const MaterialBackupPtr backup = materialConfiguration(material);
    return backup ? backup->backupMaterial() : nullptr;
}

MaterialBackupPtr MaterialCache::configuration(const MaterialPtr& material, const std::string& key,
                                               PBRImageProvider* imageProvider) {
    // Reads backups_ without locking, so it may be called only while mutex_ is held, as at both
    // uses below.
    const auto find = [&]() -> MaterialBackupPtr {
        for (const auto& backup : backups_) {
            if (backup->key() == key && backup->isBackupOf(material.get())) return backup;
        }
        return nullptr;
    };
    {
        std::lock_guard guard(mutex_);
        if (MaterialBackupPtr found = find()) return found;
    }
    // Copy outside the cache's lock: the copy takes the transaction lock, which an export thread may hold while
    // it asks the cache for something.
    MaterialPtr copy = Material::make();
    // Without a material the copy is skipped and the backup holds the newly made material as it
    // is.
    if (material) copyMaterial(*material, *copy, imageProvider);
    auto made = std::make_shared<MaterialBackup>(material, std::move(copy), key);

    // The list may have changed while it was unlocked, so search and insert now share one lock. Of
    // two threads that both copied the material, the later drops its copy and returns the other's
    // backup.
    std::lock_guard guard(mutex_);
    if (MaterialBackupPtr found = find()) return found; // made meanwhile on another thread
    std::erase_if(backups_, [&](const MaterialBackupPtr& b) { return b->key() == key && !b->material(); });
    backups_.push_back(made);
    return made;
}

void MaterialCache::remove(const MaterialPtr& material) {
    if (!material) return;
    std::lock_guard guard(mutex_);
    std::erase_if(backups_, [&](const MaterialBackupPtr& b) { return b->isBackupOf(material.get()); });
}

std::string MaterialCache::keyWithoutPlaceholders(const std::string& key) {
    std::vector<std::string> kept;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = key.find('@', start);
        std::string part = key.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (part != "-") kept.push_back(std::move(part));
        // Tested after the part is stored, so that the text behind the last "@" counts too.
        // "D@2@-" gives D and 2, joined to "D@2"; "-@-" gives an empty text.
        if (at == std::string::npos) break;
        start = at + 1;
    }
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) joined += '@';
        joined += kept[i];
    }
    return joined;
}

void MaterialCache::removeMaterials(const std::string& containing) {
    const std::string prefix = keyWithoutPlaceholders(containing);
    if (prefix.empty()) return;
    std::lock_guard guard(mutex_);
    std::erase_if(backups_, [&](const MaterialBackupPtr& b) {
        const std::string& key = b->key();
        // The size test keeps the index in range. With the prefix "D@2", position 3 is "@" in
        // "D@2@5", which goes, but "1" in "D@21@0", which stays.
        return key == prefix ||
               (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 && key[prefix.size()] == '@');
    });
}

void MaterialCache::removeBackups(const std::vector<MaterialBackupPtr>& backups) {
    std::lock_guard guard(mutex_);
    // Compares pointers, not keys, so another backup under the same key stays.
    std::erase_if(backups_, [&](const MaterialBackupPtr& b) {
        return std::find(backups.begin(), backups.end(), b) != backups.end();
    });
}

} // namespace surfkit
