// The wire interface of the export service: options keep their kinds through a frame, the two tables refuse what
// neither side could read, and a request with its callbacks and reply crosses a real connection in order and
// unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>

#include "Platform/IPC/Connection.h"
#include "Platform/IPC/ConnectionError.h"
#include "Platform/IPC/Frame.h"
#include "SurfkitCore/Export/ExportServiceInterfaces.h"
#include "SurfkitCore/Export/LumatexExportProtocol.h"
#include "SurfkitCore/Export/RemoteExportDelegate.h"

namespace surfkit {
namespace {

namespace fs = std::filesystem;
namespace ipc = platform::ipc;
using S = ExportServiceInterfaces;
using Wire = ipc::Value;

ipc::Message throughAFrame(const ipc::Message& message) {
    ipc::FrameReader reader;
    reader.append(ipc::encodeFrame(message));
    auto read = reader.next();
    if (!read) throw std::runtime_error("no whole frame");
    return *read;
}

ipc::Message request(Wire source, Wire destination, Wire format, Wire options) {
    return {ipc::Message::Kind::call, S::exportMethod, {source, destination, format, options}, 1};
}

TEST(ExportServiceInterfacesTest, OptionsKeepTheirKindsThroughAFrame) {
    // A whole-number quality must stay a float and a size an integer: the service reads each only in its own kind.
    const ExportUserInfo options{{"textureSize", 1024},
                                 {"imageQuality", 80.0},
                                 {"nodeName", "Chair"},
                                 {"projectScene", "/a b.obj"},
                                 {"flag", true}};
    const Wire url(ipc::FileURL{"/s.pbr"});
    const ipc::Message read = throughAFrame(request(url, url, "obj", S::wireOptions(options)));
    const auto back = S::options(read.arguments[3]);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, options);
    EXPECT_TRUE(back->at("textureSize").get<std::int64_t>());
    EXPECT_TRUE(back->at("imageQuality").get<double>());

    EXPECT_FALSE(S::options(throughAFrame(request(url, url, "obj", S::wireOptions(std::nullopt))).arguments[3]));
    // Entries of kinds options never hold count as absent; the rest of the dictionary stays.
    const Wire peer(Wire::Dictionary{{"material", Wire("Wood")}, {"nested", Wire(Wire::List{Wire(1)})}});
    EXPECT_EQ(S::options(peer), (ExportUserInfo{{"material", "Wood"}}));
    EXPECT_THROW(S::wireOptions(ExportUserInfo{{"colour", platform::scene::Color::white()}}), std::invalid_argument);
}

TEST(ExportServiceInterfacesTest, TheTablesRefuseWhatTheOtherSideCannotRead) {
    const Wire url(ipc::FileURL{"/s.pbr"});
    const Wire options(Wire::Dictionary{{"material", Wire("Wood")}});
    const auto protocol = S::lumatexExportProtocol();
    const auto delegate = S::exportDelegate();
    struct Case {
        const char* name;
        const ipc::Interface* table;
        ipc::Message message;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"a request", protocol.get(), request(url, url, "dae", options), true},
        {"a request without options", protocol.get(), request(url, url, "dae", Wire()), true},
        {"an integer as the source", protocol.get(), request(Wire(1), url, "dae", options), false},
        {"a text as the destination", protocol.get(), request(url, Wire("/d.obj"), "dae", options), false},
        {"an integer as the format", protocol.get(), request(url, url, Wire(11), options), false},
        {"a list as the options", protocol.get(), request(url, url, "dae", Wire(Wire::List{})), false},
        {"a request without a reply",
         protocol.get(),
         {ipc::Message::Kind::call, S::exportMethod, {url, url, Wire("dae"), options}, std::nullopt},
         false},
        {"a progress", delegate.get(), {ipc::Message::Kind::call, S::progressMethod, {url, Wire(0.5)}, {}}, true},
        {"a progress as an integer",
         delegate.get(),
         {ipc::Message::Kind::call, S::progressMethod, {url, Wire(1)}, {}},
         false},
        {"a failure without an error",
         delegate.get(),
         {ipc::Message::Kind::call, S::exportDidFailedMethod, {url, Wire()}, {}},
         true},
        {"a failure with a text for its error",
         delegate.get(),
         {ipc::Message::Kind::call, S::exportDidFailedMethod, {url, Wire("failed")}, {}},
         false},
        {"a request sent to the client", delegate.get(), request(url, url, "dae", options), false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        if (item.accepted)
            EXPECT_NO_THROW(item.table->checkCall(item.message));
        else
            EXPECT_THROW(item.table->checkCall(item.message), ipc::ConnectionError);
    }
}

// The client's end: the callbacks and the reply as lines, in arrival order.
class Lines : public ExportDelegate {
public:
    void beginExport(const fs::path& url) override { add("begin " + url.string()); }
    void processingURL(const fs::path& url) override { add("processing " + url.string()); }
    void progress(const fs::path& url, float value) override {
        add("progress " + url.string() + " " + std::to_string(value));
    }
    void exportDidFinished(const fs::path& url) override { add("finish " + url.string()); }
    void exportDidFailed(const fs::path& url, const ExportErrorRecord& error) override {
        add("fail " + url.string() + " " + error.domain + " " + std::to_string(error.code) + " " +
            error.localizedDescription + " " + error.localizedFailureReason.value_or("(no reason)"));
    }
    void add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        changed_.notify_all();
    }
    std::vector<std::string> waitForReply() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !lines_.empty() && lines_.back() == "reply"; });
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// The service's end: answers each request with a fixed run of callbacks through the connection's proxy.
class Scripted : public LumatexExportProtocol {
public:
    std::shared_ptr<ExportDelegate> callbacks;
    std::optional<ExportUserInfo> received;

    void exportTo(const fs::path& source, const fs::path& destination, const std::string& format,
                  std::optional<ExportUserInfo> userInfo, std::function<void()> completionHandler) override {
        received = userInfo;
        callbacks->beginExport(destination);
        callbacks->processingURL(destination.parent_path() / (format + "_textures") / source.filename());
        callbacks->progress(destination, 0.25f);
        callbacks->exportDidFailed(destination, {"ExporterError", 3, "Cannot write.", std::nullopt});
        callbacks->exportDidFailed(destination, {"PBRError", 7, "Cannot read.", "No such file."});
        callbacks->exportDidFinished(destination);
        completionHandler();
    }
};

TEST(ExportServiceInterfacesTest, ARequestItsCallbacksAndItsReplyCrossAConnectionInOrder) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    auto client = ipc::Connection::adopt(platform::foundation::FileDescriptor(ends[0]));
    auto service = ipc::Connection::adopt(platform::foundation::FileDescriptor(ends[1]));

    auto scripted = std::make_shared<Scripted>();
    scripted->callbacks = std::make_shared<RemoteExportDelegate>(service);
    service->setExportedInterface(S::lumatexExportProtocol());
    service->setRemoteObjectInterface(S::exportDelegate());
    service->setExportedObject(std::make_shared<LumatexExportReceiver>(scripted));
    auto lines = std::make_shared<Lines>();
    client->setExportedInterface(S::exportDelegate());
    client->setRemoteObjectInterface(S::lumatexExportProtocol());
    client->setExportedObject(std::make_shared<ExportDelegateReceiver>(lines));
    service->resume();
    client->resume();

    const ExportUserInfo options{{"textureSize", 512}, {"imageQuality", 90.0}};
    client->send(
        S::exportMethod,
        {Wire(ipc::FileURL{"/in/Flat.pbr"}), Wire(ipc::FileURL{"/out/Wood.obj"}), Wire("obj"), S::wireOptions(options)},
        [lines](const std::vector<Wire>&) { lines->add("reply"); },
        [lines](const ipc::ConnectionError& error) { lines->add("error " + std::to_string(error.code())); });
    EXPECT_EQ(lines->waitForReply(), (std::vector<std::string>{
                                         "begin /out/Wood.obj",
                                         "processing /out/obj_textures/Flat.pbr",
                                         "progress /out/Wood.obj 0.250000",
                                         "fail /out/Wood.obj ExporterError 3 Cannot write. (no reason)",
                                         "fail /out/Wood.obj PBRError 7 Cannot read. No such file.",
                                         "finish /out/Wood.obj",
                                         "reply",
                                     }));
    EXPECT_EQ(scripted->received, options);
    client->invalidate();
    client->waitUntilFinished();
    service->waitUntilFinished();
}

} // namespace
} // namespace surfkit
