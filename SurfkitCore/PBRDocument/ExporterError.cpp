/*
 * Builds the exporter's errors, one factory function for each kind of failure. A factory composes
 * a short description and a longer reason, passes both through the localisation lookup and hands
 * them with the code to the private-style constructor path shared by all. Where the failure
 * concerns a file, folder, item or node, the factory then attaches that subject to the finished
 * error, so a handler can get at it without parsing the message.
 */
#include "SurfkitCore/PBRDocument/ExporterError.h"

#include "Platform/Foundation/Localized.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace {
// The composed English text is the key of the lookup; the comment only guides translators.
std::string look(const std::string& text, const char* comment) {
    return platform::foundation::localized(text, comment);
}

// A reader's reason as a sentence of its own: a capital first letter and a full stop.
std::string sentence(std::string reason) {
    // The reason must not be empty, because its first and last characters are read directly;
    // fileError checks this before calling. Only the letters a to z are raised, so a text starting
    // with a digit or a non-ASCII character keeps its start. "disk is full" becomes "Disk is
    // full.", while "Really?" stays as it is.
    if (reason[0] >= 'a' && reason[0] <= 'z') reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    if (reason.back() != '.' && reason.back() != '!' && reason.back() != '?') reason += '.';
    return reason;
}
} // namespace

ExporterError::ExporterError(Code code, std::string description, std::string reason)
    : Error(domainName, static_cast<int>(code), std::move(description), std::move(reason)), errorCode_(code) {}

// The messages show just the last path component, so "/tmp/a/wood.png" reads as "wood.png".
ExporterError ExporterError::fileError(const std::string& file, const std::optional<std::string>& reason) {
    const std::string name = text::lastPathComponent(file);
    std::string failure =
        look("A problem happend while processing file:  " + name + ".", "Error - File operation - long description");
    // Appended after the lookup, so the reader's reason does not become part of the lookup key and
    // appears as it was given, apart from the capital and the full stop. A missing or empty reason
    // adds nothing, not even the space.
    if (reason && !reason->empty()) failure += " " + sentence(*reason);
    ExporterError error(Code::fileError,
                        look("File operation error " + name + ".", "Error - File operation - short description"),
                        std::move(failure));
    // Keeps the whole path, which the messages have shortened.
    error.text_ = file;
    return error;
}

ExporterError ExporterError::itemError(const ExportItem& item) {
    ExporterError error(Code::itemError,
                        look("Item operation error " + item.key + ".", "Error - Item operation - short description"),
                        look("A problem happend while processing export item operation error " + item.key + ".",
                             "Error - Item operation - long description"));
    // The complete item goes with the error, whereas the messages mention just its key.
    error.item_ = item;
    return error;
}

ExporterError ExporterError::directoryWarning(const std::optional<std::string>& dir) {
    // Without a directory there is no name to show and nothing to attach, so the error leaves with
    // its own pair of texts under the same code. An empty string is not this case: it counts as a
    // given directory and takes the path below.
    if (!dir) {
        return ExporterError(Code::directoryWarning,
                             look("Cannot save file to directory.", "Error - directory - short description"),
                             look("No directory specified.", "Error - no url warning - long description"));
    }
    ExporterError error(Code::directoryWarning,
                        look("Cannot save file to directory " + text::lastPathComponent(*dir),
                             "Error - wrong directory - short description"),
                        look("Wrong directory.", "Error - url warning wrong - long description"));
    error.text_ = dir;
    return error;
}

ExporterError ExporterError::unsupportedFileFormat(const std::string& ext) {
    ExporterError error(
        Code::unsupportedFileFormat,
        look("Unsupported file format " + ext + ".", "Error - unsupportedFileFormat - short description"),
        look("Only JPEG and PNG files are supported.", "Error - unsupportedFileFormat - long description"));
    // Holds the bare extension as passed in, without the sentence around it.
    error.text_ = ext;
    return error;
}

ExporterError ExporterError::exportNode(const platform::scene::NodePtr& node) {
    // Covers both a null node and a node without a name, so the message can be composed in either
    // case. A node whose name is an empty string keeps that empty name.
    const std::string name = node && node->name() ? *node->name() : std::string("<untitled>");
    ExporterError error(Code::exportNode,
                        look("Cannot export node: " + name, "Error - exportNode - Cannot export node"),
                        look("A problem happend while exporting a node.", "Error - exportNode - Cannot export node"));
    // Attached as received, so it is null when the factory was given a null node.
    error.node_ = node;
    return error;
}

ExporterError ExporterError::internalError(const std::string& reason) {
    ExporterError error(Code::internalError, look("Internal error.).", "Error - internalError - short description"),
                        look("A problem happend while processing internal structures: " + reason + ".",
                             "Error - internalError - long description"));
    // The raw reason, without the localised sentence that surrounds it in the message.
    error.text_ = reason;
    return error;
}

// Like the three factories after it, this has no subject to attach, so the code and the two texts
// are all it sets.
ExporterError ExporterError::tempDirectory() {
    return ExporterError(Code::tempDirectory,
                         look("Cannot create tempory directory.", "Error - tempDirectory - short description"),
                         look("Cannot create tempory directors.", "Error - tempDirectory - long description"));
}

ExporterError ExporterError::templateDirectory() {
    return ExporterError(Code::templateDirectory,
                         look("Cannot locate template directory.", "Error - templateDirectory - short description"),
                         look("Cannot locate template directory.", "Error - templateDirectory - long description"));
}

ExporterError ExporterError::creationFailure() {
    return ExporterError(
        Code::creationFailure, look("Cannot create image.", "Error - createImage - short description"),
        look("A problem happend while processing the image.", "Error - createImage - long description"));
}

ExporterError ExporterError::unsupportedEvent() {
    return ExporterError(Code::unsupportedEvent,
                         look("Unsupported event.", "Error - unsupportedEvent - short description"),
                         look("The specified event type is unknown.", "Error - unsupportedEvent - long description"));
}

} // namespace surfkit
