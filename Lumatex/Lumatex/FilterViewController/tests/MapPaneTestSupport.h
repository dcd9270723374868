// The map pane of a window on the example in window tests: whether its maps are drawn, and the example's Box
// selected so that the pane edits the Box's material.
#pragma once

#include <QTest>
#include <memory>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/ImageItem.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"

namespace lumatex::testing {

// Whether every map item shows its picture.
inline bool allShown(const FilterViewController* maps) {
    for (ImageItem* item : maps->imageItems())
        if (!item || item->shownImage().isNull()) return false;
    return true;
}

// Selects the node "Box" of the document's first project scene in the workspace, then waits until the map pane
// edits a material (10 s) and every map item shows its picture (30 s more); the map pane, or null when a step failed.
inline FilterViewController* selectBox(const Document& document, WorkspaceController& workspace) {
    auto* maps = dynamic_cast<FilterViewController*>(workspace.filterViewController());
    if (!maps || document.projectScenes().empty()) return nullptr;
    const surfkit::PBRProjectScenePtr projectScene = document.projectScenes().front();
    const platform::scene::NodePtr box = projectScene->scene()->nodeWithName("Box");
    if (!box || !box->geometry()) return nullptr;
    workspace.selectNode(box, std::nullopt, projectScene);
    if (!QTest::qWaitFor([&] { return maps->materials().has_value(); }, 10000)) return nullptr;
    if (!QTest::qWaitFor([&] { return allShown(maps); }, 30000)) return nullptr;
    return maps;
}

} // namespace lumatex::testing
