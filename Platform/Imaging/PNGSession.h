// detail: one libpng read with its error handling set up, for the PNG decoder's stages. libpng reports an error by
// calling our handler, which keeps the message and jumps back (longjmp) to the setjmp of the frame that drives
// libpng; that frame must own no C++ objects, so everything it uses lives in its caller's.
#pragma once

#include <png.h>

namespace platform::imaging::detail {

class PNGSession {
public:
    // Makes libpng's structures with our handlers; throws std::bad_alloc when libpng cannot.
    PNGSession();
    ~PNGSession();
    PNGSession(const PNGSession&) = delete;
    PNGSession& operator=(const PNGSession&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

    // Why libpng stopped: its own message, or the text a step of ours set with setMessage.
    const char* message() const { return message_; }
    void setMessage(const char* message);

    // The session whose structures these are; for callbacks.
    static PNGSession& of(png_structp png);

private:
    void destroy() noexcept;

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    char message_[256] = {};
};

} // namespace platform::imaging::detail
