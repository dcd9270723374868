/*
 * Checks that the renderer probe and a freshly created offscreen context report the same renderer,
 * and that the context can be released again.
 */
#include <gtest/gtest.h>

#include "Platform/Render/Capabilities.h"
#include "Platform/Render/OffscreenContext.h"

using namespace platform::render;

TEST(OffscreenContext, ProbeAndContextAgree) {
    const RendererCapabilities& probe = probeRenderer();
    if (!probe.canRender()) GTEST_SKIP() << probe.reason;
    auto context = OffscreenContext::create();
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->isCurrent());
    // Packs the version into two digits, so 3.3 gives 33 and just passes.
    EXPECT_GE(context->majorVersion() * 10 + context->minorVersion(), 33);
    RendererCapabilities current = currentContextCapabilities();
    EXPECT_TRUE(current.coreProfile);
    EXPECT_EQ(current.fullRenderer(), probe.fullRenderer());
    context->doneCurrent();
    EXPECT_FALSE(context->isCurrent());
}
