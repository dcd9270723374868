// A spinning progress indicator for work of unknown length: an arc that turns while it animates. It is hidden when
// made; showing or hiding it and starting or stopping its animation are separate steps, as its owners take them.
// Main thread only.
#pragma once

#include <QWidget>

class QTimer;

namespace surfkit::ui {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    // The side of the indicator at the large control size.
    static constexpr int largeSize = 32;

    explicit BusyIndicator(QWidget* parent = nullptr);

    bool isAnimating() const;
    void startAnimation();
    void stopAnimation();

    QSize sizeHint() const override { return {largeSize, largeSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer_ = nullptr;
    int angle_ = 0;
};

} // namespace surfkit::ui
