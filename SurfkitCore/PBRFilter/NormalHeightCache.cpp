#include "SurfkitCore/PBRFilter/NormalHeightCache.h"

namespace surfkit {

bool NormalHeightCache::Key::matches(const Key& other) const {
    if (!sameLiveImage(source, other.source) || !sameOptionalImage(hasMask, mask, other.hasMask, other.mask))
        return false;
    return inverted == other.inverted && curve == other.curve && blur == other.blur;
}

NormalHeightCache::ImagePtr NormalHeightCache::heights(const Key& key, const platform::imaging::Rect& rect,
                                                       const std::function<ImagePtr()>& make) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->rect != rect || !it->key.matches(key)) continue;
        Entry found = std::move(*it);
        entries_.erase(it);
        entries_.insert(entries_.begin(), found);
        return found.heights;
    }
    ImagePtr made = make();
    ImagePtr kept = made ? made->memoised(rect) : nullptr;
    if (!kept) return made;
    // Entries whose images are gone can never match again.
    std::erase_if(entries_, [](const Entry& entry) {
        return entry.key.source.expired() || (entry.key.hasMask && entry.key.mask.expired());
    });
    entries_.insert(entries_.begin(), Entry{key, rect, kept});
    if (entries_.size() > capacity) entries_.erase(entries_.begin() + capacity, entries_.end());
    return kept;
}

} // namespace surfkit
