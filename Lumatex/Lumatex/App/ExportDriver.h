// The application's one export window and export driver, as the application delegate needs it; the export window
// implements it and is installed as a factory (AppDelegate::setExportDriverFactory). Until then there is none.
#pragma once

namespace lumatex {

class ExportDriver {
public:
    virtual ~ExportDriver() = default;
    // Removes every export job with its temporary files, last to first, and empties the list.
    virtual void removeAllExportItems() = 0;
};

} // namespace lumatex
