// The application as the `lumatex` program builds it, in one place, so that the program and its window tests start
// the same thing: every storyboard scene of the document window (the workspace, the toolbar, the outlines, the
// material list and the variant editor, the library, the 3D view, the map collection, the inspector) and of the
// debug window, then the application object (delegate, menus, document controller) with the material library's
// installer and the export interface. After setUpProcess(), before the first window; main thread.
#pragma once

#include <memory>

namespace lumatex {

class Application;

// Registers the program's scenes (again: a later registration replaces an earlier one) and makes the application.
std::unique_ptr<Application> makeProgram();

} // namespace lumatex
