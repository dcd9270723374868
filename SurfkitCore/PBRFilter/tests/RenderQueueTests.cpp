// The shared render queue: requests coalesced per map until a start, the normal map after the displacement map,
// priority order on a narrow queue, stale renders never stored however edits and renders interleave, and the render
// buffers given back once the last render ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/Evaluation.h"
#include "SurfkitCore/PBRFilter/AlbedoFilter.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRFilter/GreyMapFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "SurfkitCore/PBRFilter/NormalFilter.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"

namespace surfkit {
namespace {

namespace img = platform::imaging;
using Clock = std::chrono::steady_clock;

ImageFilterQueue& queue() {
    return ImageFilter::filterOperationQueue();
}

// What a map view does for an edit: clear the filter's images, then ask for a render in the background.
void request(const ImageFilterPtr& filter) {
    filter->clearImage();
    filter->setRunInBackground(true);
    EXPECT_EQ(filter->filteredImage(0), nullptr);
    filter->setRunInBackground(false);
}

// The update handler's calls, in order, with the time of each.
struct Reports {
    std::mutex mutex;
    std::vector<std::pair<ImageFilterPtr, Clock::time_point>> calls;

    ImageFilterQueue::UpdateHandler handler(std::function<void(const ImageFilterPtr&)> extra = nullptr) {
        return [this, extra](const ImageFilterPtr& filter) {
            if (extra) extra(filter);
            std::lock_guard lock(mutex);
            calls.emplace_back(filter, Clock::now());
        };
    }
    std::vector<FilterName> order() {
        std::lock_guard lock(mutex);
        std::vector<FilterName> names;
        for (const auto& call : calls)
            names.push_back(call.first->identifier());
        return names;
    }
    Clock::time_point timeOf(FilterName name) {
        std::lock_guard lock(mutex);
        for (const auto& call : calls)
            if (call.first->identifier() == name) return call.second;
        return {};
    }
};

class RenderQueue : public ::testing::Test {
protected:
    img::ImagePtr photo = img::Image::fromBitmap(testing::photo(64, 48));

    void setWidth(int width) {
        platform::foundation::UserDefaults::standard().setInteger(ImageFilterQueue::maxConcurrentOperationCountKey,
                                                                  width);
    }
    void TearDown() override {
        queue().waitUntilAllRendersAreFinished();
        platform::foundation::UserDefaults::standard().removeObject(ImageFilterQueue::maxConcurrentOperationCountKey);
    }
};

TEST_F(RenderQueue, StartingAnEmptyTableKeepsNoHandler) {
    Reports early, later;
    queue().start(early.handler());
    auto filter = RoughnessFilter::make(photo);
    request(filter);
    queue().start(later.handler());
    queue().waitUntilAllRendersAreFinished();
    EXPECT_TRUE(early.order().empty());
    EXPECT_EQ(later.order(), std::vector<FilterName>{FilterName::roughness});
}

TEST_F(RenderQueue, RequestsForOneMapCoalesceAndTheLaterRuns) {
    auto first = RoughnessFilter::make(photo);
    auto second = RoughnessFilter::make(photo);
    request(first);
    EXPECT_TRUE(first->hasPendingOperation());
    request(second);
    EXPECT_EQ(queue().pendingCount(), 1u);

    Reports reports;
    bool storedBeforeReport = false;
    queue().start(reports.handler([&](const ImageFilterPtr& filter) {
        // The completion handler has stored the output, and the bitmap was rendered on the worker.
        storedBeforeReport = filter->filteredImageSize().width == 64;
    }));
    EXPECT_FALSE(second->hasPendingOperation());
    queue().start(reports.handler()); // a second start finds the table empty
    queue().waitUntilAllRendersAreFinished();

    ASSERT_EQ(reports.calls.size(), 1u);
    EXPECT_EQ(reports.calls[0].first, second);
    EXPECT_TRUE(storedBeforeReport);
    EXPECT_EQ(first->filteredImageSize().width, 0);
    EXPECT_LT(testing::maxDifference(second->filteredImage(0), RoughnessFilter::make(photo)->filteredImage(0)), 1e-6);
}

TEST_F(RenderQueue, AnOperationReportsAlreadyCachedOutput) {
    auto filter = AmbientOcclusionFilter::make(photo);
    auto cached = filter->filteredCIImage(0);
    ASSERT_NE(cached, nullptr);
    filter->setRunInBackground(true);
    EXPECT_EQ(filter->filterImage(), nullptr);
    filter->setRunInBackground(false);
    Reports reports;
    queue().start(reports.handler());
    queue().waitUntilAllRendersAreFinished();
    ASSERT_EQ(reports.calls.size(), 1u);
    EXPECT_EQ(filter->filteredCIImage(0), cached);
    EXPECT_NE(filter->filteredImage(0), nullptr);
}

TEST_F(RenderQueue, NarrowQueueRendersOneAtATimeByPriority) {
    setWidth(1);
    std::vector<ImageFilterPtr> filters = {AmbientOcclusionFilter::make(photo), RoughnessFilter::make(photo),
                                           NormalFilter::make(photo), AlbedoFilter::make(photo),
                                           DisplacementFilter::make(photo)};
    for (const auto& filter : filters)
        request(filter);
    std::atomic<int> running{0}, mostAtOnce{0};
    Reports reports;
    queue().start(reports.handler([&](const ImageFilterPtr&) {
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running;
    }));
    queue().waitUntilAllRendersAreFinished();
    EXPECT_EQ(mostAtOnce.load(), 1);
    // The displacement map first; the maps of equal priority that wait for nothing in the pending table's order.
    // (The normal map becomes ready only once the displacement map has left the queue, so its place among its
    // equals is not fixed.)
    std::vector<FilterName> order = reports.order();
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order.front(), FilterName::displacement);
    order.erase(std::remove(order.begin(), order.end(), FilterName::normal), order.end());
    EXPECT_EQ(order, (std::vector<FilterName>{FilterName::displacement, FilterName::diffuse, FilterName::roughness,
                                              FilterName::occlusion}));
}

TEST_F(RenderQueue, NormalMapWaitsForTheDisplacementMapButCoatNormalDoesNot) {
    setWidth(4);
    auto normal = NormalFilter::make(photo);
    auto coatNormal = CoatNormalFilter::make(photo);
    auto displacement = DisplacementFilter::make(photo);
    for (const ImageFilterPtr& filter : std::vector<ImageFilterPtr>{normal, coatNormal, displacement})
        request(filter);

    std::atomic<long long> displacementDone{0};
    Reports reports;
    queue().start(reports.handler([&](const ImageFilterPtr& filter) {
        if (filter->identifier() != FilterName::displacement) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        displacementDone = Clock::now().time_since_epoch().count();
    }));
    queue().waitUntilAllRendersAreFinished();
    ASSERT_EQ(reports.calls.size(), 3u);
    const auto done = Clock::time_point(Clock::duration(displacementDone.load()));
    EXPECT_GE(reports.timeOf(FilterName::normal), done);
    EXPECT_LT(reports.timeOf(FilterName::coatNormal), done);
}

TEST_F(RenderQueue, AnOperationOvertakenByANewerRequestStoresNothing) {
    // One worker, held up by the displacement map, while the roughness map is edited again.
    setWidth(1);
    auto displacement = DisplacementFilter::make(photo);
    auto roughness = RoughnessFilter::make(photo);
    std::atomic<bool> holding{true};
    request(displacement);
    request(roughness);
    Reports reports;
    queue().start(reports.handler([&](const ImageFilterPtr& filter) {
        if (filter->identifier() == FilterName::displacement)
            while (holding)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    while (queue().operationCount() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    roughness->setContrast(4.0f);
    request(roughness);
    queue().start(reports.handler());
    holding = false;
    queue().waitUntilAllRendersAreFinished();

    EXPECT_EQ(reports.order(), (std::vector<FilterName>{FilterName::displacement, FilterName::roughness}));
    auto expected = RoughnessFilter::make(photo);
    expected->setContrast(4.0f);
    EXPECT_LT(testing::maxDifference(roughness->filteredImage(0), expected->filteredImage(0)), 1e-6);
}

TEST_F(RenderQueue, RapidEditsEndWithTheLatestRecipe) {
    auto bigger = img::Image::fromBitmap(testing::photo(256, 192));
    auto roughness = RoughnessFilter::make(bigger);
    auto displacement = DisplacementFilter::make(bigger);
    auto normal = NormalFilter::make(bigger);
    std::atomic<int> reported{0}, reportedWidth{0};
    auto handler = [&](const ImageFilterPtr& filter) {
        // Reads the reported map's state from the worker while the edits go on (a race the sanitizer checks).
        reportedWidth = int(filter->filteredImageSize().width);
        ++reported;
    };
    const int edits = 150;
    for (int i = 0; i < edits; ++i) {
        const float contrast = 0.5f + float(i % 17) * 0.1f;
        roughness->setContrast(contrast);
        roughness->addController({"Blur", "Blur", "", "", i % 3 == 0 ? "0.3" : "0.0"});
        displacement->setContrast(contrast * 0.3f);
        request(roughness);
        request(displacement);
        if (i % 4 == 0) request(normal);
        queue().start(handler);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    queue().waitUntilAllRendersAreFinished();
    EXPECT_GT(reported.load(), 0);

    auto expectedRoughness = RoughnessFilter::make(bigger);
    expectedRoughness->setContrast(roughness->contrast());
    expectedRoughness->addController(*roughness->control("Blur"));
    auto expectedDisplacement = DisplacementFilter::make(bigger);
    expectedDisplacement->setContrast(displacement->contrast());
    ASSERT_NE(roughness->filteredImageSize().width, 0);
    EXPECT_EQ(testing::maxDifference(roughness->filteredImage(0), expectedRoughness->filteredImage(0)), 0);
    EXPECT_EQ(testing::maxDifference(displacement->filteredImage(0), expectedDisplacement->filteredImage(0)), 0);
}

// The displacement map's blur holds the whole map in a float buffer while it renders. Once the last render of the
// queue has ended, that block is given back at once, not kept for a next render: a buffer of the same size then
// starts on fresh memory (the kernel's zeros), not on the blurred heights.
TEST_F(RenderQueue, TheLastRenderGivesItsWholeBuffersBackAtOnce) {
    const int w = 1100, h = 1000; // a float grey buffer of over 4 MB, which the engine keeps for reuse
    const auto large = img::Image::fromBitmap(testing::photo(w, h)); // the filter holds it weakly
    auto displacement = DisplacementFilter::make(large);
    request(displacement);
    queue().start();
    queue().waitUntilAllRendersAreFinished();
    ASSERT_EQ(displacement->filteredImageSize().width, w);
    const auto again = img::detail::Buffer::make(img::IRect{0, 0, w, h}, 1);
    const float* pixels = again->pixels.get();
    EXPECT_TRUE(std::all_of(pixels, pixels + std::size_t(w) * h, [](float v) { return v == 0; }));
}

} // namespace
} // namespace surfkit
