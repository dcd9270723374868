// The application document's export lock as a service export takes it: held weakly, so a document that closes
// while its export runs is not kept; each release matches one lock.
#pragma once

#include <memory>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/Export/ExportViewController.h"

namespace lumatex {

class DocumentExportLock : public ExportDocumentLock {
public:
    explicit DocumentExportLock(const std::shared_ptr<Document>& document) : document_(document) {}
    // None for a document of another kind (it has no lock).
    static std::shared_ptr<ExportDocumentLock> of(const std::shared_ptr<surfkit::PBRDocument>& document) {
        auto application = std::dynamic_pointer_cast<Document>(document);
        return application ? std::make_shared<DocumentExportLock>(application) : nullptr;
    }

    void lockDocument() override {
        if (auto document = document_.lock()) document->lockForExport();
    }
    void unlockDocument() override {
        if (auto document = document_.lock()) document->unlockForExport();
    }

private:
    std::weak_ptr<Document> document_;
};

} // namespace lumatex
