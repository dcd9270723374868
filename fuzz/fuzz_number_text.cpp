// Number texts come from documents: any bytes must parse or fail cleanly, and written values must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Foundation/NumberText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto value = platform::foundation::parseFloat(text); value && *value == *value) {
        if (platform::foundation::parseFloat(platform::foundation::textFromFloat(*value)) != *value) std::abort();
    }
    (void)platform::foundation::parseDouble(text);
    (void)platform::foundation::parseInteger(text);
    return 0;
}
