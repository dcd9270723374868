// USD files come from users and other programs: any bytes (".usda" text, a ".usdc" crate or a ".usdz" package, told
// apart by their first bytes) must read or fail with a SceneFileError, never crash or allocate without bound, and a
// scene that reads must archive and read back to the same archive.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/USD/USDReader.h"
#include "fuzz/SceneFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto scene = platform::scene::USDReader::readData(std::span<const std::uint8_t>(data, size), {});
        fuzzing::archiveRoundTrip(*scene);
    } catch (const platform::scene::SceneFileError&) {
    }
    return 0;
}
