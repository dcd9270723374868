// The material-name pane of the material inspector: one text field with the name of the selected material or of
// its selected variant, which renames it through the document. While typing, a name the document would refuse is
// shown in red; at the end of the edit it is replaced by the old name. Main thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <optional>
#include <string>

#include "SurfkitUI/PBRInspector/MaterialChildController.h"

class QLineEdit;

namespace surfkit::ui {

class DefaultController : public MaterialChildController {
    Q_OBJECT
public:
    static constexpr const char* storyboardScene = "DefaultInspector";
    static constexpr const char* multipleValuesPlaceholder = "Multiple Values";

    explicit DefaultController(QObject* parent = nullptr);

    QLineEdit* textField();

    void refresh() override;

    // Whether the field's text may become the name (see the source for the rules).
    bool canRename(const QString& to) const;
    // Typing: the text in the normal colour when canRename accepts it, else in red.
    void controlTextDidChange();
    // The end of editing: rename(to) with the field's text.
    void controlTextDidEndEditing();
    void rename(const QString& to);

    // The colour of an invalid name.
    static QColor invalidTextColor() { return QColor(Qt::red); }

protected:
    QWidget* loadView() override;

private:
    void setTextValid(bool valid);
    // The material shown when the inspector shows exactly one, else null.
    platform::scene::MaterialPtr singleMaterial() const;
    std::optional<std::string> selectedVariantName() const;

    QPointer<QLineEdit> textField_;
};

} // namespace surfkit::ui
