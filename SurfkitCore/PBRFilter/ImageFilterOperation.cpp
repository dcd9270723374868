#include "SurfkitCore/PBRFilter/ImageFilterOperation.h"

#include "SurfkitCore/PBRFilter/ImageFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"

namespace surfkit {

ImageFilterOperation::ImageFilterOperation(std::shared_ptr<ImageFilter> imageFilter,
                                           CompletionHandler completionHandler)
    : imageFilter_(std::move(imageFilter)), completionHandler_(std::move(completionHandler)),
      requestGeneration_(imageFilter_ ? imageFilter_->requestGeneration() : 0) {
    setName("ImageFilterOperation");
}

void ImageFilterOperation::execute() {
    if (!imageFilter_) return;
    ImageFilterQueue& queue = ImageFilter::filterOperationQueue();
    queue.renderStarted();
    struct Ended {
        ImageFilterQueue& queue;
        ~Ended() { queue.renderEnded(); }
    } ended{queue};
    // The chain is built under the filter's lock (it is a lazy recipe); the pixels are rendered outside it, here
    // on the worker, so that the main thread only swaps finished images.
    ImageFilter::OperationInput input = imageFilter_->inputForOperation(requestGeneration_);
    if (input.stale) return;
    platform::imaging::BitmapPtr bitmap = input.needsBitmap ? imageFilter_->renderBitmap(input.output) : nullptr;
    if (!imageFilter_->storeRender(requestGeneration_, input.clearGeneration, input.output, bitmap, completionHandler_))
        return;
    if (updateHandler_) updateHandler_(imageFilter_);
}

} // namespace surfkit
