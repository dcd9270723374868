#include "SurfkitCore/Export/GLTFBufferStore.h"

#include "Platform/Foundation/Base64.h"

namespace surfkit {

std::int64_t GLTFBufferStore::bytesToFill(std::int64_t offset, std::int64_t byteStride) {
    if (byteStride <= 0 || offset % byteStride == 0) return 0;
    return byteStride - offset % byteStride;
}

std::int64_t GLTFBufferStore::byteOffsetFor(std::int64_t) const {
    return byteOffset_ + bytesToFill(byteOffset_, byteStride_);
}

void GLTFBufferStore::appendChunk(const std::vector<std::uint8_t>& chunk, std::int64_t byteStride,
                                  const GLTFBufferViewPtr& view) {
    byteStride_ = byteStride;
    bufferViews_.push_back(view);
    data_.insert(data_.end(), chunk.begin(), chunk.end());
    const std::int64_t end = byteOffset_ + static_cast<std::int64_t>(chunk.size());
    const std::int64_t padding = bytesToFill(end, byteStride);
    data_.insert(data_.end(), static_cast<std::size_t>(padding), 0);
    byteOffset_ = end + padding;
}

std::string GLTFBufferStore::description() const {
    return identifier_ + " length: " + std::to_string(data_.size()) + " byteOffset: " + std::to_string(byteOffset_);
}

GLTFJSONValue GLTFBufferStore::encode() const {
    GLTFJSONValue json = GLTFJSONValue::object();
    json["byteLength"] = static_cast<std::int64_t>(data_.size());
    if (uri_) {
        if (*uri_ == dataURIMarker)
            json["uri"] = std::string(dataURIPrefix) + platform::foundation::base64Encoded(data_);
        else
            json["uri"] = *uri_;
    }
    return json;
}

} // namespace surfkit
