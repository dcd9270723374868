/*
 * Makes the view controller for a storyboard scene and falls back to an inert placeholder, so a
 * caller gets a pane either way. The placeholder's view is a bare disabled widget whose object
 * name carries the scene identifier.
 */
#include "Lumatex/Lumatex/Workspace/EmptyPane.h"

#include <QWidget>

#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "SurfkitUI/Controls/Storyboard.h"

namespace lumatex {

EmptyPane::EmptyPane(const QString& sceneIdentifier, QObject* parent)
    : ViewController(parent), sceneIdentifier_(sceneIdentifier) {}

QWidget* EmptyPane::loadView() {
    auto* place = new QWidget;
    place->setObjectName(QStringLiteral("EmptyPane.") + sceneIdentifier_);
    place->setEnabled(false);
    return place;
}

surfkit::ui::ViewController* instantiatePane(const char* sceneIdentifier) {
    std::unique_ptr<QObject> made = surfkit::ui::Storyboard::instantiateController(
        QLatin1String(DocumentWindowContent::storyboardName), QLatin1String(sceneIdentifier));
    // A null result and an object of another type both fail the cast. The release comes only after
    // it succeeds, so a wrong object is still destroyed by its unique_ptr.
    if (auto* controller = dynamic_cast<surfkit::ui::ViewController*>(made.get())) {
        made.release();
        return controller;
    }
    return new EmptyPane(QLatin1String(sceneIdentifier));
}

} // namespace lumatex
