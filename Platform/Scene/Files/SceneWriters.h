// The scene writers of a program by file extension, compared in any letter case: scene writers for "scn", "dae",
// "obj", "usdz", "usda" and "usdc", asset writers for "usda" and "usdc". standard() is the set this layer builds in;
// a caller that writes through other writers (a test's recording writers) makes a set of its own.
//
// A set is filled before it is handed out and only read afterwards, so reading it needs no lock.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Scene/Files/SceneAssetWriter.h"
#include "Platform/Scene/Files/SceneWriter.h"

namespace platform::scene {

class SceneWriters {
public:
    // The writers this layer has. An extension it has no writer for is written by none, which callers report as an
    // unsupported format.
    static std::shared_ptr<const SceneWriters> standard();

    // The writer for the extension of url's last component, in any letter case; none when the set has none.
    std::shared_ptr<SceneWriter> writerFor(const std::filesystem::path& url) const;
    std::shared_ptr<SceneAssetWriter> assetWriterFor(const std::filesystem::path& url) const;

    // Files a writer under an extension (without the dot, in any letter case), replacing one filed before.
    void setWriter(std::string_view extension, std::shared_ptr<SceneWriter> writer);
    void setAssetWriter(std::string_view extension, std::shared_ptr<SceneAssetWriter> writer);

private:
    std::map<std::string, std::shared_ptr<SceneWriter>> writers_;
    std::map<std::string, std::shared_ptr<SceneAssetWriter>> assetWriters_;
};

} // namespace platform::scene
