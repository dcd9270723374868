#include "SurfkitCore/PBRConfiguration/AsyncOperation.h"

#include <string>

#include "Platform/Foundation/Logger.h"

namespace surfkit {

void AsyncOperation::setExecuting(bool value) {
    willChangeValue(isExecutingKey);
    isExecuting_.store(value);
    didChangeValue(isExecutingKey);
}

void AsyncOperation::setFinished(bool value) {
    willChangeValue(isFinishedKey);
    isFinished_.store(value);
    didChangeValue(isFinishedKey);
}

void AsyncOperation::start() {
    setExecuting(true);
    // An exception escaping the work would leave the operation executing for ever, and its queue and dependants
    // waiting on it; it is logged and the operation ends as usual.
    try {
        execute();
    } catch (const std::exception& error) {
        platform::foundation::logError("AsyncOperation", "operation \"" + name() + "\" failed: " + error.what());
    } catch (...) {
        platform::foundation::logError("AsyncOperation", "operation \"" + name() + "\" failed");
    }
    setExecuting(false);
    setFinished(true);
}

} // namespace surfkit
