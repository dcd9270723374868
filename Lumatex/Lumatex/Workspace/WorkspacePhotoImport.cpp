// The window's photo import: the "Import Photo…" command and a photo dropped on the window itself (the panes that
// take drops of their own, the 3D view and the map wells, keep them).
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "Lumatex/Lumatex/Workspace/PhotoImporter.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"

namespace lumatex {

PhotoImporter& WorkspaceController::photoImporter() {
    if (!photoImporter_) photoImporter_ = new PhotoImporter([this] { return document(); }, view(), this);
    return *photoImporter_;
}

bool WorkspaceController::photoDragEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!document() || !holdsPhoto(drag->mimeData())) return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!document() || !photoImporter().readSelectionFrom(drop->mimeData())) return false;
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

} // namespace lumatex
