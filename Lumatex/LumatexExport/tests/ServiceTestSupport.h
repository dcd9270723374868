// Shared pieces of the export service's tests: the two snapshot fixtures (a flat document with one material, and a
// package whose user scene is an OBJ file beside it), a listener that records an export's callbacks as lines, and
// the settings of the test program and the services it starts kept in a folder of the test's own.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Foundation/UUID.h"
#include "Platform/IPC/ConnectionError.h"
#include "SurfkitCore/Export/ExportDelegate.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"

namespace lumatex::testing {

namespace fs = std::filesystem;
using surfkit::testing::jpegBytes;

// Every callback as a line ("begin URL", "processing URL", "progress URL", "finish URL", "fail URL DOMAIN CODE"),
// then "reply" or "error CODE" from the connection.
class Recording : public surfkit::ExportDelegate {
public:
    void beginExport(const fs::path& url) override { add("begin " + url.string()); }
    void processingURL(const fs::path& url) override { add("processing " + url.string()); }
    void progress(const fs::path& url, float) override { add("progress " + url.string()); }
    void exportDidFinished(const fs::path& url) override { add("finish " + url.string()); }
    void exportDidFailed(const fs::path& url, const surfkit::ExportErrorRecord& error) override {
        add("fail " + url.string() + " " + error.domain + " " + std::to_string(error.code));
        std::lock_guard lock(mutex_);
        errors_.push_back(error);
    }
    void replied() { add("reply", true); }
    void failed(const platform::ipc::ConnectionError& error) {
        {
            std::lock_guard lock(mutex_);
            connectionError_ = error;
        }
        add("error " + std::to_string(error.code()), true);
    }

    // Waits for the reply or the error.
    bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return ended_; });
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<surfkit::ExportErrorRecord> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    std::optional<platform::ipc::ConnectionError> connectionError() const {
        std::lock_guard lock(mutex_);
        return connectionError_;
    }
    // The first word of every line, in order, runs of the same word shown once.
    std::vector<std::string> shape() const {
        std::vector<std::string> words;
        for (const auto& line : lines()) {
            const std::string word = line.substr(0, line.find(' '));
            if (words.empty() || words.back() != word) words.push_back(word);
        }
        return words;
    }

private:
    void add(const std::string& line, bool ends = false) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        if (ends) ended_ = true;
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<surfkit::ExportErrorRecord> errors_;
    std::optional<platform::ipc::ConnectionError> connectionError_;
    bool ended_ = false;
};

// A folder of the test's own with the snapshots: "Flat.pbr" (the material "Wood" made from a photo) and
// "Scene.pbrp" (the same material, and the user scene "Chair" from chair.obj whose material "Stone" has a photo and a
// diffuse recipe).
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(surfkit::testing::testHomeReady);
        // Each test's services start from no settings of their own.
        fs::remove(surfkit::testing::testHome() / "config" / "Lumatex" / "lumatex-export-service.json");
        folder_ = fs::temp_directory_path() / ("lumatex-service-" + platform::foundation::UUID().uuidString());
        fs::create_directories(folder_);
        surfkit::testing::writeBytes(photo(), jpegBytes(96, 64));
        writeText(folder_ / "chair.obj", "mtllib chair.mtl\no Chair\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nusemtl Stone\n"
                                         "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n");
        writeText(folder_ / "chair.mtl", "newmtl Stone\nKd 0.5 0.5 0.5\n");

        surfkit::Configuration flat = surfkit::Configuration::withName("Wood");
        withPhoto(flat.materialConfig.at("Wood"));
        writeText(flatDocument(), flat.encodedText(true));

        surfkit::Configuration package = flat;
        package.scenes = std::vector<surfkit::SceneConfig>{sceneWithStone(scene(), "Chair")};
        fs::create_directories(packageDocument());
        writeText(packageDocument() / "Configuration.json", package.encodedText(true));
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path photo() const { return folder_ / "photo.jpg"; }
    fs::path scene() const { return folder_ / "chair.obj"; }
    fs::path flatDocument() const { return folder_ / "Flat.pbr"; }
    fs::path packageDocument() const { return folder_ / "Scene.pbrp"; }

    static void writeText(const fs::path& path, const std::string& text) {
        surfkit::testing::writeBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // A user scene of the file, named so, whose one material "Stone" takes its colour from the document's photo (a
    // user scene's materials take the recipes stored for them, none by default).
    surfkit::SceneConfig sceneWithStone(const fs::path& file, const std::string& name) const {
        surfkit::SceneConfig config(file.string());
        config.name = name;
        surfkit::MaterialConfig stone("Stone");
        withPhoto(stone);
        surfkit::FilterSetting diffuse;
        diffuse.useFilter = true;
        stone.setFilterSetting(diffuse, surfkit::FilterName::diffuse);
        config.materialConfig.insert_or_assign("Stone", stone);
        config.materials = {"Stone"};
        return config;
    }
    void withPhoto(surfkit::MaterialConfig& record) const {
        surfkit::FilterConfig filter;
        filter.imageFile = photo().string();
        record.filterConfig = filter;
    }

    fs::path folder_;
};

} // namespace lumatex::testing
