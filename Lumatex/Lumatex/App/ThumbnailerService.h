// The application's thumbnail service for its own document files: each request runs lumatex-thumbnailer as a child
// process on a background queue of its own, into a file in a private temporary folder that goes with the request,
// and answers from that queue's thread with the decoded picture or with the thumbnailer's own line of failure. The
// main thread never waits on it. Installed once at start-up (ThumbnailService::setShared); the library's rows use it
// through ImageFile. Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Foundation/OperationQueue.h"
#include "SurfkitCore/PBRLibrary/ImageFile.h"

namespace lumatex {

class ThumbnailerService : public surfkit::ThumbnailService {
public:
    // How many thumbnailers run at once, and how long one may take before it is stopped.
    static constexpr int maximumConcurrentThumbnailers = 2;
    static constexpr int timeoutMilliseconds = 30000;

    // The thumbnailer beside the running program (bin/ of the build tree and of the install alike).
    static std::filesystem::path besideThisProgram();

    explicit ThumbnailerService(std::filesystem::path thumbnailer);
    // Requests not yet started are dropped unanswered; those running are stopped (their children killed) and
    // answered with a failure.
    ~ThumbnailerService() override;

    // Sizes outside what the thumbnailer accepts fail at once, as the thumbnailer would.
    void generateThumbnail(const std::filesystem::path& url, int size, Completion completion) override;

private:
    struct Shared;
    static platform::imaging::BitmapPtr runThumbnailer(const Shared& shared, const std::filesystem::path& folder,
                                                       const std::filesystem::path& url, int size, std::string& error);
    std::shared_ptr<Shared> shared_;
    platform::foundation::OperationQueue queue_;
};

} // namespace lumatex
