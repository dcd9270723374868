/*
 * Makes a document's picture by running a separate program and decoding the file it writes. A
 * request has its size checked and then waits in a queue; its operation makes a temporary folder,
 * starts the child through runThumbnailer, polls it until it exits, runs out of time or is told to
 * stop, and then calls the completion. Shared holds the program's path and the stop flag, and
 * operations hold it by shared pointer. The destructor must raise that flag before it waits for
 * the queue, or it would sit through the running children.
 */
#include "Lumatex/Lumatex/App/ThumbnailerService.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Imaging/ImageCodec.h"

extern char** environ;

namespace lumatex {

namespace fs = std::filesystem;

namespace {

constexpr const char* kQueueName = "Thumbnailer Queue";
constexpr const char* kProgramName = "lumatex-thumbnailer";
constexpr const char* kOutputName = "thumbnail.png";
constexpr std::size_t kMaximumErrorBytes = 4096;
// Bounds how late an exit, a stop or the time-out is noticed: about 20 ms.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The temporary folder of one request, removed with it.
struct PrivateFolder {
    fs::path path = platform::foundation::createTemporaryFolder("lumatex-thumbnail-");
    // Errors are dropped because a destructor must not throw; at worst the folder stays behind.
    ~PrivateFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string firstLine(std::string text) {
    if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    return text;
}

using platform::imaging::BitmapPtr;

} // namespace

// What the requests share with the service: whether it is going, so running children are stopped.
struct ThumbnailerService::Shared {
    fs::path thumbnailer;
    std::atomic<bool> stopping{false};
};

// Runs the thumbnailer into the folder and decodes its picture; none with the reason in error.
BitmapPtr ThumbnailerService::runThumbnailer(const Shared& shared, const fs::path& folder, const fs::path& url,
                                             int size, std::string& error) {
    const fs::path output = folder / kOutputName;
    const fs::path errors = folder / "errors.txt";
    // Arguments go to the program as they are: no shell ever reads the document's name.
    const std::string program = shared.thumbnailer.string(), sizeText = std::to_string(size), input = url.string(),
                      out = output.string();
    // The list points into the strings above, which must live until posix_spawn returns, and ends
    // with the null pointer it requires.
    std::vector<char*> argv{const_cast<char*>(program.c_str()),  const_cast<char*>("-s"),
                            const_cast<char*>(sizeText.c_str()), const_cast<char*>(input.c_str()),
                            const_cast<char*>(out.c_str()),      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The child's error output goes to a file rather than a pipe, so a talkative child does not
    // block while this side only polls for its exit.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    // posix_spawn returns an error number instead of setting errno, and takes the path as given
    // without searching PATH.
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = "the thumbnailer " + program + " could not be started";
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    int status = 0;
    for (;;) {
        // WNOHANG makes this return 0 while the child still runs; an interrupted call is tried
        // again after the pause.
        const pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child) break;
        if (got < 0 && errno != EINTR) {
            error = "the thumbnailer could not be waited for";
            return nullptr;
        }
        if (shared.stopping || std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // The killed child must still be collected, or it would stay as a zombie.
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            error = shared.stopping ? "the thumbnailer was stopped" : "the thumbnailer took too long";
            return nullptr;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // The first line of the child's errors becomes the reason. When the file is empty or
        // unreadable, error stays empty and generateThumbnail puts in its general words.
        try {
            error = platform::foundation::readFileText(errors);
            if (error.size() > kMaximumErrorBytes) error.resize(kMaximumErrorBytes);
        } catch (const std::exception&) {
        }
        error = firstLine(error);
        return nullptr;
    }
    try {
        auto picture = platform::imaging::decodeImage(platform::foundation::readFileBytes(output));
        if (!picture) error = "the thumbnailer's picture could not be read";
        return picture;
    } catch (const std::exception& failure) {
        error = std::string("the thumbnailer's picture could not be read: ") + failure.what();
        return nullptr;
    }
}

fs::path ThumbnailerService::besideThisProgram() {
    std::error_code error;
    // Linux keeps this link to the running program's file, so the current folder does not matter:
    // /opt/app/bin/lumatex gives /opt/app/bin/lumatex-thumbnailer.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return (error ? fs::path() : program.parent_path()) / kProgramName;
}

ThumbnailerService::ThumbnailerService(fs::path thumbnailer) : shared_(std::make_shared<Shared>()), queue_(kQueueName) {
    shared_->thumbnailer = std::move(thumbnailer);
    queue_.setMaxConcurrentOperationCount(maximumConcurrentThumbnailers);
}

ThumbnailerService::~ThumbnailerService() {
    // Running operations look at this flag at each poll, so the wait below need not last until
    // their 30 seconds are over.
    shared_->stopping = true;
    queue_.cancelAllOperations();
    queue_.waitUntilAllOperationsAreFinished();
}

void ThumbnailerService::generateThumbnail(const fs::path& url, int size, Completion completion) {
    // Answered on the calling thread before this returns; accepted sizes are answered from the
    // queue.
    if (size < 1 || size > 1024) {
        completion(nullptr, "the thumbnail size " + std::to_string(size) + " is not from 1 to 1024");
        return;
    }
    queue_.addOperation([shared = shared_, url, size, completion = std::move(completion)] {
        BitmapPtr picture;
        std::string error;
        // The request's folder is gone before the answer is given.
        try {
            PrivateFolder folder;
            picture = runThumbnailer(*shared, folder.path, url, size, error);
        } catch (const std::exception& failure) {
            error = std::string("no temporary folder for the thumbnail: ") + failure.what();
        }
        if (picture)
            completion(std::move(picture), std::nullopt);
        else
            completion(nullptr, error.empty() ? std::string("the thumbnailer failed") : error);
    });
}

} // namespace lumatex
