// A menu row with an image and a label that behaves like a menu item: highlighted under the pointer, and a release
// on it (0.2 s or more after the pointer came in) closes the menus and triggers the item that shows it. Main thread
// only.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <optional>

#include "SurfkitUI/PBRInspector/TrackingAreaView.h"

namespace surfkit::ui {

class MenuImageView : public TrackingAreaView {
    Q_OBJECT
public:
    explicit MenuImageView(QWidget* parent = nullptr);
    ~MenuImageView() override;

    const QImage& image() const { return image_; }
    void setImage(QImage image);
    const std::optional<QString>& label() const { return label_; }
    void setLabel(std::optional<QString> label);
    // For the view's creator; the view does not read it.
    bool compact() const { return compact_; }
    void setCompact(bool compact) { compact_ = compact; }

    QLabel* imageView() const { return imageView_; }
    QLabel* textLabel() const { return textLabel_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    std::optional<QString> label_;
    bool compact_ = true;
    QPointer<QLabel> imageView_;
    QPointer<QLabel> textLabel_;
};

} // namespace surfkit::ui
