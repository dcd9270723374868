// Internal to the scene file writers (namespace detail): one write's reports to its progress handler, kept to the
// contract of SceneWriter. A writer's body reports steps below 1 (a step after the handler set stop ends the write),
// throws a foundation::Error to fail, and run() turns the outcome into the reports and the result.
#pragma once

#include <filesystem>
#include <functional>

#include "Platform/Scene/Files/SceneWriter.h"

namespace platform::scene::detail {

class SceneWriteSession {
public:
    explicit SceneWriteSession(const SceneWriteProgressHandler& handler) : handler_(handler) {}

    // A report of progress (below 1) with no error; throws Stopped once the handler has set stop.
    void step(float progress);
    // The progress reached so far.
    float progress() const { return progress_; }

    struct Stopped {};

    // Runs the body: on success reports 1.0 once and answers true. A foundation::Error the body throws is reported
    // at the progress reached and answers false, as does any other exception (as an unwritable file at url); a stop
    // answers false without a further report.
    bool run(const std::filesystem::path& url, const std::function<void(SceneWriteSession&)>& body);

private:
    const SceneWriteProgressHandler& handler_;
    float progress_ = 0;
    bool stop_ = false;
};

} // namespace platform::scene::detail
