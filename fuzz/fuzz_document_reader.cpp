// Document bytes come from users' files: any bytes must read or fail with a decoding error, never crash, and a
// document that reads must write a text that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "SurfkitCore/PBRConfiguration/Configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        auto configuration = surfkit::Configuration::read(bytes);
        std::string written = configuration.encodedText();
        auto again = surfkit::Configuration::read(written);
        if (again.encodedText() != written) std::abort();
        (void)configuration.currentFilterConfig();
    } catch (const surfkit::DecodingError&) {
    }
    (void)surfkit::Configuration::fromData(bytes);
    return 0;
}
