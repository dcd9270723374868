// Images that cache keys name: held weakly, so that a key keeps nothing alive, and matched by identity.
#pragma once

#include <memory>

#include "Platform/Imaging/Image.h"

namespace surfkit {

using WeakImage = std::weak_ptr<const platform::imaging::Image>;

// The same image, and still alive: an image that is gone matches nothing, not even itself.
inline bool sameLiveImage(const WeakImage& a, const WeakImage& b) {
    const auto left = a.lock(), right = b.lock();
    return left && left == right;
}

// An image a key may leave out (`used` false): two keys match when both leave it out or both name the same live one.
inline bool sameOptionalImage(bool usedA, const WeakImage& a, bool usedB, const WeakImage& b) {
    return usedA == usedB && (!usedA || sameLiveImage(a, b));
}

} // namespace surfkit
