// The materials selected in a node materials table. A table that implements it posts "selectionChangedNotification"
// with itself (as a const NodeMaterialsSelection*) as the object whenever the user changes its selection; an
// observer finds the live table behind such an object with fromNotificationObject(). Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "Platform/Scene/Material.h"

class QWidget;

namespace surfkit::ui {

class NodeMaterialsSelection {
public:
    static constexpr const char* selectionChangedNotification = "selectionChangedNotification";

    NodeMaterialsSelection();
    virtual ~NodeMaterialsSelection();
    NodeMaterialsSelection(const NodeMaterialsSelection&) = delete;
    NodeMaterialsSelection& operator=(const NodeMaterialsSelection&) = delete;

    // The selected materials; none when the table has none to offer.
    virtual std::optional<std::vector<platform::scene::MaterialPtr>> selectedMaterials() const = 0;
    // The table's view, to tell in which window it lies; null while it has none.
    virtual QWidget* selectionView() const = 0;

    // The table that is the object of a notification, while it lives; null for any other object.
    static NodeMaterialsSelection* fromNotificationObject(const void* object);
};

} // namespace surfkit::ui
