// The export states of a user scene's nodes: reading a node's states and applying a batch of changes with undo.
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

namespace surfkit {

std::optional<std::vector<PBRNodeState>> PBRDocument::nodeStates(const platform::scene::NodePtr& node) const {
    return surfkit::nodeStates(configuration_, node);
}

void PBRDocument::updateNodeStateChanges(const std::vector<PBRNodeState>& changes) {
    if (changes.empty()) return;
    const std::vector<PBRNodeState> changed = surfkit::updateNodeStateChanges(configuration_, changes);
    // Undo reverts what this batch changed: inverting a change that changed nothing (a name listed already) would
    // take out a rule that was there before.
    if (auto* manager = undoManager()) {
        const std::vector<PBRNodeState> inverse = PBRNodeState::inverse(changed);
        manager->registerUndo(this, [this, inverse] { updateNodeStateChanges(inverse); });
        manager->setActionName(platform::foundation::localized(UpdateExportStateActionName));
    }
    platform::foundation::NotificationCenter::defaultCenter().post(NodeStateChangedNotification, this,
                                                                   {{ChangesKey, changes}});
}

} // namespace surfkit
