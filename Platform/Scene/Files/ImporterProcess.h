// Internal to the Assimp reader (namespace detail): scene files that go through Assimp are read in a process of
// their own, the helper program "lumatex-scene-import" (libexec/lumatex), because Assimp can crash on malformed
// files and a user's broken file must not take the program with it. The helper gets the file's bytes on its standard
// input and its extension, path and asset folders as arguments; it answers with the scene as a scene archive on its
// standard output (exit status 0), or with a reader's error (exit status kImporterRefused: the error's code on the
// first line, its reason after it). Any other end, a crash included, is an error about the file.
#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "Platform/Scene/Files/SceneLoadingOptions.h"
#include "Platform/Scene/Scene.h"

namespace platform::scene::detail {

inline constexpr const char* kImporterProgram = "lumatex-scene-import";
inline constexpr int kImporterRefused = 2;
// Longer than any file takes that Assimp can read at all.
inline constexpr std::chrono::seconds kImporterTimeLimit{300};

// Runs the helper on the bytes. Throws SceneFileError: the helper's own error, unreadable when the helper is missing
// or cannot be started, malformed when it crashed or ran out of time on the file.
ScenePtr importInHelper(std::span<const std::uint8_t> bytes, const std::string& extension,
                        const std::filesystem::path& file, const SceneLoadingOptions& options);

} // namespace platform::scene::detail
