// The system beep, behind a switch tests can replace so that they count beeps instead of hearing them.
#pragma once

#include <functional>

namespace surfkit::ui {

class Beeper {
public:
    static void beep();
    // Replaces the beep (none restores QApplication::beep); main thread only.
    static void setHandler(std::function<void()> handler);
};

} // namespace surfkit::ui
