#include "Lumatex/Lumatex/FilterViewController/FilterPopover.h"

#include <QEvent>

#include "Lumatex/Lumatex/ImageFilterEditor/FilterPreview.h"

namespace lumatex {

bool FilterPopover::isEditing() const {
    const auto* preview = qobject_cast<const FilterPreviewViewController*>(contentViewController());
    return preview && preview->editView();
}

void FilterPopover::close() {
    if (isEditing()) return;
    Popover::close();
}

bool FilterPopover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Close && isEditing()) {
        event->ignore();
        return true;
    }
    return Popover::eventFilter(watched, event);
}

} // namespace lumatex
