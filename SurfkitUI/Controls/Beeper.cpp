#include "SurfkitUI/Controls/Beeper.h"

#include <QApplication>

namespace surfkit::ui {

namespace {
std::function<void()>& handler() {
    static std::function<void()> installed;
    return installed;
}
} // namespace

void Beeper::beep() {
    if (handler())
        handler()();
    else
        QApplication::beep();
}

void Beeper::setHandler(std::function<void()> newHandler) {
    handler() = std::move(newHandler);
}

} // namespace surfkit::ui
