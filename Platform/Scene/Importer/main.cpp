// lumatex-scene-import EXTENSION FILE [ASSET_FOLDER...]: reads the scene file whose bytes come on standard input
// through Assimp, in a process of its own, and writes the scene as a scene archive to standard output (status 0), or
// a reader's error as its code and reason (status 2). Started by the Assimp reader; not a program for people.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "Platform/Foundation/FileDescriptor.h"
#include "Platform/Foundation/FileError.h"
#include "Platform/Scene/Files/ImporterProcess.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Importer/AssimpSceneReader.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define LUMATEX_LEAK_CHECKS 1
#endif
#endif

namespace {

// Writes the answer to standard output (left open for the process's end); false when the reader stopped listening.
bool answer(const std::string& text) {
    platform::foundation::FileDescriptor output(STDOUT_FILENO, "standard output");
    bool written = true;
    try {
        output.writeAll(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const platform::foundation::FileError&) {
        written = false;
    }
    output.release();
    return written;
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
    try {
        platform::foundation::FileDescriptor input(STDIN_FILENO, "standard input");
        bytes = input.readAll();
        input.release();
    } catch (const platform::foundation::FileError&) {
        return 65;
    }
    SceneLoadingOptions options;
    for (int i = 3; i < argc; ++i)
        options.assetDirectories.emplace_back(argv[i]);
    std::string reply;
    int status = 0;
    try {
        reply = SceneArchive::encode(*AssimpSceneReader::read(bytes, argv[1], argv[2], options));
    } catch (const SceneFileError& e) {
        reply = std::to_string(static_cast<int>(e.codeValue())) + "\n" + e.failureReason();
        status = detail::kImporterRefused;
    } catch (const std::exception& e) {
        reply = std::to_string(static_cast<int>(SceneFileError::Code::malformed)) + "\n" + e.what();
        status = detail::kImporterRefused;
    }
    return answer(reply) ? status : 65;
}
