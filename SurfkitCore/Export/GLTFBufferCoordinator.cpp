#include "SurfkitCore/Export/GLTFBufferCoordinator.h"

#include <algorithm>

namespace surfkit {

GLTFBufferCoordinator::GLTFBufferCoordinator() {
    bufferStores_.push_back(std::make_shared<GLTFBufferStore>(storeIdentifier));
}

void GLTFBufferCoordinator::setCurrentIndex(std::int64_t index) {
    if (index >= 0 && index < static_cast<std::int64_t>(bufferStores_.size())) currentIndex_ = index;
}

GLTFBufferStore& GLTFBufferCoordinator::currentStore() {
    if (bufferStores_.empty()) bufferStores_.push_back(std::make_shared<GLTFBufferStore>(storeIdentifier));
    return *bufferStores_[static_cast<std::size_t>(currentIndex_)];
}

std::optional<std::int64_t> GLTFBufferCoordinator::index(const GLTFBufferViewPtr& view) const {
    for (std::size_t i = 0; i < bufferStores_.size(); ++i) {
        const auto& views = bufferStores_[i]->bufferViews();
        if (std::find(views.begin(), views.end(), view) != views.end()) return static_cast<std::int64_t>(i);
    }
    return std::nullopt;
}

void GLTFBufferCoordinator::appendChunk(const std::vector<std::uint8_t>& chunk, std::int64_t byteStride,
                                        const GLTFBufferViewPtr& view) {
    currentStore().appendChunk(chunk, byteStride, view);
}

void GLTFBufferCoordinator::appendStore(const std::string& identifier) {
    bufferStores_.push_back(std::make_shared<GLTFBufferStore>(identifier));
    setCurrentIndex(currentIndex_ + 1);
}

void GLTFBufferCoordinator::clear() {
    bufferStores_.clear();
    currentIndex_ = 0;
}

} // namespace surfkit
