/*
 * Supplies the default validation, which leaves the item enabled and untouched.
 */
#include "SurfkitUI/Controls/CommandTarget.h"

namespace surfkit::ui {

bool CommandTarget::validateMenuItem(QAction*) {
    return true;
}

} // namespace surfkit::ui
