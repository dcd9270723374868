// The grey heights the normal maps derive from the working image, kept per source and per the settings they depend
// on, so that the normal and coat normal maps of one filter set compute them once between changes of the source.
//
// Thread-safety: safe to use from several threads at once (render operations build their chains on workers).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"
#include "SurfkitCore/PBRFilter/ImageIdentity.h"

namespace surfkit {

class NormalHeightCache {
public:
    using ImagePtr = platform::imaging::ImagePtr;

    // What the heights are made from: the filter's working image and the painted mask blended into its grey base
    // (none when no mask is in use), held weakly and matched by identity; the curve's points, the inversion of
    // the alternate chain and the blur.
    struct Key {
        WeakImage source;
        WeakImage mask;
        bool hasMask = false;
        bool inverted = false;
        std::vector<platform::imaging::Point> curve;
        float blur = 0;
        bool matches(const Key& other) const;
    };

    // Heights made by `make` for the key, kept over `rect` (made once, on first render, whatever asks first); the
    // same image again while the key matches and its images live. Null when make gives null.
    ImagePtr heights(const Key& key, const platform::imaging::Rect& rect, const std::function<ImagePtr()>& make);

private:
    struct Entry {
        Key key;
        platform::imaging::Rect rect;
        ImagePtr heights;
    };
    // One entry for each of the two normal maps when their settings differ; the most recent first.
    static constexpr std::size_t capacity = 2;

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

using NormalHeightCachePtr = std::shared_ptr<NormalHeightCache>;

} // namespace surfkit
