// The place of a pane the window has no controller for: an empty, disabled area of the split that keeps the
// pane's size limits and nothing else.
#pragma once

#include <QString>

#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

class EmptyPane : public surfkit::ui::ViewController {
    Q_OBJECT
public:
    // The scene identifier of the missing pane names the place ("EmptyPane.SceneViewController").
    explicit EmptyPane(const QString& sceneIdentifier, QObject* parent = nullptr);

protected:
    QWidget* loadView() override;

private:
    QString sceneIdentifier_;
};

// A new controller of the storyboard scene "Main" / identifier when one is registered and it is a view controller,
// else an EmptyPane for it.
surfkit::ui::ViewController* instantiatePane(const char* sceneIdentifier);

} // namespace lumatex
