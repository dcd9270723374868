// lumatex-export-service: the export service. Started by its client for one connection, with the connection's
// socket on descriptor 3; it runs the requests that come over it and ends with the connection. It has no options.
#include <cstdlib>
#include <memory>

#include "Lumatex/LumatexExport/LumatexExportDelegate.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/IPC/ServiceListener.h"
#include "SurfkitCore/PBRDocument/ProcessWork.h"

int main() {
    platform::foundation::Bundle::setMainProgram("org.lumatex.export-service", "lumatex-export-service");
    // The service's own settings: what a request stores never reaches the application's.
    platform::foundation::UserDefaults::setProgramName("lumatex-export-service");

    static const auto delegate = std::make_shared<lumatex::LumatexExportDelegate>();
    auto& listener = platform::ipc::ServiceListener::serviceListener();
    listener.setDelegate(delegate.get());
    const bool served = listener.resume();
    // A client that went away mid-export takes the export with it: nobody waits for it any longer.
    if (delegate->isBusy()) std::_Exit(EXIT_SUCCESS);
    // The documents' renders, scene loads and the export threads end before the statics go.
    const int status = served ? EXIT_SUCCESS : EXIT_FAILURE;
    if (!surfkit::finishProcessWork()) std::_Exit(status);
    return status;
}
