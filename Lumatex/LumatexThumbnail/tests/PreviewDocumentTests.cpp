// What the thumbnailer and the previewer take from their arguments before opening anything: the document form a
// name stands for, the file a desktop's argument names, and the sizes they accept.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Lumatex/LumatexPreview/PreviewDocument.h"

namespace {

using lumatex::fileFromArgument;
using lumatex::previewDocumentType;
using lumatex::previewSizeArgument;
using surfkit::PBRDocument;

// The answer must come from the name alone, since the test creates none of these paths. Only the
// last extension counts, and its case matters: "a.pbrp.pbr" is flat, "pbrp" without a dot has no
// extension, and the slash after "/library/Wood/a.pbrp/" does not hide the package.
TEST(PreviewDocument, OnlyALowerCasePbrpNameIsAPackage) {
    const std::vector<std::pair<std::string, std::string>> table{
        {"a.pbrp", PBRDocument::PBRPackageDocumentType}, {"/library/Wood/a.pbrp/", PBRDocument::PBRPackageDocumentType},
        {"a.PBRP", PBRDocument::PBRDocumentType},        {"a.Pbrp", PBRDocument::PBRDocumentType},
        {"a.pbr", PBRDocument::PBRDocumentType},         {"a.pbrp.pbr", PBRDocument::PBRDocumentType},
        {"pbrp", PBRDocument::PBRDocumentType}};
    for (const auto& [name, type] : table)
        EXPECT_EQ(previewDocumentType(name), type) << name;
}

// A file URI may name no host or localhost, with its scheme in either case. Query and fragment are
// cut off, but an escaped "%23" becomes a "#" that stays in the path. Refused are other hosts and
// schemes, a relative file URI, broken escapes and "%00", which would end the path early as a C
// string.
TEST(PreviewDocument, ArgumentsAreFileURIsOrPaths) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> table{
        {"/home/me/a b.pbr", "/home/me/a b.pbr"},
        {"relative/a.pbr", "relative/a.pbr"},
        {"file:///home/me/a%20b%23.pbr", "/home/me/a b#.pbr"},
        {"file://localhost/home/me/a.pbr", "/home/me/a.pbr"},
        {"FILE:///a.pbr", "/a.pbr"},
        {"file:/a.pbr", "/a.pbr"},
        {"file:///a.pbr?query#fragment", "/a.pbr"},
        {"file://elsewhere/a.pbr", std::nullopt},
        {"http://example.org/a.pbr", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"file:///a%zz.pbr", std::nullopt},
        {"file:///a%00.pbr", std::nullopt},
        {"file:relative.pbr", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [argument, path] : table) {
        const auto got = fileFromArgument(argument);
        // The path becomes an optional string, so a refusal compares equal to nullopt and a
        // mismatch prints readable text.
        EXPECT_EQ(got ? std::optional(got->string()) : std::nullopt, path) << argument;
    }
}

// Digits alone are accepted: a sign, a space, a fraction or a hex prefix is refused even where the
// value would be in range, as in "+5" or "256 ". The limits are tried from both sides: 1 and 1024
// pass, 0 and 1025 do not.
TEST(PreviewDocument, SizesAreWholeNumbersFromOneTo1024) {
    const std::vector<std::pair<std::string, std::optional<int>>> table{{"1", 1},
                                                                        {"256", 256},
                                                                        {"1024", 1024},
                                                                        {"0", std::nullopt},
                                                                        {"-1", std::nullopt},
                                                                        {"+5", std::nullopt},
                                                                        {"1025", std::nullopt},
                                                                        {"99999", std::nullopt},
                                                                        {"12.5", std::nullopt},
                                                                        {"abc", std::nullopt},
                                                                        {" 256", std::nullopt},
                                                                        {"256 ", std::nullopt},
                                                                        {"", std::nullopt},
                                                                        {"0x10", std::nullopt}};
    for (const auto& [text, size] : table)
        EXPECT_EQ(previewSizeArgument(text), size) << "\"" << text << "\"";
}

} // namespace
