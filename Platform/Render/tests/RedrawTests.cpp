// Frames drawn only when something they show has changed (Renderer::renderIfChanged), as the frame thread of a view
// draws them.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <functional>

#include "Platform/Render/tests/RenderFixtures.h"
#include "Platform/Scene/ImplicitAnimation.h"
#include "Platform/Scene/Transaction.h"

using namespace fixtures;
using platform::scene::ImplicitAnimation;
using platform::scene::Transaction;

TEST(RendererRedraw, AFrameIsDrawnOnlyWhenWhatItShowsHasChanged) {
    REQUIRE_RENDERER(renderer);
    ScenePtr scene = Scene::make();
    NodePtr camera = cameraNode();
    NodePtr lamp = directionalLight({0, 0, -1});
    NodePtr ball = Node::make(makeSphere(), std::string("Ball"));
    scene->rootNode()->addChildNode(camera);
    scene->rootNode()->addChildNode(lamp);
    scene->rootNode()->addChildNode(ball);
    MaterialPtr material = ball->geometry()->firstMaterial();
    platform::render::Renderer& r = renderer->renderer();
    ASSERT_TRUE(renderer->makeCurrent());
    GLuint framebuffer = 0, color = 0;
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 64);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    r.setScene(scene);
    r.setPointOfView(camera);
    const platform::render::RendererOptions options = r.options();
    int width = 64;

    struct Case {
        const char* name;
        std::function<void()> change;
        bool drawn;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        // A copy being made is no change of the scene (collecting a frame makes them).
        {"a material copied", [&] { (void)material->copy(); }, false},
        {"a material's colour", [&] { material->diffuse()->setContents(Color::sRGB(0, 1, 0)); }, true},
        {"a node moved",
         [&] {
             ball->setPosition({0.1, 0, 0});
         },
         true},
        // Cameras and lights are records set field by field: the frame sees them change.
        {"the camera's field of view", [&] { camera->camera()->fieldOfView = 30; }, true},
        {"a light's intensity", [&] { lamp->light()->intensity = 500; }, true},
        {"the size", [&] { width = 48; }, true},
        {"the options",
         [&] {
             auto changed = options;
             changed.samples = 1;
             r.setOptions(changed);
         },
         true},
    };
    ASSERT_TRUE(r.renderIfChanged(width, 64));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(r.renderIfChanged(width, 64), c.drawn);
        EXPECT_FALSE(r.renderIfChanged(width, 64)) << "drawn again with nothing changed since";
    }

    // While an implicit animation runs, what it shows changes with no change made: every frame is drawn, and one
    // more once it has ended.
    auto now = ImplicitAnimation::Clock::now();
    ImplicitAnimation::setClock([&] { return now; });
    Transaction::begin();
    Transaction::setAnimationDuration(1);
    ball->setOpacity(0.5);
    Transaction::commit();
    EXPECT_TRUE(r.renderIfChanged(width, 64));
    now += std::chrono::milliseconds(500);
    EXPECT_TRUE(r.renderIfChanged(width, 64));
    now += std::chrono::seconds(1);
    EXPECT_TRUE(r.renderIfChanged(width, 64));
    EXPECT_FALSE(r.renderIfChanged(width, 64));
    ImplicitAnimation::setClock(nullptr);

    r.setOptions(options);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &color);
}
