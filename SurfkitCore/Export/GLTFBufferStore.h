// One glTF buffer while an asset is built: the bytes appended so far (padding included), the buffer views whose
// chunks lie in it, and the uri its encoding writes. Each chunk's end is padded with zeros to a multiple of the
// stride it was appended with, so the next chunk starts aligned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/Export/GLTFAsset.h"
#include "SurfkitCore/Export/GLTFJSONValue.h"

namespace surfkit {

class GLTFBufferStore {
public:
    // The uri that stands for the store's own bytes as a Base64 data URI.
    static constexpr const char* dataURIMarker = "data:application";
    static constexpr const char* dataURIPrefix = "data:application/octet-stream;base64,";

    explicit GLTFBufferStore(std::string identifier) : identifier_(std::move(identifier)) {}

    const std::string& identifier() const { return identifier_; }
    const std::vector<std::uint8_t>& data() const { return data_; }
    const std::vector<GLTFBufferViewPtr>& bufferViews() const { return bufferViews_; }
    const std::optional<std::string>& uri() const { return uri_; }
    void setURI(std::optional<std::string> uri) { uri_ = std::move(uri); }
    std::int64_t byteOffset() const { return byteOffset_; }
    std::int64_t byteStride() const { return byteStride_; }

    // The padding that brings offset to the next multiple of byteStride; 0 for a stride of 0 or less.
    static std::int64_t bytesToFill(std::int64_t offset, std::int64_t byteStride);
    // Where the next buffer view starts: byteOffset (already padded by the last append).
    std::int64_t byteOffsetFor(std::int64_t byteStride) const;
    // Room for that many more bytes, so that appending them moves none of the bytes held.
    void reserve(std::size_t bytes) { data_.reserve(data_.size() + bytes); }
    // Appends the chunk for the view, then pads its end to a multiple of byteStride.
    void appendChunk(const std::vector<std::uint8_t>& chunk, std::int64_t byteStride, const GLTFBufferViewPtr& view);
    // "<identifier> length: <bytes> byteOffset: <offset>".
    std::string description() const;
    // {"byteLength": bytes, "uri": ...}: no uri when none is set, the Base64 data URI for the marker, else the uri.
    GLTFJSONValue encode() const;

private:
    std::string identifier_;
    std::vector<std::uint8_t> data_;
    std::vector<GLTFBufferViewPtr> bufferViews_;
    std::optional<std::string> uri_;
    std::int64_t byteOffset_ = 0;
    std::int64_t byteStride_ = 0;
};

} // namespace surfkit
