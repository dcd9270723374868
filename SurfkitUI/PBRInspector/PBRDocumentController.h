// Typed access to the document a controller shows, a copy of its configuration and its filter set: what the panes of a
// document window and the workspace have in common, so that code needing only the shown document treats them alike.
#pragma once

#include <memory>
#include <optional>

#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace surfkit::ui {

class PBRDocumentController {
public:
    virtual ~PBRDocumentController() = default;
    // The document shown, or none.
    virtual std::shared_ptr<PBRDocument> document() const = 0;
    // A copy of the document's configuration (changing it changes nothing in the document); none without a document.
    virtual std::optional<Configuration> configuration() const = 0;
    // The document's filter set; none without a document, and none while the document has none.
    virtual std::shared_ptr<FilterSet> filterSet() const = 0;
};

} // namespace surfkit::ui
