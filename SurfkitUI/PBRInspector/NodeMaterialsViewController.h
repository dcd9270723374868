// The material table of the material inspector: one row per material the inspector shows (the selected node's), in
// which the user selects some of them. A selection the user makes is kept in the pane's selection cache and
// announced with "selectionChangedNotification"; reloading the rows announces nothing. The row of the configuration's
// current material shows the selected variant's name, with a tooltip naming the material. Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <optional>

#include "SurfkitUI/PBRInspector/MaterialChildController.h"
#include "SurfkitUI/PBRInspector/NodeMaterialsSelection.h"

class QListView;

namespace surfkit::ui {

class NodeMaterialsModel;

class NodeMaterialsViewController : public MaterialChildController, public NodeMaterialsSelection {
    Q_OBJECT
public:
    static constexpr const char* storyboardScene = "NodeMaterials";
    static constexpr const char* variantOfPrefix = "Variant of: ";

    explicit NodeMaterialsViewController(QObject* parent = nullptr);
    ~NodeMaterialsViewController() override;

    QListView* tableView();
    // While set, selection changes of the table are neither stored nor announced.
    bool supressSelection() const { return supressSelection_; }
    void setSupressSelection(bool value) { supressSelection_ = value; }

    // The inspector's number of materials; 0 outside an inspector or without materials.
    int numberOfMaterials() const;
    // The name a row shows and its tooltip (empty for none).
    QString displayedName(int row) const;
    QString toolTip(int row) const;

    // The inspector's materials at the selected rows, in row order; none when no row is selected.
    std::optional<std::vector<platform::scene::MaterialPtr>> selectedMaterials() const override;
    QWidget* selectionView() const override;

    // Reloads the rows with supressSelection raised; a selection stays while the number of rows does.
    void refresh() override;
    // Selects no row, with supressSelection raised.
    void clearSelection();
    // The table's selection changed: unless suppressed, stores and announces it.
    void tableViewSelectionDidChange();

protected:
    QWidget* loadView() override;

private:
    std::optional<std::vector<platform::scene::MaterialPtr>> inspectorMaterials() const;

    QPointer<QListView> tableView_;
    NodeMaterialsModel* model_ = nullptr;
    bool supressSelection_ = false;
};

} // namespace surfkit::ui
