// GLB containers come from users' files: any bytes must read or fail with a SceneFileError, never crash and never
// allocate beyond what the bytes back (chunk lengths, accessors, images addressed by range into the container).
#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/Scene/Files/GLTFReader.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "fuzz/SceneFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto scene = platform::scene::GLTFReader::readData(std::span<const std::uint8_t>(data, size), true,
                                                                 "/nonexistent-lumatex-fuzz/scene.glb");
        fuzzing::archiveRoundTrip(*scene);
    } catch (const platform::scene::SceneFileError&) {
    }
    return 0;
}
