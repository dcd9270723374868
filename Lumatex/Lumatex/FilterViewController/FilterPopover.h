// The popover of a map's preview: it stays open, whoever asks it to close, while its preview edits a crop or a
// mask. Main thread only.
#pragma once

#include "SurfkitUI/Controls/Popover.h"

namespace lumatex {

class FilterPopover : public surfkit::ui::Popover {
    Q_OBJECT
public:
    using Popover::Popover;

    // Whether the content is a filter preview with an edit running.
    bool isEditing() const;
    // Closes, unless the preview edits.
    void close();

protected:
    // Also the window's own close (a key, the window system) is refused while the preview edits.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace lumatex
