// The document object: construction and teardown, the file URL, material key, permission requests, the close
// protocol and the host hooks.
#include "SurfkitCore/PBRDocument/PBRDocument.h"

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace surfkit {

namespace fs = std::filesystem;
using platform::foundation::DocumentTypeRegistry;

PBRDocument::PBRDocument() = default;

PBRDocument::PBRDocument(const fs::path& fileURL) {
    setFileURL(fileURL);
}

PBRDocument::PBRDocument(std::optional<Configuration> configuration)
    : configuration_(configuration ? std::move(*configuration) : Configuration()) {}

PBRDocument::~PBRDocument() {
    lifetime_.reset();
    // The undo actions of its edits call back into the document.
    if (auto* manager = undoManager()) manager->removeAllActions(this);
    selectedProjectScene_.reset();
    projectScenes_.clear();
    thumbnails_.clear();
    filterSet_.reset();
    docWrapper_.reset();
    imageCache_.reset();
    watermark_.reset();
    permissionRequests_.clear();
}

const DocumentTypeRegistry& PBRDocument::typeRegistry() const {
    static const DocumentTypeRegistry registry({
        {PBRDocumentType, {"pbr"}, false, true},
        {PBRPackageDocumentType, {"pbrp"}, true, true},
        {GLTFModelType, {"gltf", "glb"}, false, false},
    });
    return registry;
}

void PBRDocument::setFileURL(std::optional<fs::path> url) {
    Document::setFileURL(std::move(url));
    platform::foundation::MainQueue::async([alive = std::weak_ptr<char>(lifetime_), document = this] {
        if (alive.expired()) return;
        platform::foundation::NotificationCenter::defaultCenter().post(FileURLDidSetNotification, document);
    });
}

std::string PBRDocument::materialKey(const std::optional<std::string>&) const {
    return configuration_.selection.materialKey(identifier());
}

// --- Files it could not read ---------------------------------------------------------------------------------------

void PBRDocument::addPermissionRequest(const fs::path& url, std::exception_ptr error) {
    const ConfigurationSelection& selection = configuration_.selection;
    const int code = errorCode(error);
    for (const auto& entry : permissionRequests_)
        if (entry.selection == selection && errorCode(entry.error) == code) return;
    permissionRequests_.push_back(URLRequestError{selection, url, std::move(error)});
}

std::optional<std::vector<URLRequestError>> PBRDocument::permissionRequests() const {
    if (permissionRequests_.empty()) return std::nullopt;
    return permissionRequests_;
}

std::string PBRDocument::permissionRequestsDescription() const {
    std::string text;
    for (const auto& entry : permissionRequests_)
        text += entry.description() + "\n";
    return text;
}

// --- Closing -------------------------------------------------------------------------------------------------------

void PBRDocument::cleanup(bool) {}

void PBRDocument::canClose(CloseAnswer answer) {
    closingBlock_ = std::move(answer);
    Document::canClose([](Document& document, bool shouldClose) {
        static_cast<PBRDocument&>(document).documentShouldClose(shouldClose);
    });
}

void PBRDocument::documentShouldClose(bool shouldClose) {
    cleanup(shouldClose);
    // Taken before it runs: the requester may ask again from inside its answer.
    CloseAnswer answer = std::move(closingBlock_);
    closingBlock_ = nullptr;
    if (answer) answer(*this, shouldClose);
}

// --- Host hooks ----------------------------------------------------------------------------------------------------

void PBRDocument::handleMessage(const std::string& message, std::exception_ptr error,
                                MessageCompletion completionHandler) {
    if (completionHandler) completionHandler(message, error);
}

void PBRDocument::handleImageLoadError(std::exception_ptr error, const std::string&,
                                       ImageLoadCompletion completionHandler) {
    if (completionHandler) completionHandler(std::nullopt, std::nullopt, error);
}

void PBRDocument::presentSceneLoadError(std::exception_ptr) {}

} // namespace surfkit
