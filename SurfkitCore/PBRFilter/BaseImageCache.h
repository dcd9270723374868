// The grey base of a map chain kept across slider moves: the part of the chain that no slider of the map changes
// (the working image's grey, the painted mask and the depth map blended in, and the soft light that evens its
// tones), computed once and read by every later render while only the sliders change. It is kept only once the map
// is built again from the same base with other slider values, so that a render of every map once, or again with the
// same recipe, holds no more memory than without it; a change of the base drops it.
//
// Thread-safety: safe to use from several threads at once (render operations build their chains on workers).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"
#include "SurfkitCore/PBRFilter/ImageIdentity.h"

namespace surfkit {

class BaseImageCache {
public:
    using ImagePtr = platform::imaging::ImagePtr;

    // What the base is made from: the working image, the painted mask and the depth map (none when not in use),
    // held weakly and matched by identity; the crop the depth map is corrected by and the method.
    struct Key {
        WeakImage source;
        WeakImage mask;
        bool hasMask = false;
        WeakImage depth;
        bool hasDepth = false;
        std::optional<Crop> crop;
        std::int64_t method = 0;
        bool matches(const Key& other) const;
    };

    // The base for the key: made by `make` while the key is new or the sliders (`sliders`: the values of every
    // step after the base) are the ones of the last build; once a build comes with the same key and other slider
    // values, made once more and kept over its extent (computed by the first render that needs it), and that image
    // again for every build while the key matches and its images live. Null when make gives null.
    ImagePtr base(const Key& key, const std::vector<float>& sliders, const std::function<ImagePtr()>& make);
    // Drops the kept base and what the last build was.
    void clear();
    bool holdsBase() const;

private:
    mutable std::mutex mutex_;
    std::optional<Key> key_;
    std::vector<float> sliders_;
    ImagePtr kept_;
};

} // namespace surfkit
