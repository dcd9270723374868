// The interface's scenes by name: each scene identifier of a storyboard ("Main" / "Document Window Controller" ...)
// maps to a function that builds its controller in code. A later registration under the same names replaces the
// earlier one, which is how a program puts its own controller in the place of a scene. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace surfkit::ui {

class Storyboard {
public:
    using Creator = std::function<std::unique_ptr<QObject>()>;

    static void registerScene(const QString& storyboard, const QString& identifier, Creator creator);
    static bool hasScene(const QString& storyboard, const QString& identifier);
    // A new controller of the scene, or null when the storyboard has no such scene.
    static std::unique_ptr<QObject> instantiateController(const QString& storyboard, const QString& identifier);
    // The same, when the controller is a T; null otherwise (the object made is then deleted).
    template <class T> static std::unique_ptr<T> instantiate(const QString& storyboard, const QString& identifier) {
        std::unique_ptr<QObject> object = instantiateController(storyboard, identifier);
        if (auto* typed = dynamic_cast<T*>(object.get())) {
            object.release();
            return std::unique_ptr<T>(typed);
        }
        return nullptr;
    }
};

} // namespace surfkit::ui
