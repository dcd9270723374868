// What the main menu's scene items read of the 3D pane when the workspace validates them.
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"

namespace lumatex {

SceneViewPane::MenuState SceneViewController::menuState() const {
    MenuState state;
    state.canResetToDefault = canResetToDefault();
    if (const NodePtr node = selectedNode() ? selectedNode() : firstVisible()) state.shownNodeName = node->name();
    state.defaultTesselation = defaultTesselation_;
    state.usesHDRCamera = usesHDRCamera();
    state.hasFullRenderer = sceneView_ && sceneView_->hasFullRenderer();
    state.showHDRBackground = showHDRBackground_;
    const auto scene = shownPBRScene();
    state.gridIsVisible = scene && scene->gridIsVisible();
    state.isPlaying = sceneView_ && sceneView_->isPlaying();
    return state;
}

} // namespace lumatex
