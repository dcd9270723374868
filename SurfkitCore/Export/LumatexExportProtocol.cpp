#include "SurfkitCore/Export/LumatexExportProtocol.h"

#include "SurfkitCore/Export/ExportServiceInterfaces.h"

namespace surfkit {

void LumatexExportReceiver::receive(const platform::ipc::Message& call, Reply reply) {
    // The interface table has checked the method and its arguments' count and kinds.
    if (call.method != ExportServiceInterfaces::exportMethod) return;
    object_->exportTo(call.arguments[0].url()->path, call.arguments[1].url()->path, *call.arguments[2].text(),
                      ExportServiceInterfaces::options(call.arguments[3]), [reply = std::move(reply)] { reply({}); });
}

} // namespace surfkit
