// The left pane: the tabs of the outlines (LeftViewController) above the material list (the storyboard scene
// "MaterialListViewController"; a missing one is an empty place). A vertical split that passes its represented
// object on to the tabs' controller, as the storyboard binds the two.
#pragma once

#include "Lumatex/Lumatex/Workspace/SplitViewController.h"

namespace lumatex {

class LeftViewController;

class LeftSplitViewController : public SplitViewController {
    Q_OBJECT
public:
    explicit LeftSplitViewController(QObject* parent = nullptr);

    LeftViewController* leftViewController() const { return left_; }
    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;

private:
    LeftViewController* left_ = nullptr;
};

} // namespace lumatex
