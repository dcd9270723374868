#include "Platform/IPC/Frame.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "Platform/IPC/ConnectionError.h"

namespace platform::ipc {

namespace {

using Json = nlohmann::json;

// Two levels per nested value (the kind's object and its content), and the message's own.
constexpr int kMaximumJSONDepth = 2 * kMaximumValueDepth + 4;

[[noreturn]] void malformed(const std::string& what) {
    throw ConnectionError(ConnectionError::Code::malformedMessage, what);
}

std::int64_t replyNumber(const Json& json) {
    if (!json.is_number_integer() ||
        (json.is_number_unsigned() &&
         json.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
        malformed("a reply number that is no 64-bit integer");
    return json.get<std::int64_t>();
}

} // namespace

std::vector<std::uint8_t> encodeFrame(const Message& message) {
    Json json = Json::object();
    if (message.kind == Message::Kind::call) {
        json["call"] = message.method;
        if (message.replyID) json["reply"] = *message.replyID;
    } else {
        if (!message.replyID) throw std::invalid_argument("a reply without the number of its call");
        json["reply"] = *message.replyID;
    }
    Json arguments = Json::array();
    for (const Value& argument : message.arguments)
        arguments.push_back(argument.toJSON());
    json["arguments"] = std::move(arguments);
    const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::strict);
    if (text.size() > kMaximumFrameSize) throw std::invalid_argument("a message longer than a frame may be");
    std::vector<std::uint8_t> frame(4 + text.size());
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
        frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    std::copy(text.begin(), text.end(), frame.begin() + 4);
    return frame;
}

Message decodeMessage(std::span<const std::uint8_t> bytes) {
    // Nesting is refused while parsing, so that no value deeper than the limit is ever built.
    Json json;
    try {
        json = Json::parse(bytes.begin(), bytes.end(), [](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaximumJSONDepth) malformed("a message nested too deeply");
            return true;
        });
    } catch (const Json::exception& error) {
        malformed(std::string("a frame that is not JSON: ") + error.what());
    }
    if (!json.is_object()) malformed("a frame that is no object");
    Message message;
    const auto call = json.find("call");
    const auto reply = json.find("reply");
    const auto arguments = json.find("arguments");
    if (arguments == json.end() || !arguments->is_array()) malformed("a message without its argument list");
    if (call != json.end()) {
        if (!call->is_string() || call->get_ref<const std::string&>().empty()) malformed("a call without a method");
        message.kind = Message::Kind::call;
        message.method = call->get<std::string>();
    } else if (reply != json.end()) {
        message.kind = Message::Kind::reply;
    } else {
        malformed("a message that is neither a call nor a reply");
    }
    if (reply != json.end()) message.replyID = replyNumber(*reply);
    if (json.size() != std::size_t(1) + (call != json.end()) + (reply != json.end()))
        malformed("a message with unknown keys");
    for (const Json& argument : *arguments)
        message.arguments.push_back(Value::fromJSON(argument, kMaximumValueDepth));
    return message;
}

void FrameReader::append(std::span<const std::uint8_t> bytes) {
    if (position_ > 0 && position_ == buffer_.size()) {
        buffer_.clear();
        position_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Message> FrameReader::next() {
    const std::size_t available = buffer_.size() - position_;
    if (available < 4) return std::nullopt;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= std::uint32_t(buffer_[position_ + static_cast<std::size_t>(i)]) << (8 * i);
    if (length > kMaximumFrameSize)
        malformed("a frame of " + std::to_string(length) + " bytes, over the limit of " +
                  std::to_string(kMaximumFrameSize));
    if (available < 4 + std::size_t(length)) return std::nullopt;
    const std::span<const std::uint8_t> json(buffer_.data() + position_ + 4, length);
    position_ += 4 + std::size_t(length);
    Message message = decodeMessage(json);
    // Keep the buffer from growing with the stream: drop what was read once it is most of it.
    if (position_ > 65536 && position_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position_));
        position_ = 0;
    }
    return message;
}

} // namespace platform::ipc
