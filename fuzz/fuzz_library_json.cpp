// The settings file and library trees come from users' folders: any bytes must read or fail with a decoding error,
// never crash, and what reads must write JSON that reads back. Reading migrates legacy slider scales (a "Blur" of 66
// reads as 6.6, which reads back as 0.66), so the value must settle after a few write-read cycles, not after one.
// The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "SurfkitCore/PBRFilter/Settings.h"
#include "SurfkitCore/PBRLibrary/MaterialLibraryTree.h"

namespace {

template <typename Value> void checkSettles(Value value) {
    for (int cycle = 0; cycle < 64; ++cycle) {
        Value again = Value::fromJsonData(value.toJson().dump());
        if (again == value) return;
        value = std::move(again);
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (data[0] % 2 == 0) {
            auto settings = surfkit::Settings::fromJsonData(bytes);
            checkSettles(settings);
            if (settings.libraryTree) (void)settings.libraryTree->description();
        } else {
            auto tree = surfkit::MaterialLibraryTree::fromJsonData(bytes);
            checkSettles(tree);
            (void)tree.description();
        }
    } catch (const surfkit::DecodingError&) {
    }
    return 0;
}
