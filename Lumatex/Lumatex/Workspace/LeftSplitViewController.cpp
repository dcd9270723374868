/*
 * Stacks the outline tabs and the material list in a vertical split and forwards the represented
 * object to the tabs. The material list is not handed the object here.
 */
#include "Lumatex/Lumatex/Workspace/LeftSplitViewController.h"

#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialListPane.h"
#include "Lumatex/Lumatex/Workspace/EmptyPane.h"

namespace lumatex {

LeftSplitViewController::LeftSplitViewController(QObject* parent) : SplitViewController(Qt::Vertical, parent) {
    left_ = new LeftViewController;
    addSplitViewItem(left_);
    addSplitViewItem(instantiatePane(MaterialListPane::storyboardScene));
}

void LeftSplitViewController::setRepresentedObject(surfkit::ui::RepresentedObject object) {
    // The base class gets a copy because the object is still needed; the last use may move it.
    SplitViewController::setRepresentedObject(object);
    left_->setRepresentedObject(std::move(object));
}

} // namespace lumatex
