// A row of segments that work as one control: each segment has a label or an image, a tooltip, an enabled state and
// a tag (a number the owner gives it meaning: a tab index, a tessellation level ...). In the select-one mode a click
// selects its segment and the control remembers it; in the momentary mode a click selects nothing that lasts. Each
// click of an enabled segment is announced once, after the selection has changed, so that a handler reads the
// selected segment or its tag. Setting the selection from code announces nothing. Main thread only.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <vector>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace surfkit::ui {

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    enum class TrackingMode { selectOne, momentary };

    explicit SegmentedControl(QWidget* parent = nullptr);

    // Segments are added at the end or removed from the end; a new segment has no label, no image, tag 0, and is
    // enabled.
    int segmentCount() const { return static_cast<int>(segments_.size()); }
    void setSegmentCount(int count);

    TrackingMode trackingMode() const { return trackingMode_; }
    void setTrackingMode(TrackingMode mode);

    // A segment outside 0 ..< segmentCount() is ignored by the setters and reads as empty, 0 or false.
    void setLabel(const QString& label, int segment);
    QString label(int segment) const;
    void setImage(const QIcon& image, int segment);
    QIcon image(int segment) const;
    void setToolTip(const QString& toolTip, int segment);
    void setTag(int tag, int segment);
    int tag(int segment) const;
    void setEnabled(bool enabled, int segment);
    bool isEnabled(int segment) const;
    using QWidget::isEnabled;
    using QWidget::setEnabled;
    using QWidget::setToolTip;

    // The selected segment, or -1 for none (always none in the momentary mode once a click is over).
    int selectedSegment() const;
    // Selects the segment (-1 or a segment outside the control selects none).
    void setSelectedSegment(int segment);
    // The tag of the selected segment, or -1 when none is selected.
    int selectedTag() const;
    // Selects the first segment with the tag; false, with the selection left as it was, when none has it.
    bool selectSegmentWithTag(int tag);

    // The button that draws a segment (for tests and screenshots); null outside the control.
    QToolButton* segmentButton(int segment) const;

signals:
    // A click on an enabled segment; in the select-one mode the segment is selected by then.
    void segmentClicked(int segment);

private:
    struct Segment {
        QToolButton* button = nullptr;
        int tag = 0;
    };

    void clicked(int segment);
    void updateCheckable();

    std::vector<Segment> segments_;
    QHBoxLayout* layout_ = nullptr;
    QButtonGroup* group_ = nullptr;
    TrackingMode trackingMode_ = TrackingMode::selectOne;
    // The segment of a momentary click, selected only while its handler runs.
    int momentarySegment_ = -1;
};

} // namespace surfkit::ui
