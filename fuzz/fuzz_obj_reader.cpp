// OBJ files come from users and go through Assimp: any bytes must read or fail with a SceneFileError, never crash.
// No other file is opened (the material library a fuzzed file names is refused). Assimp 5.2 itself crashes on some
// malformed files, which the reader survives by running Assimp in a helper process; to fuzz our own code in this
// process, each input is first given to Assimp alone in a child process, and one that crashes it there is set aside
// (counted on stderr at exit) rather than reported.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <span>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Importer/AssimpImport.h"
#include "Platform/Scene/Importer/AssimpSceneReader.h"
#include "fuzz/SceneFuzzing.h"

namespace {

struct SetAside {
    long count = 0;
    ~SetAside() {
        if (count) std::fprintf(stderr, "fuzz_obj_reader: %ld inputs crashed Assimp alone and were set aside\n", count);
    }
} setAside;

bool assimpAloneSurvives(std::span<const std::uint8_t> bytes) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Quietly: what Assimp's crash prints is not news, and it must not reach the fuzzer's crash report (the
        // child inherits its death callback and signal handlers). A file that makes Assimp loop is set aside too.
        if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDERR_FILENO);
        __sanitizer_set_death_callback(nullptr);
        for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            std::signal(signal, SIG_DFL);
        ::alarm(20);
        try {
            Assimp::Importer importer;
            (void)platform::scene::detail::importWithAssimp(importer, bytes, "obj", {});
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) < 0) return true;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (!assimpAloneSurvives(bytes)) {
        ++setAside.count;
        return 0;
    }
    try {
        const auto scene = platform::scene::AssimpSceneReader::read(bytes, "obj", {});
        fuzzing::archiveRoundTrip(*scene);
    } catch (const platform::scene::SceneFileError&) {
    }
    return 0;
}
