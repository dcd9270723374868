// Resource lookup: each package's resources live in share/lumatex/<Package>/ beside the executable (build tree and
// install prefix have the same layout). Also names the main program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::foundation {

class Bundle {
public:
    // The bundle of a resource package ("SurfkitCore", "Lumatex" ...); none when its folder does not exist.
    static std::optional<Bundle> forPackage(const std::string& package);

    // The main program's bundle: identifier and name are set once at start-up by the program.
    static const Bundle& main();
    static void setMainProgram(const std::string& identifier, const std::string& name);

    // The share/lumatex folder in use: $LUMATEX_SHARE_DIR when set, else ../share/lumatex from the executable.
    static std::filesystem::path shareFolder();

    const std::string& identifier() const { return identifier_; }
    const std::string& name() const { return name_; }
    const std::filesystem::path& resourcePath() const { return resourcePath_; }

    // The file "<name>.<extension>" of the resource folder (extension may be empty); none when it does not exist.
    std::optional<std::filesystem::path> urlForResource(const std::string& name, const std::string& extension) const;

private:
    Bundle(std::string identifier, std::string name, std::filesystem::path resourcePath)
        : identifier_(std::move(identifier)), name_(std::move(name)), resourcePath_(std::move(resourcePath)) {}

    std::string identifier_;
    std::string name_;
    std::filesystem::path resourcePath_;
};

} // namespace platform::foundation
