// The error of the exporters and of the export paths that documents take: each case carries the file, item, folder,
// extension, node or reason concerned and gives a short description and a failure reason through the string table.
#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRFilter/ExportItem.h"

namespace surfkit {

class ExporterError : public platform::foundation::Error {
public:
    enum class Code {
        fileError,
        itemError,
        directoryWarning,
        unsupportedFileFormat,
        exportNode,
        internalError,
        tempDirectory,
        templateDirectory,
        creationFailure,
        unsupportedEvent
    };

    static constexpr const char* domainName = "ExporterError";

    // With a reason (a reader's own words on what is wrong with the file), the failure reason ends with it.
    static ExporterError fileError(const std::string& file, const std::optional<std::string>& reason = std::nullopt);
    static ExporterError itemError(const ExportItem& item);
    static ExporterError directoryWarning(const std::optional<std::string>& dir);
    static ExporterError unsupportedFileFormat(const std::string& ext);
    static ExporterError exportNode(const platform::scene::NodePtr& node);
    static ExporterError internalError(const std::string& reason);
    static ExporterError tempDirectory();
    static ExporterError templateDirectory();
    static ExporterError creationFailure();
    static ExporterError unsupportedEvent();

    Code errorCode() const noexcept { return errorCode_; }
    // The file of fileError, the folder of directoryWarning, the extension of unsupportedFileFormat and the reason
    // of internalError; none for the other cases.
    const std::optional<std::string>& text() const noexcept { return text_; }
    const std::optional<ExportItem>& item() const noexcept { return item_; }
    const platform::scene::NodePtr& node() const noexcept { return node_; }

private:
    ExporterError(Code code, std::string description, std::string reason);

    Code errorCode_;
    std::optional<std::string> text_;
    std::optional<ExportItem> item_;
    platform::scene::NodePtr node_;
};

} // namespace surfkit
