// Resource lookup: each package's resources live in share/lumatex/<Package>/ beside the program (the build tree and
// the install prefix have the same layout). Also names the main program. No environment variable takes part: a
// test that wants other resources points the share folder elsewhere with setShareFolder().
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::foundation {

class Bundle {
public:
    // The bundle of a resource package ("SurfkitCore", "Lumatex" ...) in the share folder; none when its folder
    // does not exist.
    static std::optional<Bundle> forPackage(const std::string& package);
    // The bundle at a folder, named after its last component; none when the folder does not exist.
    static std::optional<Bundle> atFolder(const std::filesystem::path& folder);

    // The main program's bundle: identifier and name are set once at start-up by the program.
    static const Bundle& main();
    static void setMainProgram(const std::string& identifier, const std::string& name);

    // The folder of the running program.
    static std::filesystem::path programFolder();
    // A helper program of the installation: libexec/lumatex/<name> of the program's prefix (the folder above bin/,
    // or above libexec/lumatex/ for a helper program itself); none when it is not
    // there.
    static std::optional<std::filesystem::path> helperProgram(const std::string& name);
    // The share/lumatex folder of the program: ../share/lumatex from its folder, or the one setShareFolder() gave.
    static std::filesystem::path shareFolder();
    // The share/lumatex folder beside the binary that holds the given code or data address: that of a shared
    // library when the address lies in one, else (the program itself, or unknown) shareFolder().
    static std::filesystem::path shareFolderOfBinary(const void* address);
    // Points shareFolder() at another folder (tests: a fixture or a missing folder); an empty path restores the
    // program's own. Call it before resources are first looked up: what was found stays in use.
    static void setShareFolder(const std::filesystem::path& folder);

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
