// The one render queue of the map filters. Requests wait in a pending table, at most one per map (a later request
// replaces an earlier one), until start() hands them all to the queue at once: with their priorities (the
// displacement map first), the normal map waiting for the displacement map, and the handler that reports each
// finished map. The width comes from the user default "MaxConcurrentOperationCount", which bounds the worker pool's
// threads too. Once renders stop, the pixel memory the imaging layer keeps for the next render is given back:
// render buffers at once, bitmaps after a while.
//
// Thread-safety: the pending table is guarded by its own mutex (requests and starts come from the main thread in
// the application, but nothing relies on that).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/WorkerPool.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRFilter/ImageFilterOperation.h"

namespace surfkit {

class ImageFilterQueue : public platform::foundation::OperationQueue {
public:
    using UpdateHandler = ImageFilterOperation::UpdateHandler;
    // The same key bounds the threads of the shared worker pool.
    static constexpr const char* maxConcurrentOperationCountKey = platform::foundation::WorkerPool::threadLimitKey;

    ImageFilterQueue();
    // Waits for submissions in flight, then (in the base) for every operation.
    ~ImageFilterQueue();

    // Enters the operation for its filter's map, replacing (and dropping) a pending one of the same map.
    void enterOperation(const std::shared_ptr<ImageFilterOperation>& operation);
    bool hasPendingOperation(FilterName name) const;
    std::size_t pendingCount() const;
    // Whether a render waits in the table or runs: the maps are about to change.
    bool isBusy() const { return pendingCount() > 0 || operationCount() > 0; }

    // Hands every pending operation to the queue without waiting for them and empties the table at once; an empty
    // table does nothing and keeps no handler. The handler is called on the worker that ran each operation.
    void start(UpdateHandler updateHandler = nullptr);

    // Waits until every started operation has been handed over and has finished. Not from a render operation.
    void waitUntilAllRendersAreFinished();

    // How long after the last render the kept bitmaps wait for another (a slider being dragged renders again well
    // within it, and keeps its fresh-page savings).
    static constexpr std::chrono::milliseconds idleMemoryDelay{2000};
    // Called by each render operation as it starts and ends. The end of the last one started, with nothing pending,
    // gives back the kept render buffers at once (their large pages come back cheaply; so the memory held right
    // after a material's maps is that of the maps); the end of one after which none started within
    // idleMemoryDelay, with nothing pending or queued, releases all the kept memory (on the main queue).
    void renderStarted();
    void renderEnded();

private:
    std::atomic<std::uint64_t> renders_{0};
    mutable std::mutex pendingMutex_;
    std::map<FilterName, std::shared_ptr<ImageFilterOperation>> queue_;
    // Operations handed to the queue that have not ended yet (a cancelled one never ends: the release at once then
    // waits for the delayed one). Guarded by pendingMutex_.
    std::size_t unended_ = 0;
    // Hands started lists over, so that start() never waits for the queue.
    platform::foundation::OperationQueue submission_;
};

} // namespace surfkit
