// The glTF buffers of one export: a list of stores with one current store that the builder appends every chunk
// to, and the lookup of the store a buffer view lies in. Each export makes its own coordinator and hands it to the
// builder and the encoding, so exports running at once never share a buffer. Not locked: one export uses it on
// its own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/Export/GLTFBufferStore.h"

namespace surfkit {

class GLTFBufferCoordinator {
public:
    // The identifier of the stores the coordinator makes itself.
    static constexpr const char* storeIdentifier = "org.lumatex.gltf.buffer";

    // Starts with one empty store, the current one.
    GLTFBufferCoordinator();

    std::vector<std::shared_ptr<GLTFBufferStore>>& bufferStores() { return bufferStores_; }
    const std::vector<std::shared_ptr<GLTFBufferStore>>& bufferStores() const { return bufferStores_; }
    std::int64_t currentIndex() const { return currentIndex_; }
    // A value outside the store list is ignored.
    void setCurrentIndex(std::int64_t index);
    // The store at the current index; after clear(), a new empty store is made first.
    GLTFBufferStore& currentStore();
    // The position of the first store holding that very view (identity); none when no store holds it.
    std::optional<std::int64_t> index(const GLTFBufferViewPtr& view) const;
    void appendChunk(const std::vector<std::uint8_t>& chunk, std::int64_t byteStride, const GLTFBufferViewPtr& view);
    void appendStore(const std::string& identifier);
    void clear();

private:
    std::vector<std::shared_ptr<GLTFBufferStore>> bufferStores_;
    std::int64_t currentIndex_ = 0;
};

} // namespace surfkit
