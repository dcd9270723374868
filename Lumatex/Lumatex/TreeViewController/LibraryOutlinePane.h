// The material library outline (the library tab's LibraryViewController) as the workspace uses it. A controller
// that implements it is also a surfkit::ui::ViewController whose represented object is the window's document; it is
// made from the storyboard scene "Main" / "LibraryViewController" and embedded by the left pane's "LibrarySegue".
// Main thread only.
#pragma once

#include <QString>

#include "Platform/Foundation/FileWrapper.h"

class QWidget;

namespace lumatex {

class LibraryOutlinePane {
public:
    static constexpr const char* storyboardScene = "LibraryViewController";

    virtual ~LibraryOutlinePane() = default;

    // The outline's view, which takes the keyboard focus when the library tab is shown.
    virtual QWidget* outlineView() = 0;
    // Filters the library by the text of the toolbar's search field.
    virtual void searchAction(const QString& text) = 0;
    // Writes a pasted material package into the selected library folder under the material's name (asking first
    // when one of that name is there); nothing without a selected folder. Throws the package's read error, the
    // error of a material without a name and the write's error.
    virtual void pasteMaterial(const platform::foundation::FileWrapperPtr& wrapper) = 0;
};

} // namespace lumatex
