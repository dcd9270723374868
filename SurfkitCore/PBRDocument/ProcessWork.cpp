#include "SurfkitCore/PBRDocument/ProcessWork.h"

#include <chrono>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/OperationQueue.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"

namespace surfkit {

bool finishProcessWork() {
    using platform::foundation::MainQueue;
    auto& renders = ImageFilter::filterOperationQueue();
    // A render's hand-over may wait for the main queue: it turns while the renders end.
    renders.cancelAllOperations();
    for (int turn = 0; turn < 2000 && renders.operationCount() > 0; ++turn)
        MainQueue::runFor(std::chrono::milliseconds(5));
    renders.waitUntilAllRendersAreFinished();
    MainQueue::drain();
    const bool finished = platform::foundation::OperationQueue::finishProcessWideQueues();
    // What the ending operations answered on the main queue.
    MainQueue::drain();
    return finished;
}

} // namespace surfkit
