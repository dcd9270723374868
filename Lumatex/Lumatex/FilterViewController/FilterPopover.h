// The popover of a map's preview: it stays open, whoever asks it to close, while its preview edits a crop or a
// mask. While it is shown, a press of a mouse button outside it (in another window of the program) and the keyboard
// focus moving to a widget outside it are close requests: one turn of the main queue later, when the focus has
// settled, its owner's answer decides, and an allowed request is handed to the owner, who closes the popover.
// Windows that open above it (menus, pop-ups) count as inside. Main thread only.
#pragma once

#include <QPointer>
#include <functional>

#include "SurfkitUI/Controls/Popover.h"

namespace lumatex {

class FilterPopover : public surfkit::ui::Popover {
    Q_OBJECT
public:
    explicit FilterPopover(QObject* parent = nullptr);
    ~FilterPopover() override;

    // Whether the content is a filter preview with an edit running.
    bool isEditing() const;
    // Closes, unless the preview edits.
    void close();

    // Asked on every close request; without one a request is allowed (unless the preview edits).
    void setShouldClose(std::function<bool()> shouldClose) { shouldClose_ = std::move(shouldClose); }
    // Whether the widget is in the popover's window or in a window opened above it.
    bool contains(const QWidget* widget) const;

signals:
    // A close request that was allowed; the owner closes the popover.
    void closeRequested();

protected:
    // Also the window's own close (a key, the window system) is refused while the preview edits.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class OutsideWatcher;
    void closeRequest();

    std::function<bool()> shouldClose_;
    OutsideWatcher* watcher_ = nullptr;
    bool requestPending_ = false;
};

} // namespace lumatex
