// The settings file and library trees come from users' folders: any bytes must read or fail with a decoding error,
// never crash, and what reads must write JSON that reads back to an equal value. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "SurfkitCore/PBRConfiguration/MaterialLibraryTree.h"
#include "SurfkitCore/PBRConfiguration/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (data[0] % 2 == 0) {
            auto settings = surfkit::Settings::fromJsonData(bytes);
            std::string written = settings.toJson().dump();
            if (!(surfkit::Settings::fromJsonData(written) == settings)) std::abort();
            if (settings.libraryTree) (void)settings.libraryTree->description();
        } else {
            auto tree = surfkit::MaterialLibraryTree::fromJsonData(bytes);
            std::string written = tree.toJson().dump();
            if (!(surfkit::MaterialLibraryTree::fromJsonData(written) == tree)) std::abort();
            (void)tree.description();
        }
    } catch (const surfkit::DecodingError&) {
    }
    return 0;
}
