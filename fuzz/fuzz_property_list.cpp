// Property lists come from packages: any bytes must read or fail cleanly, and what reads must write as a list that
// reads again (or be refused as text XML cannot hold).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "Platform/Foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto list = platform::foundation::PropertyList::fromXML(text);
    if (!list) return 0;
    try {
        if (!platform::foundation::PropertyList::fromXML(list->xmlText())) std::abort();
    } catch (const std::invalid_argument&) {
        // A text holding what XML cannot hold, read from a character reference.
    }
    return 0;
}
