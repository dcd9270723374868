// One property row of the material inspector: the row of one MaterialProperty (its represented object) of the
// chosen lighting model, with the property's label. The inspector relabels and reuses rows when the lighting model
// changes, and asks a row to refresh or to reload its controls. Main thread only.
#pragma once

#include <QPointer>
#include <optional>

#include "SurfkitCore/PBRConfiguration/MaterialProperty.h"
#include "SurfkitUI/PBRInspector/MaterialChildController.h"

class QLabel;

namespace surfkit::ui {

class MaterialPropertyViewController : public MaterialChildController {
    Q_OBJECT
public:
    static constexpr const char* storyboardScene = "MaterialProperty";

    explicit MaterialPropertyViewController(QObject* parent = nullptr);

    // The row's property: the represented object when it is a MaterialProperty.
    std::optional<MaterialProperty> materialProperty() const;
    QLabel* label();

    // Re-reads the row from the selected material.
    void refresh() override;
    // Rebuilds the row's controls for its property.
    virtual void reloadControls();

protected:
    QWidget* loadView() override;

private:
    QPointer<QLabel> label_;
};

} // namespace surfkit::ui
