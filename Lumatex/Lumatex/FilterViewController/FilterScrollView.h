// The scroll area that holds the map collection. Without a material to edit a not-applicable view covers the
// collection; while the document is locked for editing one overlay dims it (a half-opaque dark fill with rounded
// corners) and says "Filters are locked for editing" in its centre. Both flags start true with neither look
// applied; the collection's controller sets them on every reload and when the lock changes. Main thread only.
#pragma once

#include <QPointer>
#include <QScrollArea>

class QLabel;

namespace lumatex {

class FilterScrollView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr const char* lockedText = "Filters are locked for editing";
    static constexpr int lockedCornerRadius = 6;
    static constexpr double lockedOpacity = 0.5;
    static constexpr int lockedTextPointSize = 24;
    static constexpr QSize lockedTextSize{400, 30};

    explicit FilterScrollView(QWidget* parent = nullptr);
    ~FilterScrollView() override;

    // The not-applicable view; the scroll area makes a plain one unless it is given another.
    QWidget* naView() const { return naView_; }
    void setNaView(QWidget* view);

    bool isApplicable() const { return isApplicable_; }
    // Without a material (false) the not-applicable view covers the collection.
    void setApplicable(bool applicable);
    bool isLocked() const { return isLocked_; }
    void setLocked(bool locked);
    // The locked look's overlay while locked, else none.
    QWidget* lockOverlay() const { return lockOverlay_; }

private:
    class ViewportWatcher;
    void placeOverlays();

    QPointer<QWidget> naView_;
    QPointer<QWidget> lockOverlay_;
    bool isApplicable_ = true;
    bool isLocked_ = true;
};

} // namespace lumatex
