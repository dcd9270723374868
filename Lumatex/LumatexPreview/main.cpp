// lumatex-preview FILE: shows a Lumatex document's material on its scene in a window ("Open With" hands FILE over
// as a path or a file URI). lumatex-preview -s SIZE FILE OUT.png: writes that preview as a SIZE x SIZE PNG (SIZE
// from 1 to 1024) without a display, rendered offscreen. A document that cannot be read ends the program with a
// non-zero status and one line on stderr, before any window shows; so does a bad size or an image that cannot be
// written (no file is left then).
#include <QApplication>
#include <QFileInfo>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Lumatex/Lumatex/App/QtMainQueueBackend.h"
#include "Lumatex/Lumatex/SceneView/SceneSnapshot.h"
#include "Lumatex/LumatexPreview/PreviewDocument.h"
#include "Lumatex/LumatexPreview/PreviewScene.h"
#include "Lumatex/LumatexPreview/PreviewWidget.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/ImageConversions.h"
#include "Platform/Render/Capabilities.h"
#include "SurfkitCore/PBRDocument/GPUProbe.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRDocument/URLRequestError.h"

namespace {

constexpr const char* kProgram = "lumatex-preview";
constexpr const char* kUsage = "usage: lumatex-preview FILE | lumatex-preview -s SIZE FILE OUT.png";
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
constexpr auto kLoadTimeout = std::chrono::seconds(60);

int fail(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
    return EXIT_FAILURE;
}

std::optional<std::filesystem::path> fileArgument(const char* text, std::string& problem) {
    auto file = lumatex::fileFromArgument(text);
    if (!file) problem = "\"" + std::string(text) + "\" is neither a path nor a file URI";
    return file;
}

// The image mode: the same scene, rendered through the offscreen renderer; no window system is needed.
int writePreviewImage(const char* sizeText, const char* fileText, const std::filesystem::path& output) {
    const auto size = lumatex::previewSizeArgument(sizeText);
    if (!size)
        return fail("the size \"" + std::string(sizeText) + "\" is not a whole number from 1 to " +
                    std::to_string(lumatex::maximumPreviewSize));
    std::string problem;
    const auto file = fileArgument(fileText, problem);
    if (!file) return fail(problem);
    std::shared_ptr<surfkit::PBRDocument> document;
    try {
        document = lumatex::readPreviewDocument(*file);
    } catch (...) {
        return fail(surfkit::errorDescription(std::current_exception()));
    }
    std::optional<lumatex::PreviewScene> scene;
    bool answered = false;
    lumatex::loadPreviewScene(document, [&](std::optional<lumatex::PreviewScene> loaded) {
        scene = std::move(loaded);
        answered = true;
    });
    platform::foundation::MainQueue::runUntil([&] { return answered; }, kLoadTimeout);
    if (!scene) return fail("the document gives no scene to preview");
    std::string reason;
    auto renderer = platform::render::OffscreenRenderer::create(&reason);
    if (!renderer) return fail("no OpenGL context for the render: " + reason);
    const auto image = lumatex::sceneSnapshot(*renderer, scene->shown, surfkit::defaultCameraNode(*scene->shown), *size,
                                              *size, lumatex::documentImageResolver(document));
    const auto png = image ? platform::imaging::pngData(image) : std::nullopt;
    if (!png) return fail("the preview could not be rendered");
    try {
        platform::foundation::writeFileAtomically(output, *png);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    return EXIT_SUCCESS;
}

int showPreviewWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    // QApplication takes the user's locale for the C library too; stored numbers never follow it.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgram));
    platform::foundation::MainQueue::installBackend(std::make_shared<lumatex::QtMainQueueBackend>());
    // The built-in loop takes the main queue back before the application goes, however this ends.
    struct BackendGuard {
        ~BackendGuard() { platform::foundation::MainQueue::installBackend(nullptr); }
    } backendGuard;
    std::string problem;
    const auto file = fileArgument(argv[1], problem);
    if (!file) return fail(problem);
    int status = EXIT_SUCCESS;
    {
        lumatex::PreviewWidget window;
        std::exception_ptr failure;
        window.preparePreviewOfFile(*file, [&](std::exception_ptr error) { failure = error; });
        if (failure) return fail(surfkit::errorDescription(failure));
        window.setWindowTitle(QFileInfo(QString::fromStdString(file->string())).fileName());
        window.resize(kWindowWidth, kWindowHeight);
        window.show();
        status = application.exec();
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    platform::foundation::Bundle::setMainProgram("org.lumatex.preview", kProgram);
    // The previewer's own settings ("Animate"); the application's are never read here.
    platform::foundation::UserDefaults::setProgramName(kProgram);
    surfkit::GPUProbe::install([] { return platform::render::probeRenderer().fullRenderer(); });
    int status;
    if (argc == 5 && std::string_view(argv[1]) == "-s")
        status = writePreviewImage(argv[2], argv[3], argv[4]);
    else if (argc == 2 && argv[1][0] != '-')
        status = showPreviewWindow(argc, argv);
    else
        status = fail(kUsage);
    lumatex::finishProcessWork();
    // Nothing is left running and the statics are not needed any more: the offscreen contexts they hold are not
    // torn down after the display connection has gone.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
