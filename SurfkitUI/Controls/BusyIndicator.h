// A spinning indicator for work without a measurable progress: twelve spokes whose brightness turns round while it
// animates. It is hidden when made and draws nothing while stopped; showing or hiding it and starting or stopping its
// animation are separate steps, as its owners take them. Main thread only.
#pragma once

#include <QTimer>
#include <QWidget>

namespace surfkit::ui {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    // The control sizes: the side of the indicator in points.
    enum class Size { small = 16, large = 32 };

    explicit BusyIndicator(QWidget* parent = nullptr, Size size = Size::small);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }

    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    QTimer timer_;
    int side_;
    bool animating_ = false;
    int phase_ = 0;
};

} // namespace surfkit::ui
