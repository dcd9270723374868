#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"

#include <algorithm>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/IdleMemory.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"

namespace surfkit {

namespace fnd = platform::foundation;

ImageFilterQueue::ImageFilterQueue() : fnd::OperationQueue("ImageFilterQueue"), submission_("ImageFilterQueue.submit") {
    submission_.setMaxConcurrentOperationCount(1);
}

ImageFilterQueue::~ImageFilterQueue() {
    submission_.waitUntilAllOperationsAreFinished();
}

void ImageFilterQueue::enterOperation(const std::shared_ptr<ImageFilterOperation>& operation) {
    if (!operation || !operation->imageFilter()) return;
    std::lock_guard lock(pendingMutex_);
    queue_[operation->imageFilter()->identifier()] = operation;
}

bool ImageFilterQueue::hasPendingOperation(FilterName name) const {
    std::lock_guard lock(pendingMutex_);
    return queue_.count(name) != 0;
}

std::size_t ImageFilterQueue::pendingCount() const {
    std::lock_guard lock(pendingMutex_);
    return queue_.size();
}

void ImageFilterQueue::start(UpdateHandler updateHandler) {
    std::map<FilterName, std::shared_ptr<ImageFilterOperation>> pending;
    {
        std::lock_guard lock(pendingMutex_);
        pending.swap(queue_);
    }
    if (pending.empty()) return;

    std::vector<std::shared_ptr<fnd::Operation>> list;
    std::shared_ptr<ImageFilterOperation> normal;
    std::shared_ptr<ImageFilterOperation> displacement;
    for (const auto& [name, operation] : pending) {
        operation->setQueuePriority(operation->imageFilter()->queuePriority());
        operation->setUpdateHandler(updateHandler);
        if (name == FilterName::normal) normal = operation;
        if (name == FilterName::displacement) displacement = operation;
        list.push_back(operation);
    }
    if (normal && displacement) normal->addDependency(displacement);
    // Operations are added one by one and a free worker takes the first at once: adding them by priority keeps a
    // narrow queue in priority order.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return static_cast<int>(a->queuePriority()) > static_cast<int>(b->queuePriority());
    });

    submission_.addOperation([this, list] {
        long long width = fnd::UserDefaults::standard().integer(maxConcurrentOperationCountKey);
        setMaxConcurrentOperationCount(width >= 1 ? int(width) : defaultMaxConcurrentOperationCount);
        {
            std::lock_guard lock(pendingMutex_);
            unended_ += list.size();
        }
        addOperations(list, false);
    });
}

void ImageFilterQueue::renderStarted() {
    ++renders_;
}

void ImageFilterQueue::renderEnded() {
    bool last = false;
    {
        std::lock_guard lock(pendingMutex_);
        // An operation run by hand, not through start(), was never counted.
        if (unended_ > 0) --unended_;
        last = unended_ == 0 && queue_.empty();
    }
    if (last) platform::imaging::releaseIdleRenderBuffers();
    const std::uint64_t seen = renders_.load();
    fnd::MainQueue::asyncAfter(idleMemoryDelay, [this, seen] {
        if (renders_.load() == seen && pendingCount() == 0 && operationCount() == 0)
            platform::imaging::releaseIdleMemory();
    });
}

void ImageFilterQueue::waitUntilAllRendersAreFinished() {
    submission_.waitUntilAllOperationsAreFinished();
    waitUntilAllOperationsAreFinished();
}

} // namespace surfkit
