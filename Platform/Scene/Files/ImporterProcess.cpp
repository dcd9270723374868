/*
 * Runs a helper program on a scene file's bytes and turns its answer into a scene or an exception.
 * One socket pair carries the bytes to the helper's standard input, a second brings its standard
 * output back, and a single poll loop serves both until the output ends or the time limit passes.
 * The helper is then waited for, and its exit status decides how the collected answer is read: as
 * an archive, as a refusal with a code and a reason, or not at all.
 */
#include "Platform/Scene/Files/ImporterProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileDescriptor.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneFileError.h"

extern char** environ;

namespace platform::scene::detail {

namespace {

using Code = SceneFileError::Code;

// Both ends of a socket pair; sockets rather than pipes, so that a write to a helper that has ended fails with an
// error instead of a SIGPIPE.
struct Channel {
    platform::foundation::FileDescriptor ours, theirs;
    Channel() {
        int ends[2];
        // Both ends close on exec, so the helper keeps just the copies made by dup2. If it
        // inherited our end of its own input, it would hold that open itself and never see the end
        // of the file.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        ours = platform::foundation::FileDescriptor(ends[0]);
        theirs = platform::foundation::FileDescriptor(ends[1]);
    }
    bool valid() const { return bool(ours); }
};

std::string describeEnd(int status) {
    if (WIFSIGNALED(status))
        return "the scene importer stopped on the file with signal " + std::to_string(WTERMSIG(status));
    return "the scene importer stopped on the file with status " + std::to_string(WEXITSTATUS(status));
}

} // namespace

ScenePtr importInHelper(std::span<const std::uint8_t> bytes, const std::string& extension,
                        const std::filesystem::path& file, const SceneLoadingOptions& options) {
    const auto program = platform::foundation::Bundle::helperProgram(kImporterProgram);
    if (!program)
        throw SceneFileError(Code::unreadable, file,
                             std::string("the scene importer ") + kImporterProgram + " is not installed");

    std::vector<std::string> arguments{program->string(), extension, file.string()};
    for (const auto& folder : options.assetDirectories)
        arguments.push_back(folder.string());
    // argv points into the strings of arguments, so that vector must be complete before this loop
    // and stay unchanged until posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    Channel input, output;
    if (!input.valid() || !output.valid())
        throw SceneFileError(Code::unreadable, file,
                             std::string("the scene importer could not be started: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.theirs.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.theirs.get(), STDOUT_FILENO);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0)
        throw SceneFileError(Code::unreadable, file,
                             std::string("the scene importer could not be started: ") + std::strerror(spawned));
    // Our copies of the helper's ends must go: with output.theirs still open here, read would not
    // report the end of the output when the helper exits.
    input.theirs = {};
    output.theirs = {};
    ::fcntl(input.ours.get(), F_SETFL, O_NONBLOCK);

    // Feed the bytes and collect the answer at once, so that neither side waits for the other with a full buffer.
    std::string answer;
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + kImporterTimeLimit;
    bool timedOut = false;
    if (bytes.empty()) input.ours = {};
    while (true) {
        pollfd fds[2] = {{output.ours.get(), POLLIN, 0}, {input.ours.get(), POLLOUT, 0}};
        const nfds_t count = input.ours ? 2 : 1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // Waits at most a second per round, or less near the deadline: 250 ms left gives 250,
        // 200000 ms left gives 1000.
        if (::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::send(input.ours.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<std::size_t>(n);
            // Counting the rest as sent closes the input below but keeps the loop reading, since a
            // helper that refuses a file early still has its reason to deliver.
            if (n < 0 && errno != EAGAIN && errno != EINTR) sent = bytes.size(); // the helper stopped reading
            // Closing our end is how the helper learns that the file is complete; no length is
            // sent ahead.
            if (sent == bytes.size()) input.ours = {};
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            const ssize_t n = ::read(output.ours.get(), buffer, sizeof buffer);
            if (n > 0) {
                answer.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                break; // the helper closed its output: it has ended
            }
        }
    }
    // Without the kill, waitpid could block for as long as the helper keeps running.
    if (timedOut) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the status, which after the kill would read as an end by signal.
    if (timedOut)
        throw SceneFileError(Code::malformed, file,
                             "the scene importer took longer than " + std::to_string(kImporterTimeLimit.count()) +
                                 " seconds on the file");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        const auto* first = reinterpret_cast<const std::uint8_t*>(answer.data());
        return SceneArchive::decode(std::span<const std::uint8_t>(first, answer.size()), file);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kImporterRefused) {
        const std::size_t line = answer.find('\n');
        int code = static_cast<int>(Code::malformed);
        // An answer that does not start with a number, or has one too large for an int, leaves the
        // code at malformed.
        try {
            code = std::stoi(answer.substr(0, line));
        } catch (const std::exception&) {
        }
        if (code < static_cast<int>(Code::unreadable) || code > static_cast<int>(Code::unwritable))
            code = static_cast<int>(Code::malformed);
        throw SceneFileError(static_cast<Code>(code), file,
                             line == std::string::npos ? std::string() : answer.substr(line + 1));
    }
    throw SceneFileError(Code::malformed, file, describeEnd(status));
}

} // namespace platform::scene::detail
