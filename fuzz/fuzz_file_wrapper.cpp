// Clipboard bytes of a file wrapper come from other processes: any bytes must give a wrapper or a clean error, and
// a wrapper that was read must serialise back to bytes that read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/FileWrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::foundation::FileWrapper;
    try {
        auto wrapper = FileWrapper::fromSerializedRepresentation(std::span<const std::uint8_t>(data, size));
        if (!wrapper) return 0;
        auto again = wrapper->serializedRepresentation();
        if (!FileWrapper::fromSerializedRepresentation(again)) std::abort();
    } catch (const platform::foundation::Error&) {
    }
    return 0;
}
