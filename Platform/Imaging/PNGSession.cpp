#include "Platform/Imaging/PNGSession.h"

#include <cstring>
#include <new>

namespace platform::imaging::detail {

namespace {

void onError(png_structp png, png_const_charp message) {
    PNGSession::of(png).setMessage(message ? message : "");
    png_longjmp(png, 1);
}

// Warnings (an unknown chunk, a gamma value out of range) never stop a read.
void onWarning(png_structp, png_const_charp) {}

} // namespace

PNGSession::PNGSession() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) {
        destroy();
        throw std::bad_alloc();
    }
}

PNGSession::~PNGSession() {
    destroy();
}

void PNGSession::destroy() noexcept {
    if (!png_) return;
    png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    png_ = nullptr;
    info_ = nullptr;
}

void PNGSession::setMessage(const char* message) {
    std::strncpy(message_, message, sizeof(message_) - 1);
    message_[sizeof(message_) - 1] = '\0';
}

PNGSession& PNGSession::of(png_structp png) {
    return *static_cast<PNGSession*>(png_get_error_ptr(png));
}

} // namespace platform::imaging::detail
