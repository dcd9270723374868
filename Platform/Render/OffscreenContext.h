// An OpenGL context of our own, made through EGL without any display (Mesa's surfaceless platform, else the
// default EGL display), for snapshots, thumbnails and tests. It has no default framebuffer: draw into FBOs.
#pragma once

#include <memory>
#include <string>

namespace platform::render {

class OffscreenContext {
public:
    // A core-profile context of the highest version we use (4.1, else 3.3); null with the reason when EGL, a
    // display or a suitable context cannot be had.
    static std::unique_ptr<OffscreenContext> create(std::string* failureReason = nullptr);
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    // Makes the context current on the calling thread; false when EGL refuses.
    bool makeCurrent();
    // Releases it from the calling thread (it may then be made current on another).
    void doneCurrent();
    bool isCurrent() const;

    int majorVersion() const { return major_; }
    int minorVersion() const { return minor_; }

private:
    OffscreenContext() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
    void* surface_ = nullptr;
    int major_ = 0;
    int minor_ = 0;
};

} // namespace platform::render
