#include "Platform/Scene/Files/SceneWriteSession.h"

#include "Platform/Scene/Files/SceneFileError.h"

namespace platform::scene::detail {

void SceneWriteSession::step(float progress) {
    if (stop_) throw Stopped{};
    progress_ = progress;
    if (handler_) handler_(progress, nullptr, stop_);
    if (stop_) throw Stopped{};
}

bool SceneWriteSession::run(const std::filesystem::path& url, const std::function<void(SceneWriteSession&)>& body) {
    auto fail = [&](const foundation::Error& error) {
        if (handler_) handler_(progress_, &error, stop_);
        return false;
    };
    try {
        body(*this);
    } catch (const Stopped&) {
        return false;
    } catch (const foundation::Error& error) {
        return fail(error);
    } catch (const std::exception& error) {
        return fail(SceneFileError(SceneFileError::Code::unwritable, url, error.what()));
    }
    if (handler_) handler_(1.0f, nullptr, stop_);
    return true;
}

} // namespace platform::scene::detail
