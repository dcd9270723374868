// One deferred render of one map filter, run by the shared render queue: it renders the filter's chain and its
// bitmap on the worker, hands the chain output to its completion handler and reports the finished filter. A render
// that a newer request or a cleared cache has overtaken is dropped without storing anything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Imaging/Image.h"
#include "SurfkitCore/PBRConfiguration/AsyncOperation.h"

namespace surfkit {

class ImageFilter;

class ImageFilterOperation : public AsyncOperation {
public:
    using CompletionHandler = std::function<void(const platform::imaging::ImagePtr&)>;
    using UpdateHandler = std::function<void(const std::shared_ptr<ImageFilter>&)>;

    // The operation keeps the filter alive until it has run. It belongs to the filter's latest request.
    ImageFilterOperation(std::shared_ptr<ImageFilter> imageFilter, CompletionHandler completionHandler);

    const std::shared_ptr<ImageFilter>& imageFilter() const { return imageFilter_; }
    // Set by the queue when it is started, before the operation runs; called on the worker thread.
    void setUpdateHandler(UpdateHandler updateHandler) { updateHandler_ = std::move(updateHandler); }

    void execute() override;

private:
    std::shared_ptr<ImageFilter> imageFilter_;
    CompletionHandler completionHandler_;
    UpdateHandler updateHandler_;
    std::uint64_t requestGeneration_;
};

} // namespace surfkit
