// Scene archives come from users' files: any bytes must read or fail with a SceneFileError, never crash, and an
// archive that reads must write back to a text that reads to the same scene.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "fuzz/SceneFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto scene = platform::scene::SceneArchive::decode(std::span<const std::uint8_t>(data, size));
        fuzzing::archiveRoundTrip(*scene);
    } catch (const platform::scene::SceneFileError&) {
    }
    return 0;
}
