// The real service program, started per connection as the application starts it: two requests at once on two
// connections, each hearing only its own export; a service killed mid-export; the failures every request still gets
// a reply for; the service's own settings; and the in-process fallback when no service can be started.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

#include "Lumatex/LumatexExport/LumatexExportDelegate.h"
#include "Lumatex/LumatexExport/RequestScene.h"
#include "Lumatex/LumatexExport/tests/ServiceTestSupport.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/Export/ExportRunner.h"
#include "SurfkitCore/Export/ExportServiceClient.h"
#include "SurfkitCore/Export/ExportServiceInterfaces.h"
#include "SurfkitCore/Export/RemoteExportDelegate.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"

using namespace lumatex;
using namespace lumatex::testing;
using platform::ipc::Connection;
using platform::ipc::ConnectionError;
using surfkit::ExportServiceClient;
using surfkit::ExportUserInfo;

namespace {

struct Export {
    std::shared_ptr<Recording> listener = std::make_shared<Recording>();
    std::shared_ptr<Connection> connection;
};

Export start(const fs::path& source, const fs::path& destination, const std::string& format,
             std::optional<ExportUserInfo> options, std::shared_ptr<Recording> listener = nullptr) {
    Export job;
    if (listener) job.listener = std::move(listener);
    auto recording = job.listener;
    job.connection = ExportServiceClient::exportWithService(
        source, destination, format, options, recording, [recording] { recording->replied(); },
        [recording](const ConnectionError& error) { recording->failed(error); });
    return job;
}

// Whether Assimp's own command-line reader loads the file.
bool assimpLoads(const fs::path& file) {
    const std::string command = std::string(LUMATEX_ASSIMP) + " info '" + file.string() + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Every line names the destination or a file in its texture folder.
void expectOnlyItsOwn(const Recording& recording, const fs::path& destination) {
    const std::string textures = (destination.parent_path() / (destination.stem().string() + "_textures")).string();
    for (const auto& line : recording.lines()) {
        if (line == "reply") continue;
        const std::string url = line.substr(line.find(' ') + 1);
        EXPECT_TRUE(url == destination.string() || url.rfind(textures + "/", 0) == 0) << line;
    }
}

void expectReaped(const Connection& connection) {
    errno = 0;
    EXPECT_EQ(::waitpid(*connection.processIdentifier(), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace

TEST_F(ServiceTest, TwoRequestsOnTwoConnectionsEachHearOnlyTheirOwnExport) {
    const fs::path obj = folder_ / "Wood.obj";
    const fs::path dae = folder_ / "Chair.dae";
    Export flat = start(flatDocument(), obj, "obj", ExportUserInfo{{"material", "Wood"}});
    Export package = start(packageDocument(), dae, "dae", ExportUserInfo{{"projectScene", scene().string()}});
    ASSERT_TRUE(flat.listener->waitForEnd());
    ASSERT_TRUE(package.listener->waitForEnd());
    for (const auto* job : {&flat, &package}) {
        const auto lines = job->listener->lines();
        SCOPED_TRACE(::testing::PrintToString(lines));
        EXPECT_EQ(lines.front().rfind("begin ", 0), 0u);
        EXPECT_EQ(lines.back(), "reply");
        EXPECT_EQ(lines[lines.size() - 2].rfind("finish ", 0), 0u);
        // Between begin and finish: the texture files and the writer's progress.
        for (const char* word : {"processing ", "progress "})
            EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                                   [word](const std::string& line) { return line.rfind(word, 0) == 0; }),
                      lines.end())
                << word;
        EXPECT_TRUE(job->listener->errors().empty());
        job->connection->waitUntilFinished();
        expectReaped(*job->connection);
        // The service ended with its connection, of its own accord.
        const auto status = job->connection->terminationStatus();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
    expectOnlyItsOwn(*flat.listener, obj);
    expectOnlyItsOwn(*package.listener, dae);
    EXPECT_TRUE(assimpLoads(obj));
    EXPECT_TRUE(assimpLoads(dae));
}

TEST_F(ServiceTest, EachConnectionOfOneServiceHearsOnlyTheRequestsItCarried) {
    // One service object with two connections, both accepted before either request arrives: the callbacks of the
    // first connection's request must not go to the connection accepted last.
    const auto service = std::make_shared<LumatexExportDelegate>();
    struct Client {
        std::shared_ptr<Connection> connection, serviceEnd;
        std::shared_ptr<Recording> listener = std::make_shared<Recording>();
        fs::path destination;
    };
    std::vector<Client> clients(2);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        Client& client = clients[i];
        client.destination = folder_ / (i == 0 ? "First.obj" : "Second.obj");
        client.serviceEnd = Connection::adopt(platform::foundation::FileDescriptor(ends[1]));
        ASSERT_TRUE(service->shouldAcceptNewConnection(client.serviceEnd));
        client.connection = Connection::adopt(platform::foundation::FileDescriptor(ends[0]));
        client.connection->setRemoteObjectInterface(surfkit::ExportServiceInterfaces::lumatexExportProtocol());
        client.connection->setExportedInterface(surfkit::ExportServiceInterfaces::exportDelegate());
        client.connection->setExportedObject(std::make_shared<surfkit::ExportDelegateReceiver>(client.listener));
        client.connection->resume();
    }
    for (Client& client : clients) {
        auto listener = client.listener;
        client.connection->send(
            surfkit::ExportServiceInterfaces::exportMethod,
            {platform::ipc::Value(platform::ipc::FileURL{flatDocument()}),
             platform::ipc::Value(platform::ipc::FileURL{client.destination}), platform::ipc::Value("obj"),
             surfkit::ExportServiceInterfaces::wireOptions(ExportUserInfo{{"material", "Wood"}})},
            [listener](const std::vector<platform::ipc::Value>&) {
                listener->replied();
                // The service's road runs on this thread's loop: wake it to see the reply.
                platform::foundation::MainQueue::async([] {});
            },
            [listener](const ConnectionError& error) {
                listener->failed(error);
                platform::foundation::MainQueue::async([] {});
            });
    }
    const auto replied = [&] {
        for (const Client& client : clients) {
            const auto lines = client.listener->lines();
            if (lines.empty() || lines.back() != "reply") return false;
        }
        return true;
    };
    ASSERT_TRUE(platform::foundation::MainQueue::runUntil(replied, std::chrono::minutes(2)));
    for (const Client& client : clients) {
        const auto lines = client.listener->lines();
        SCOPED_TRACE(::testing::PrintToString(lines));
        EXPECT_EQ(lines.front(), "begin " + client.destination.string());
        EXPECT_EQ(lines[lines.size() - 2], "finish " + client.destination.string());
        expectOnlyItsOwn(*client.listener, client.destination);
        client.connection->invalidate();
        client.connection->waitUntilFinished();
        client.serviceEnd->waitUntilFinished();
    }
}

TEST_F(ServiceTest, RequestsOfOneProcessRunOneAtATimeInArrivalOrder) {
    // Two requests on one connection, the second with another maximum image size, which would shrink the first's
    // textures if the two overlapped: the first export runs to its reply before the second begins.
    auto connection = Connection::spawn(*platform::foundation::Bundle::helperProgram("lumatex-export-service"));
    auto listener = std::make_shared<Recording>();
    connection->setRemoteObjectInterface(surfkit::ExportServiceInterfaces::lumatexExportProtocol());
    connection->setExportedInterface(surfkit::ExportServiceInterfaces::exportDelegate());
    connection->setExportedObject(std::make_shared<surfkit::ExportDelegateReceiver>(listener));
    connection->resume();
    std::atomic<int> replies{0};
    for (const char* name : {"First.obj", "Second.obj"}) {
        const ExportUserInfo options{{"material", "Wood"}, {"textureSize", name[0] == 'F' ? 0 : 16}};
        connection->send(
            surfkit::ExportServiceInterfaces::exportMethod,
            {platform::ipc::Value(platform::ipc::FileURL{flatDocument()}),
             platform::ipc::Value(platform::ipc::FileURL{folder_ / name}), platform::ipc::Value("obj"),
             surfkit::ExportServiceInterfaces::wireOptions(options)},
            [&, listener](const std::vector<platform::ipc::Value>&) {
                if (++replies == 2) listener->replied();
            },
            [listener](const ConnectionError& error) { listener->failed(error); });
    }
    ASSERT_TRUE(listener->waitForEnd());
    const auto lines = listener->lines();
    SCOPED_TRACE(::testing::PrintToString(lines));
    ASSERT_EQ(replies.load(), 2);
    const auto firstFinish = std::find(lines.begin(), lines.end(), "finish " + (folder_ / "First.obj").string());
    const auto secondBegin = std::find(lines.begin(), lines.end(), "begin " + (folder_ / "Second.obj").string());
    ASSERT_NE(firstFinish, lines.end());
    ASSERT_NE(secondBegin, lines.end());
    EXPECT_LT(firstFinish, secondBegin);
    connection->invalidate();
    connection->waitUntilFinished();
    expectReaped(*connection);
}

TEST_F(ServiceTest, AServiceKilledMidExportGivesTheErrorHandlerAndNoReply) {
    // A large photo, so that the export is still writing its textures when the first progress arrives.
    surfkit::testing::writeBytes(photo(), jpegBytes(2000, 2000));
    class Killing : public Recording {
    public:
        std::atomic<pid_t> service{0};
        std::atomic<bool> killed{false};
        std::chrono::steady_clock::time_point killedAt;
        void progress(const fs::path& url, float value) override {
            Recording::progress(url, value);
            if (!killed.exchange(true)) {
                while (service.load() == 0)
                    std::this_thread::yield();
                killedAt = std::chrono::steady_clock::now();
                ::kill(service.load(), SIGKILL);
            }
        }
    };
    auto listener = std::make_shared<Killing>();
    // The listener learns the service's process before the first callback can come: the callbacks wait for the
    // request, which this thread sends.
    Export job = start(flatDocument(), folder_ / "Wood.obj", "obj", ExportUserInfo{{"material", "Wood"}}, listener);
    listener->service = *job.connection->processIdentifier();
    ASSERT_TRUE(listener->waitForEnd(std::chrono::minutes(2)));
    ASSERT_TRUE(listener->killed);
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_LT(ended - listener->killedAt, std::chrono::seconds(2));
    const auto lines = listener->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "reply"), 0) << ::testing::PrintToString(lines);
    ASSERT_TRUE(listener->connectionError());
    EXPECT_EQ(listener->connectionError()->errorCode(), ConnectionError::Code::interrupted);
    EXPECT_FALSE(listener->connectionError()->errorDescription().empty());
    job.connection->waitUntilFinished();
    expectReaped(*job.connection);
    ASSERT_TRUE(job.connection->terminationStatus());
    EXPECT_TRUE(WIFSIGNALED(*job.connection->terminationStatus()));
}

TEST_F(ServiceTest, FailuresBeforeTheExportAreReportedAndStillReplied) {
    fs::create_directories(folder_ / "Upper.PBRP");
    fs::copy(packageDocument() / "Configuration.json", folder_ / "Upper.PBRP" / "Configuration.json");
    struct Case {
        const char* name;
        fs::path source;
        std::string format;
        std::optional<ExportUserInfo> options;
        std::optional<surfkit::ExporterError::Code> failure; // none: exported
    };
    const std::vector<Case> cases{
        {"a format outside the table", flatDocument(), "OBJ", ExportUserInfo{{"material", "Wood"}},
         surfkit::ExporterError::Code::unsupportedFileFormat},
        {"\"unknown\" is a format: the extension chooses the exporter", flatDocument(), "unknown",
         ExportUserInfo{{"material", "Wood"}}, std::nullopt},
        {"an unreadable snapshot", folder_ / "Missing.pbr", "obj", ExportUserInfo{{"material", "Wood"}},
         surfkit::ExporterError::Code::fileError},
        {"\"PBRP\" is opened as a flat document", folder_ / "Upper.PBRP", "obj", ExportUserInfo{{"material", "Wood"}},
         surfkit::ExporterError::Code::fileError},
        {"no options", flatDocument(), "obj", std::nullopt, surfkit::ExporterError::Code::internalError},
        {"no project scene of that name", packageDocument(), "obj", ExportUserInfo{{"material", "Glass"}},
         surfkit::ExporterError::Code::internalError},
    };
    std::vector<Export> jobs;
    for (std::size_t i = 0; i < cases.size(); ++i)
        jobs.push_back(
            start(cases[i].source, folder_ / ("out" + std::to_string(i) + ".obj"), cases[i].format, cases[i].options));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(jobs[i].listener->waitForEnd());
        const auto lines = jobs[i].listener->lines();
        SCOPED_TRACE(::testing::PrintToString(lines));
        EXPECT_EQ(lines.back(), "reply");
        const auto errors = jobs[i].listener->errors();
        if (cases[i].failure) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].domain, "ExporterError");
            EXPECT_EQ(errors[0].code, static_cast<int>(*cases[i].failure));
            EXPECT_EQ(lines.size(), 2u);
        } else {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(lines[lines.size() - 2].rfind("finish ", 0), 0u);
        }
    }
}

TEST_F(ServiceTest, ARelativeDestinationIsTheClientsOwnFolder) {
    const fs::path before = fs::current_path();
    fs::create_directories(folder_ / "out");
    fs::current_path(folder_);
    Export job = start("Flat.pbr", "out/Wood.usda", "usda", ExportUserInfo{{"material", "Wood"}});
    const bool ended = job.listener->waitForEnd();
    fs::current_path(before);
    ASSERT_TRUE(ended);
    const auto lines = job.listener->lines();
    SCOPED_TRACE(::testing::PrintToString(lines));
    EXPECT_TRUE(job.listener->errors().empty());
    EXPECT_EQ(lines[lines.size() - 2], "finish " + (folder_ / "out" / "Wood.usda").string());
    EXPECT_TRUE(fs::is_regular_file(folder_ / "out" / "Wood.usda"));
    EXPECT_TRUE(fs::is_directory(folder_ / "out" / "Wood_textures"));
}

TEST_F(ServiceTest, TheServiceKeepsItsSettingsToItself) {
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "Lumatex";
    Export job = start(flatDocument(), folder_ / "Wood.obj", "obj",
                       ExportUserInfo{{"material", "Wood"}, {"imageQuality", 55.0}, {"textureSize", 64}});
    ASSERT_TRUE(job.listener->waitForEnd());
    std::ifstream file(config / "lumatex-export-service.json");
    const auto stored = nlohmann::json::parse(file, nullptr, false);
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored.value("JPGQuality", 0.0), 55.0);
    EXPECT_EQ(stored.value("ExportImageSize", std::string()), "64");
    EXPECT_FALSE(fs::exists(config / "lumatex.json"));
    EXPECT_FALSE(platform::foundation::UserDefaults::standard().object("JPGQuality"));
}

TEST_F(ServiceTest, WithoutAServiceTheSameRequestRunsInProcessWithTheSameCallbacks) {
    const fs::path destination = folder_ / "Wood.obj";
    const ExportUserInfo options{{"material", "Wood"}};
    EXPECT_THROW(ExportServiceClient::exportWithService(flatDocument(), destination, "obj", options,
                                                        std::make_shared<Recording>(), nullptr, nullptr,
                                                        folder_ / "no-such-service"),
                 ConnectionError);

    auto request = std::make_shared<ExportRequest>();
    request->sourceURL = flatDocument();
    request->destinationURL = destination;
    request->documentType = surfkit::PBRDocument::PBRDocumentType;
    request->fileType = surfkit::PBRDocumentFileType::obj;
    request->userInfo = options;
    bool opened = false;
    openRequestScene(request, [&](std::exception_ptr failure) {
        EXPECT_FALSE(failure);
        opened = true;
    });
    ASSERT_TRUE(platform::foundation::MainQueue::runUntil([&] { return opened; }, std::chrono::seconds(60)));
    auto inProcess = std::make_shared<Recording>();
    surfkit::ExportInfo info({}, destination, request->document, request->document,
                             request->document->currentThumbnail(), request->fileType);
    surfkit::ExportRunner::run(request->projectScene->scene(), requestExportNode(*request), info, options, inProcess,
                               [inProcess] { inProcess->replied(); });
    ASSERT_TRUE(inProcess->waitForEnd());
    closeRequestDocument(*request);

    Export service = start(flatDocument(), destination, "obj", options);
    ASSERT_TRUE(service.listener->waitForEnd());
    EXPECT_EQ(inProcess->lines(), service.listener->lines());
    EXPECT_TRUE(assimpLoads(destination));
}
