/*
 * Keeps a registry of live tables, which construction joins and destruction leaves, so that a
 * notification's raw object pointer can be checked before use.
 */
#include "SurfkitUI/PBRInspector/NodeMaterialsSelection.h"

#include <set>

namespace surfkit::ui {

namespace {
// The tables alive now, by the address they post with.
std::set<const NodeMaterialsSelection*>& liveTables() {
    static std::set<const NodeMaterialsSelection*> tables;
    return tables;
}
} // namespace

NodeMaterialsSelection::NodeMaterialsSelection() {
    liveTables().insert(this);
}

NodeMaterialsSelection::~NodeMaterialsSelection() {
    liveTables().erase(this);
}

NodeMaterialsSelection* NodeMaterialsSelection::fromNotificationObject(const void* object) {
    // Only addresses are compared; the pointer is not dereferenced, so it may be stale or null.
    auto it = liveTables().find(static_cast<const NodeMaterialsSelection*>(object));
    return it == liveTables().end() ? nullptr : const_cast<NodeMaterialsSelection*>(*it);
}

} // namespace surfkit::ui
