// OBJ files come from users and go through Assimp: any bytes must read or fail with a SceneFileError, never crash.
// No other file is opened (the material library a fuzzed file names is refused).
#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/Scene/Files/AssimpReader.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "fuzz/SceneFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto scene =
            platform::scene::AssimpReader::readData(std::span<const std::uint8_t>(data, size), "obj", {});
        fuzzing::archiveRoundTrip(*scene);
    } catch (const platform::scene::SceneFileError&) {
    }
    return 0;
}
