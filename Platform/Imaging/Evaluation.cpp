#include "Platform/Imaging/Evaluation.h"

#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/IdleMemory.h"
#include "Platform/Imaging/LargePages.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace platform::imaging::detail {

namespace {

// Strips of about this many pixels keep a chain's buffers in the second-level cache.
constexpr std::int64_t stripPixels = 32 * 1024;

// Rows in multiples of four from six rows up, the nearest to stripPixels: the blur's horizontal pass takes grey
// rows four at a time, and a strip of 15 rows would leave one lane of its last four idle.
int rowsPerStrip(const IRect& rect, int requested) {
    if (requested > 0) return requested;
    const int rows = int(std::max<std::int64_t>(1, stripPixels / std::max(1, rect.width())));
    return rows < 6 ? rows : (rows + 2) / 4 * 4;
}

void copyPixels(const Buffer& source, Buffer& target, const IRect& rect) {
    for (int y = rect.y0; y < rect.y1; ++y) {
        const float* s = source.at(rect.x0, y);
        float* t = target.at(rect.x0, y);
        if (source.channels == target.channels) {
            std::memcpy(t, s, sizeof(float) * std::size_t(rect.width()) * std::size_t(source.channels));
        } else if (source.channels == 1) {
            for (int x = 0; x < rect.width(); ++x) {
                t[4 * x] = t[4 * x + 1] = t[4 * x + 2] = s[x];
                t[4 * x + 3] = 1.0f;
            }
        } else {
            for (int x = 0; x < rect.width(); ++x)
                t[x] = lumaR * s[4 * x] + lumaG * s[4 * x + 1] + lumaB * s[4 * x + 2];
        }
    }
}

// Whole-image buffers are large; fresh pages for each render cost more than the work on them (page faults
// serialise the threads), so their blocks are mappings in large pages (LargePages.h), and released blocks wait here
// for the next render. Idle blocks are capped in total.
class BlockPool {
public:
    static constexpr std::size_t minimumFloats = std::size_t(1) << 20;   // 4 MB
    static constexpr std::size_t idleLimitFloats = std::size_t(1) << 27; // 512 MB

    static BlockPool& shared() {
        static BlockPool* pool = new BlockPool;
        return *pool;
    }
    // A block of at least count floats; its size in floats in `capacity`.
    float* acquire(std::size_t count, std::size_t& capacity) {
        {
            std::lock_guard lock(mutex_);
            std::size_t best = blocks_.size();
            for (std::size_t i = 0; i < blocks_.size(); ++i) {
                std::size_t c = blocks_[i].capacity;
                if (c >= count && c <= count + count / 2 && (best == blocks_.size() || c < blocks_[best].capacity))
                    best = i;
            }
            if (best != blocks_.size()) {
                const Block found = blocks_[best];
                idle_ -= found.capacity;
                blocks_.erase(blocks_.begin() + std::ptrdiff_t(best));
                capacity = found.capacity;
                return found.data;
            }
        }
        std::size_t mapped = 0;
        float* data = reinterpret_cast<float*>(mapLargePages(count * sizeof(float), mapped));
        capacity = mapped / sizeof(float);
        return data;
    }
    void release(float* data, std::size_t capacity) {
        std::vector<Block> unmap;
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back({data, capacity});
            idle_ += capacity;
            while (idle_ > idleLimitFloats && !blocks_.empty()) {
                idle_ -= blocks_.front().capacity;
                unmap.push_back(blocks_.front());
                blocks_.erase(blocks_.begin());
            }
        }
        for (const Block& block : unmap)
            unmapLargePages(block.data, block.capacity * sizeof(float));
    }

    void releaseAll() {
        std::vector<Block> unmap;
        {
            std::lock_guard lock(mutex_);
            unmap.swap(blocks_);
            idle_ = 0;
        }
        for (const Block& block : unmap)
            unmapLargePages(block.data, block.capacity * sizeof(float));
    }

private:
    struct Block {
        float* data;
        std::size_t capacity; // floats
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::size_t idle_ = 0;
};

} // namespace

void releaseIdleBufferMemory() {
    BlockPool::shared().releaseAll();
}

Buffer::~Buffer() {
    if (viewed) {
        (void)pixels.release(); // the viewed buffer's
        return;
    }
    // A pooled block is a mapping of the pool's, never deleted here.
    if (pixels && capacity >= BlockPool::minimumFloats) BlockPool::shared().release(pixels.release(), capacity);
}

BufferPtr Buffer::make(const IRect& rect, int channels) {
    auto buffer = std::make_shared<Buffer>();
    buffer->rect = rect;
    buffer->channels = channels;
    std::size_t count =
        std::max<std::size_t>(std::size_t(std::max<std::int64_t>(rect.area(), 0)) * std::size_t(channels), 1);
    if (count >= BlockPool::minimumFloats) {
        buffer->pixels.reset(BlockPool::shared().acquire(count, buffer->capacity));
    } else {
        buffer->pixels.reset(new float[count]);
        buffer->capacity = count;
    }
    return buffer;
}

BufferPtr Buffer::transparent(const IRect& rect) {
    BufferPtr buffer = make(rect, 4);
    std::fill_n(buffer->pixels.get(), std::size_t(std::max<std::int64_t>(rect.area(), 0)) * 4, 0.0f);
    return buffer;
}

BufferPtr Buffer::view(std::shared_ptr<const Buffer> source, const IRect& rect) {
    auto buffer = std::make_shared<Buffer>();
    buffer->rect = rect;
    buffer->channels = source->channels;
    buffer->pixels.reset(const_cast<float*>(source->row(rect.y0)));
    buffer->viewed = std::move(source);
    return buffer;
}

BufferPtr copyRegion(const Buffer& source, const IRect& rect, int channels) {
    BufferPtr out = Buffer::make(rect, channels);
    copyPixels(source, *out, rect);
    return out;
}

BufferPtr ownedBuffer(BufferPtr buffer) {
    if (buffer.use_count() <= 1 && !buffer->viewed) return buffer;
    return copyRegion(*buffer, buffer->rect, buffer->channels);
}

// ---------------------------------------------------------------------------------------------------------------

RenderState::RenderState(const Image* root, const IRect& rect, int stripRows)
    : root_(root), rect_(rect), stripRows_(stripRows) {
    plan();
    prepareAll();
}

void RenderState::plan() {
    // Post-order over the graph (inputs before the images that use them), each image once.
    std::unordered_set<const Image*> seen;
    std::vector<std::pair<const Image*, std::size_t>> stack{{root_, 0}};
    seen.insert(root_);
    while (!stack.empty()) {
        auto& [image, next] = stack.back();
        auto inputs = image->inputs();
        if (next < inputs.size()) {
            const Image* input = inputs[next++];
            if (input && seen.insert(input).second) stack.push_back({input, 0});
        } else {
            postOrder_.push_back(image);
            stack.pop_back();
        }
    }
    // Regions of interest flow from each image to its inputs once all its users have asked.
    roi_[root_] = rect_.intersect(root_->pixelExtent());
    for (auto it = postOrder_.rbegin(); it != postOrder_.rend(); ++it) {
        const Image* image = *it;
        IRect roi = roi_[image];
        if (roi.empty()) continue;
        auto inputs = image->inputs();
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (!inputs[i]) continue;
            IRect needed = image->regionOfInterest(roi, i).intersect(inputs[i]->pixelExtent());
            if (needed.empty()) continue;
            roi_[inputs[i]] = roi_[inputs[i]].unite(needed);
            ++references_[inputs[i]];
        }
    }
}

void RenderState::prepareAll() {
    // Materialised: the inputs of resampling and neighbourhood images, neighbourhood images themselves, and any
    // image that would otherwise be computed in two separate passes (inside one materialisation and another).
    std::unordered_set<const Image*> materialise;
    for (const Image* image : postOrder_) {
        if (regionOfInterest(image).empty()) continue;
        if (image->evaluation() == Image::Evaluation::neighbourhood) materialise.insert(image);
        if (image->evaluation() != Image::Evaluation::streaming)
            for (const Image* input : image->inputs())
                if (input && !regionOfInterest(input).empty()) materialise.insert(input);
    }
    for (bool changed = true; changed;) {
        changed = false;
        std::unordered_map<const Image*, const Image*> pass;
        auto visit = [&](const Image* owner) {
            std::vector<const Image*> stack{owner};
            std::unordered_set<const Image*> seen;
            while (!stack.empty()) {
                const Image* image = stack.back();
                stack.pop_back();
                if (!seen.insert(image).second) continue;
                if (image != owner && materialise.count(image)) continue;
                if (image->evaluation() == Image::Evaluation::neighbourhood) continue;
                auto [it, fresh] = pass.emplace(image, owner);
                if (!fresh && it->second != owner && !materialise.count(image)) {
                    materialise.insert(image);
                    changed = true;
                }
                if (image->evaluation() != Image::Evaluation::streaming) continue;
                for (const Image* input : image->inputs())
                    if (input && !regionOfInterest(input).empty()) stack.push_back(input);
            }
        };
        visit(root_);
        for (const Image* owner : std::vector<const Image*>(materialise.begin(), materialise.end()))
            visit(owner);
    }
    for (const Image* image : postOrder_) {
        if (!materialise.count(image) || image == root_) continue;
        IRect roi = regionOfInterest(image);
        if (image->evaluation() == Image::Evaluation::neighbourhood) {
            if (BufferPtr result = image->prepare(*this, roi)) materialised_[image] = result;
        } else {
            materialised_[image] = this->materialise(image, roi);
        }
    }
    if (root_->evaluation() == Image::Evaluation::neighbourhood && !roi_[root_].empty()) {
        if (BufferPtr result = root_->prepare(*this, roi_[root_])) materialised_[root_] = result;
    }
}

const Buffer* RenderState::materialised(const Image* image) const {
    auto it = materialised_.find(image);
    return it == materialised_.end() ? nullptr : it->second.get();
}

std::shared_ptr<const Buffer> RenderState::materialisedBuffer(const Image* image) const {
    auto it = materialised_.find(image);
    return it == materialised_.end() ? nullptr : it->second;
}

IRect RenderState::regionOfInterest(const Image* image) const {
    auto it = roi_.find(image);
    return it == roi_.end() ? IRect{} : it->second;
}

int RenderState::referenceCount(const Image* image) const {
    auto it = references_.find(image);
    return it == references_.end() ? 0 : it->second;
}

BufferPtr RenderState::materialise(const Image* image, const IRect& rect) {
    BufferPtr out = Buffer::make(rect, image->channels());
    int rows = rowsPerStrip(rect, 0);
    std::size_t strips = std::size_t((rect.height() + rows - 1) / rows);
    foundation::parallelFor(strips, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t s = begin; s < end; ++s) {
            IRect strip{rect.x0, rect.y0 + int(s) * rows, rect.x1, std::min(rect.y1, rect.y0 + int(s + 1) * rows)};
            EvalScope scope(*this);
            BufferPtr part = scope.evaluate(image, strip);
            copyPixels(*part, *out, strip);
        }
    });
    return out;
}

BufferPtr RenderState::renderWhole() {
    const IRect rect = regionOfInterest(root_);
    if (rect.empty()) return Buffer::make(IRect{}, root_->channels());
    auto it = materialised_.find(root_);
    if (it != materialised_.end() && it->second->rect == rect && it->second->channels == root_->channels())
        return it->second;
    return materialise(root_, rect);
}

void RenderState::runStrips(const std::function<void(const Buffer&)>& sink,
                            const std::function<bool(EvalScope&, const IRect&)>& direct) {
    int rows = rowsPerStrip(rect_, stripRows_);
    std::size_t strips = std::size_t((rect_.height() + rows - 1) / rows);
    foundation::parallelFor(strips, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t s = begin; s < end; ++s) {
            IRect strip{rect_.x0, rect_.y0 + int(s) * rows, rect_.x1, std::min(rect_.y1, rect_.y0 + int(s + 1) * rows)};
            EvalScope scope(*this);
            if (direct && direct(scope, strip)) continue;
            sink(*scope.evaluate(root_, strip));
        }
    });
}

// ---------------------------------------------------------------------------------------------------------------

BufferPtr EvalScope::evaluate(const Image* image, const IRect& rect) {
    if (rect.empty()) return Buffer::make(IRect{}, image->channels());
    IRect inside = rect.intersect(image->pixelExtent());
    if (inside.empty()) return Buffer::transparent(rect);

    BufferPtr result;
    if (const Buffer* done = state_.materialised(image); done && done->rect.contains(inside)) {
        auto it = shared_.find(image);
        if (it != shared_.end() && it->second->rect == inside) {
            result = it->second;
        } else if (done->channels == image->channels() && done->rect.x0 == inside.x0 && done->rect.x1 == inside.x1) {
            // Whole rows: a view, no copy, kept for the strip like a shared result, so that its users see it
            // held elsewhere too.
            result = Buffer::view(state_.materialisedBuffer(image), inside);
            shared_[image] = result;
        } else {
            result = copyRegion(*done, inside, image->channels());
        }
    } else {
        bool shared = state_.referenceCount(image) > 1;
        if (shared) {
            auto it = shared_.find(image);
            if (it != shared_.end() && it->second->rect.contains(inside)) {
                result = it->second->rect == inside ? it->second : copyRegion(*it->second, inside, image->channels());
            }
        }
        if (!result) {
            result = image->evaluateInside(*this, inside);
            if (result->channels != image->channels()) result = copyRegion(*result, inside, image->channels());
            if (shared) shared_[image] = result;
        }
    }
    if (inside == rect) return result;
    BufferPtr out = Buffer::transparent(rect);
    copyPixels(*result, *out, inside);
    return out;
}

} // namespace platform::imaging::detail

namespace platform::imaging {

void releaseIdleMemory() {
    detail::releaseIdleBitmapMemory();
    detail::releaseIdleBufferMemory();
}

void releaseIdleRenderBuffers() {
    detail::releaseIdleBufferMemory();
}

} // namespace platform::imaging
