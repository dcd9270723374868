// The frames of a connection: a 4-byte little-endian length, then that many bytes of UTF-8 JSON holding one message:
// {"call": METHOD, "arguments": [VALUE...]} with "reply": N when the caller waits for reply N, or
// {"reply": N, "arguments": [VALUE...]}. FrameReader takes the bytes of a stream as they come and gives the messages
// whole; any frame longer than the limit, not JSON, or not exactly such an object ends the stream with an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Platform/IPC/Message.h"

namespace platform::ipc {

// No message of ours comes near it; a longer frame is refused before any of it is kept.
inline constexpr std::size_t kMaximumFrameSize = 1 << 20;
// How deeply values may nest inside a message.
inline constexpr int kMaximumValueDepth = 16;

// The message as a frame. Throws std::invalid_argument for a message that has no frame: one over the limit, a reply
// without its number, a value that has no wire form.
std::vector<std::uint8_t> encodeFrame(const Message& message);

class FrameReader {
public:
    // Keeps the bytes for next().
    void append(std::span<const std::uint8_t> bytes);
    // The next whole message, none until its frame is complete. Throws ConnectionError (malformedMessage) for a
    // frame that breaks the rules; the reader is of no further use then.
    std::optional<Message> next();
    // Bytes kept that belong to no whole frame yet: a stream that ends here ended inside a frame.
    std::size_t pendingBytes() const { return buffer_.size() - position_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t position_ = 0;
};

// The message of one frame's JSON bytes (without the length). Throws ConnectionError (malformedMessage).
Message decodeMessage(std::span<const std::uint8_t> json);

} // namespace platform::ipc
