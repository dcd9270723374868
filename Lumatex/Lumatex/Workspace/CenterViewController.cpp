/*
 * Fills the split at construction. Items stack from top to bottom in the order added, so the scene
 * pane has to come first.
 */
#include "Lumatex/Lumatex/Workspace/CenterViewController.h"

#include "Lumatex/Lumatex/Workspace/EmptyPane.h"
#include "Lumatex/Lumatex/Workspace/MapCollectionPane.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"

namespace lumatex {

CenterViewController::CenterViewController(QObject* parent) : SplitViewController(Qt::Vertical, parent) {
    addSplitViewItem(instantiatePane(SceneViewPane::storyboardScene));
    addSplitViewItem(instantiatePane(MapCollectionPane::storyboardScene));
}

} // namespace lumatex
