// The application's one export window and export driver, as the application delegate needs it; the export window
// implements it and is installed as a factory (AppDelegate::setExportDriverFactory). Until then there is none.
#pragma once

class QWidget;

namespace lumatex {

class ExportDriver {
public:
    virtual ~ExportDriver() = default;
    // Removes every export job with its temporary files, last to first, and empties the list.
    virtual void removeAllExportItems() = 0;

    // What the windows' toolbar progress items mirror: the number of jobs in the list, and the list's one popover,
    // shown below a progress item's view. The defaults stand for an empty list that has no popover.
    virtual int exportJobCount() const { return 0; }
    virtual bool hasExportPopover() const { return false; }
    // The popover is open and pinned: it does not close by itself.
    virtual bool exportPopoverPinned() const { return false; }
    // Shows the popover (made when there is none) below the anchor, pinned open.
    virtual void showExportPopover(QWidget* /*anchor*/) {}
    // Without a popover: shows it below the anchor; with one: unpins and closes it.
    virtual void toggleExportPopover(QWidget* /*anchor*/) {}
    // Unpins and closes the popover wherever it is shown.
    virtual void closeExportPopover() {}
};

} // namespace lumatex
