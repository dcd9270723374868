// What every scene reader's fuzz target checks besides "no crash": a scene that reads can be archived, and its
// archive reads back to a scene that archives to the same text.
#pragma once

#include <cstdlib>
#include <string>

#include "Platform/Scene/Files/SceneArchive.h"

namespace fuzzing {

inline void archiveRoundTrip(const platform::scene::Scene& scene) {
    using platform::scene::SceneArchive;
    const std::string text = SceneArchive::encode(scene);
    const auto* first = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto back = SceneArchive::decode(std::span<const std::uint8_t>(first, text.size()));
    if (SceneArchive::encode(*back) != text) std::abort();
}

} // namespace fuzzing
