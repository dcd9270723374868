// Document bytes come from users' files: any bytes must read or fail with a decoding error, never crash, and a
// document that reads must write a text that reads back. Reading migrates legacy value scales (a displacement
// contrast of 52 reads as 2.08, which reads back as 0.0832), so the text must settle after a few write-read cycles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "SurfkitCore/PBRConfiguration/Configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        auto configuration = surfkit::Configuration::read(bytes);
        std::string written = configuration.encodedText();
        for (int cycle = 0;; ++cycle) {
            std::string again = surfkit::Configuration::read(written).encodedText();
            if (again == written) break;
            if (cycle == 64) std::abort();
            written = std::move(again);
        }
        (void)configuration.currentFilterConfig();
    } catch (const surfkit::DecodingError&) {
    }
    (void)surfkit::Configuration::fromData(bytes);
    return 0;
}
