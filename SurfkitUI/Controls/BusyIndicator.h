// A small spinning indicator for work without a measurable progress: twelve spokes whose brightness turns round
// while it animates. It draws nothing while stopped; its owner shows and hides it. Main thread only.
#pragma once

#include <QTimer>
#include <QWidget>

namespace surfkit::ui {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    // The side of the small indicator, in points.
    static constexpr int smallSide = 16;

    explicit BusyIndicator(QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }

    QSize sizeHint() const override { return {smallSide, smallSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    QTimer timer_;
    bool animating_ = false;
    int phase_ = 0;
};

} // namespace surfkit::ui
