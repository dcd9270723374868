/*
 * Keeps one process-wide map from storyboard and scene names to creator functions, which
 * registration fills and instantiation looks up and calls.
 */
#include "SurfkitUI/Controls/Storyboard.h"

#include <map>
#include <utility>

namespace surfkit::ui {

namespace {
// Built on first use, so scenes can be registered even during static initialisation.
std::map<std::pair<QString, QString>, Storyboard::Creator>& scenes() {
    static std::map<std::pair<QString, QString>, Storyboard::Creator> registry;
    return registry;
}
} // namespace

void Storyboard::registerScene(const QString& storyboard, const QString& identifier, Creator creator) {
    scenes()[{storyboard, identifier}] = std::move(creator);
}

bool Storyboard::hasScene(const QString& storyboard, const QString& identifier) {
    return scenes().count({storyboard, identifier}) != 0;
}

std::unique_ptr<QObject> Storyboard::instantiateController(const QString& storyboard, const QString& identifier) {
    auto it = scenes().find({storyboard, identifier});
    // An empty creator gives null here, although hasScene() reports its scene as present.
    if (it == scenes().end() || !it->second) return nullptr;
    return it->second();
}

} // namespace surfkit::ui
