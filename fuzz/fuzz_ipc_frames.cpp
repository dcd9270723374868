// Frames come from another process: any bytes must read as whole messages or end the stream with a ConnectionError,
// and every message that reads is checked against both export interfaces without anything else escaping. What
// passes a check must survive the round trip through its own frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "Platform/IPC/ConnectionError.h"
#include "Platform/IPC/Frame.h"
#include "SurfkitCore/Export/ExportServiceInterfaces.h"

namespace {

void checkAgainst(const platform::ipc::Interface& interface, const platform::ipc::Message& message, std::size_t size) {
    try {
        if (message.kind == platform::ipc::Message::Kind::call) {
            interface.checkCall(message);
            // Encoding may lengthen a message (numbers written in full): only those far from the limit go round.
            if (size < platform::ipc::kMaximumFrameSize / 8) {
                const std::vector<std::uint8_t> frame = platform::ipc::encodeFrame(message);
                if (platform::ipc::decodeMessage(std::span(frame).subspan(4)) != message) std::abort();
            }
        } else {
            for (const auto& method : interface.methods())
                if (method.reply) platform::ipc::Interface::checkReply(method, message);
        }
    } catch (const platform::ipc::ConnectionError&) {
        // Refused: the connection would end here.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto service = surfkit::ExportServiceInterfaces::lumatexExportProtocol();
    const auto client = surfkit::ExportServiceInterfaces::exportDelegate();
    platform::ipc::FrameReader reader;
    // Fed in two pieces, as a stream may cut it anywhere.
    const std::size_t cut = size / 2;
    try {
        reader.append(std::span<const std::uint8_t>(data, cut));
        while (auto message = reader.next()) {
            checkAgainst(*service, *message, size);
            checkAgainst(*client, *message, size);
        }
        reader.append(std::span<const std::uint8_t>(data + cut, size - cut));
        while (auto message = reader.next()) {
            checkAgainst(*service, *message, size);
            checkAgainst(*client, *message, size);
        }
    } catch (const platform::ipc::ConnectionError&) {
        // A malformed frame ends the stream.
    }
    return 0;
}
