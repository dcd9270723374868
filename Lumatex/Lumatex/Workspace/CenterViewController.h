// The centre pane: the 3D preview above the map collection (the storyboard scenes "SceneViewController" and
// "FilterViewController"; a missing one is an empty place). A vertical split with no behaviour of its own.
#pragma once

#include "Lumatex/Lumatex/Workspace/SplitViewController.h"

namespace lumatex {

class CenterViewController : public SplitViewController {
    Q_OBJECT
public:
    explicit CenterViewController(QObject* parent = nullptr);
};

} // namespace lumatex
