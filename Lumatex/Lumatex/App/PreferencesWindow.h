// The preferences window: the watermark new documents carry (whether they carry one, whether its text is the
// material's name, and the text). Each control writes its user default as soon as it changes; an empty text removes
// the text.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace lumatex {

class PreferencesWindow : public QDialog {
    Q_OBJECT
public:
    explicit PreferencesWindow(QWidget* parent = nullptr);

    // Shows the values the user defaults hold now.
    void reload();

    QCheckBox* showWatermarkBox() const { return showWatermark_; }
    QCheckBox* useMaterialNameBox() const { return useMaterialName_; }
    QLineEdit* watermarkField() const { return watermarkText_; }

private:
    void updateEnabledState();

    QCheckBox* showWatermark_;
    QCheckBox* useMaterialName_;
    QLineEdit* watermarkText_;
};

} // namespace lumatex
