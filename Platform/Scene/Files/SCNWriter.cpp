/*
 * Writes a scene as one archive text. With a delegate, the bitmaps held by material properties are
 * first collected and offered to it, and the file references it returns go to the encoder as
 * replacements keyed by property. The encoder's progress is mapped onto the session's, and the
 * finished text replaces the target file in one step.
 */
#include "Platform/Scene/Files/SCNWriter.h"

#include <set>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneExportDelegate.h"
#include "Platform/Scene/Files/SceneWriteSession.h"
#include "Platform/Scene/Transaction.h"

namespace platform::scene {

namespace {

// The properties of the scene's materials that hold bitmaps, each once, in search order.
std::vector<std::pair<MaterialPropertyPtr, imaging::BitmapPtr>> bitmapProperties(const Scene& scene) {
    // Held for the walk alone and released on return; the shared pointers in the result keep the
    // properties and bitmaps alive after that.
    TransactionLock lock;
    std::vector<std::pair<MaterialPropertyPtr, imaging::BitmapPtr>> found;
    // Keyed by property address: a material shared by two nodes is listed once, while two
    // properties with the same bitmap are both listed.
    std::set<const MaterialProperty*> seen;
    scene.rootNode()->enumerateHierarchy([&](const NodePtr& node) {
        if (const auto geometry = node->geometry())
            for (const auto& material : geometry->materials()) {
                if (!material) continue;
                for (const Material::Slot slot : Material::allSlots()) {
                    const MaterialPropertyPtr& property = material->property(slot);
                    if (const auto bitmap = property->contents().bitmap(); bitmap && seen.insert(property.get()).second)
                        found.emplace_back(property, bitmap);
                }
            }
        return true;
    });
    return found;
}

} // namespace

bool SCNWriter::write(const Scene& scene, const std::filesystem::path& url, SceneExportDelegate* delegate,
                      const SceneWriteProgressHandler& progressHandler) {
    detail::SceneWriteSession session(progressHandler);
    return session.run(url, [&](detail::SceneWriteSession& s) {
        SceneArchive::ContentsReplacements replacements;
        if (delegate) {
            // The delegate writes files: it runs without the lock.
            for (const auto& [property, bitmap] : bitmapProperties(scene))
                if (const auto file = delegate->writeImage(bitmap, property, url))
                    replacements.emplace(property.get(), Value(URL::fileURL(std::filesystem::absolute(*file))));
        }
        s.step(0.1f);
        bool stopped = false;
        const std::string text = SceneArchive::encode(
            scene,
            [&](double progress) {
                // Progress 0.25 is reported as 0.3; 1.0 is left to the step after encoding.
                // Stopped is held back here and thrown once encode has returned, so that it does
                // not pass through the encoder.
                if (progress < 1.0 && !stopped) {
                    try {
                        s.step(0.1f + 0.8f * float(progress));
                    } catch (const detail::SceneWriteSession::Stopped&) {
                        stopped = true;
                    }
                }
            },
            replacements);
        if (stopped) throw detail::SceneWriteSession::Stopped{};
        s.step(0.9f);
        foundation::writeFileAtomically(url, text);
    });
}

} // namespace platform::scene
