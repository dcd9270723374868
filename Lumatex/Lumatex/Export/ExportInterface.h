// Joins the export side to the application: the export window as the application's export driver, and the
// workspace's export panels opened by this folder's panel.
#pragma once

namespace lumatex {

class AppDelegate;

// Once, at start, before the first window opens.
void installExportInterface(AppDelegate& app);

} // namespace lumatex
