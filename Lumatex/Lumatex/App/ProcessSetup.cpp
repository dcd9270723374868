#include "Lumatex/Lumatex/App/ProcessSetup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <chrono>
#include <clocale>
#include <memory>

#include "Lumatex/Lumatex/App/QtMainQueueBackend.h"
#include "Lumatex/Lumatex/App/ThumbnailerService.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Render/Capabilities.h"
#include "Platform/Render/FrameWorker.h"
#include "SurfkitCore/PBRDocument/GPUProbe.h"
#include "SurfkitCore/PBRDocument/ProcessWork.h"
#include "SurfkitUI/Controls/QtPasteboard.h"
#include "SurfkitUI/Controls/WindowPlacement.h"

namespace lumatex {

namespace {
constexpr std::chrono::milliseconds kFrameThreadsWait{20};
} // namespace

void setUpProcess() {
    // QApplication takes the user's locale for the C library too; stored numbers never follow it.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QStringLiteral("Lumatex"));
    QCoreApplication::setOrganizationName(QStringLiteral("Lumatex"));
    // The desktop entry "lumatex.desktop" names the program's windows and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("lumatex"));
    platform::foundation::MainQueue::installBackend(std::make_shared<QtMainQueueBackend>());
    platform::foundation::Bundle::setMainProgram("org.lumatex.Lumatex", "Lumatex");
    platform::foundation::UserDefaults::setProgramName("lumatex");
    surfkit::Pasteboard::setGeneral(std::make_shared<surfkit::ui::QtPasteboard>());
    // No window larger than its screen, or partly off it, appears.
    surfkit::ui::keepWindowsOnScreen();
    // Made once per process, on first use.
    surfkit::GPUProbe::install([] { return platform::render::probeRenderer().fullRenderer(); });
    // The pictures of the program's own documents come from its thumbnailer.
    surfkit::ThumbnailService::setShared(std::make_shared<ThumbnailerService>(ThumbnailerService::besideThisProgram()));
}

bool finishApplicationWork() {
    // The service's running thumbnailers are stopped and answered before the queues end.
    surfkit::ThumbnailService::setShared(nullptr);
    const bool finished = surfkit::finishProcessWork();
    // A 3D view's frame thread ends with the frame it is drawing, which may take long: the program waits only for
    // threads about to end, and else ends without its static objects' teardown (nothing of theirs is needed).
    return platform::render::FrameWorker::finishAll(kFrameThreadsWait) && finished;
}

} // namespace lumatex
