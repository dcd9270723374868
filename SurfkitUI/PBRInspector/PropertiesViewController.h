// The lighting-model pane of the material inspector: a pop-up of the five lighting models, each item standing for
// the property rows the inspector shows for its model, inside a collapsible section (its view). It shows the model
// of the single selected material, puts a stored model back into a live material that drifted from it, and
// remembers the model it last showed. Choosing an item goes to the inspector's lightingAction. Main thread only.
#pragma once

#include <QPointer>
#include <vector>

#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"
#include "SurfkitCore/PBRConfiguration/MaterialProperty.h"
#include "SurfkitUI/PBRInspector/MaterialChildController.h"

class QComboBox;

namespace surfkit::ui {

class CollapsibleView;

class PropertiesViewController : public MaterialChildController {
    Q_OBJECT
public:
    static constexpr const char* storyboardScene = "Properties";
    static constexpr const char* sectionTitle = "Lighting";

    explicit PropertiesViewController(QObject* parent = nullptr);

    QComboBox* lightingPopUpButton();
    // The view, a collapsible section holding the pop-up.
    CollapsibleView* collapsibleView();
    MaterialLightingMode currentLightingMode() const { return currentLightingMode_; }

    // The rows of the selected item's model; empty without a selected item.
    std::vector<MaterialProperty> rows();
    // The rows of the item at the index; empty outside the list.
    static std::vector<MaterialProperty> rowsOfItem(int index);

    void refresh() override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void selectTitle(const std::string& title);
    void itemChosen(int index);

    QPointer<QComboBox> lightingPopUpButton_;
    QPointer<QObject> target_;
    MaterialLightingMode currentLightingMode_ = MaterialLightingMode::constant;
};

} // namespace surfkit::ui
