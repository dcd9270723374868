// lumatex-scene-import EXTENSION FILE [ASSET_FOLDER...]: reads the scene file whose bytes come on standard input
// through Assimp, in a process of its own, and writes the scene as a scene archive to standard output (status 0), or
// a reader's error as its code and reason (status 2). Started by the Assimp reader; not a program for people.
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "Platform/Scene/Files/AssimpReader.h"
#include "Platform/Scene/Files/ImporterProcess.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneFileError.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define LUMATEX_LEAK_CHECKS 1
#endif
#endif

namespace {

bool writeAll(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace platform::scene;
#ifdef LUMATEX_LEAK_CHECKS
    // A one-shot process: what Assimp leaks on a bad file goes with it, and must not turn a clean answer into a
    // sanitizer's exit status. Our own code's leaks are found where the tests and fuzzers run it in-process.
    __lsan_disable();
#endif
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s EXTENSION FILE [ASSET_FOLDER...]\n", detail::kImporterProgram);
        return 64;
    }
    std::vector<std::uint8_t> bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
        if (n < 0) return 65;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    SceneLoadingOptions options;
    for (int i = 3; i < argc; ++i)
        options.assetDirectories.emplace_back(argv[i]);
    try {
        const ScenePtr scene = AssimpReader::readDataInProcess(bytes, argv[1], argv[2], options);
        return writeAll(SceneArchive::encode(*scene)) ? 0 : 65;
    } catch (const SceneFileError& e) {
        writeAll(std::to_string(static_cast<int>(e.codeValue())) + "\n" + e.failureReason());
        return detail::kImporterRefused;
    } catch (const std::exception& e) {
        writeAll(std::to_string(static_cast<int>(SceneFileError::Code::malformed)) + "\n" + e.what());
        return detail::kImporterRefused;
    }
}
