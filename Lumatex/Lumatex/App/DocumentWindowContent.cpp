/*
 * Gives a window's content its base behaviour: it derives the configuration and filter set from
 * the document held as represented object, answers no command, and supplies an empty placeholder
 * scene for use until a real one is registered.
 */
#include "Lumatex/Lumatex/App/DocumentWindowContent.h"

#include <QWidget>

#include "SurfkitUI/Controls/Storyboard.h"

namespace lumatex {

DocumentWindowContent::DocumentWindowContent(QObject* parent) : ViewController(parent) {}

// The other two accessors go through this one, so a represented object that yields no such
// document gives them an empty result too.
std::shared_ptr<surfkit::PBRDocument> DocumentWindowContent::document() const {
    return representedObject().documentAs<surfkit::PBRDocument>();
}

std::optional<surfkit::Configuration> DocumentWindowContent::configuration() const {
    auto shown = document();
    if (!shown) return std::nullopt;
    return shown->configuration();
}

std::shared_ptr<surfkit::FilterSet> DocumentWindowContent::filterSet() const {
    auto shown = document();
    return shown ? shown->filterSet() : nullptr;
}

bool DocumentWindowContent::respondsToCommand(const QString&) const {
    return false;
}

void DocumentWindowContent::performCommand(const QString&, QAction*) {}

QWidget* EmptyWindowContent::loadView() {
    auto* place = new QWidget;
    place->setObjectName(QStringLiteral("EmptyWindowContent"));
    // A disabled widget takes no mouse or keyboard input.
    place->setEnabled(false);
    place->setMinimumSize(640, 400);
    return place;
}

void registerDefaultWindowContent() {
    const QString storyboard = QString::fromLatin1(DocumentWindowContent::storyboardName);
    const QString scene = QString::fromLatin1(DocumentWindowContent::sceneIdentifier);
    // A scene registered earlier under the same two names wins, which also makes repeated calls
    // harmless.
    if (surfkit::ui::Storyboard::hasScene(storyboard, scene)) return;
    // The factory runs per instantiation, so each window gets its own placeholder.
    surfkit::ui::Storyboard::registerScene(storyboard, scene, [] { return std::make_unique<EmptyWindowContent>(); });
}

} // namespace lumatex
