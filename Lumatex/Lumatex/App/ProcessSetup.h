// What the application's process sets up once, after the QApplication is made and before any document or window:
// numbers in the C locale, the main queue on the Qt event loop, the program's names (settings file "lumatex", main
// bundle "Lumatex", so its data folder is $XDG_DATA_HOME/Lumatex), the clipboard as the general pasteboard, the
// GPU check, the thumbnailer as the thumbnail service of its document files, and every window kept on its screen.
#pragma once

namespace lumatex {

void setUpProcess();

// The end of the process's background work, after the application object (with its documents and windows) has gone
// and while the QApplication still exists: the thumbnail service stops its children, then every queue of the process
// ends its work (surfkit::finishProcessWork), and the frame threads of the gone 3D views are given a moment to end
// with the frame they draw. False when some operation or frame would not end.
bool finishApplicationWork();

} // namespace lumatex
