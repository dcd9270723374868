#include "SurfkitCore/PBRFilter/BaseImageCache.h"

namespace surfkit {

bool BaseImageCache::Key::matches(const Key& other) const {
    if (!sameLiveImage(source, other.source) || !sameOptionalImage(hasMask, mask, other.hasMask, other.mask))
        return false;
    if (!sameOptionalImage(hasDepth, depth, other.hasDepth, other.depth)) return false;
    return crop == other.crop && method == other.method;
}

BaseImageCache::ImagePtr BaseImageCache::base(const Key& key, const std::vector<float>& sliders,
                                              const std::function<ImagePtr()>& make) {
    std::lock_guard lock(mutex_);
    if (!key_ || !key_->matches(key)) {
        key_ = key;
        sliders_ = sliders;
        kept_ = nullptr;
        return make();
    }
    if (kept_) return kept_;
    if (sliders == sliders_) return make();
    sliders_ = sliders;
    ImagePtr made = make();
    kept_ = made ? made->memoised(made->extent()) : nullptr;
    return kept_ ? kept_ : made;
}

void BaseImageCache::clear() {
    std::lock_guard lock(mutex_);
    key_.reset();
    sliders_.clear();
    kept_ = nullptr;
}

bool BaseImageCache::holdsBase() const {
    std::lock_guard lock(mutex_);
    return kept_ != nullptr;
}

} // namespace surfkit
