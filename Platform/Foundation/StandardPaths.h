// The user's standard folders (freedesktop base directories), found one way for the whole program: the home folder,
// the data and configuration homes, and the program's own support folder inside the data home.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::foundation {

// $HOME when it is absolute, else the password database's entry; none when neither gives an absolute folder.
// Never a shared folder such as /tmp: callers that find none must fail, not write where others can.
std::optional<std::filesystem::path> homeFolder();

// $XDG_DATA_HOME when absolute, else <home>/.local/share.
std::optional<std::filesystem::path> dataHome();

// $XDG_CONFIG_HOME when absolute, else <home>/.config.
std::optional<std::filesystem::path> configHome();

// <data home>/<main program name, or "Lumatex">: the library, models, masks and settings files live here.
std::optional<std::filesystem::path> applicationSupportFolder();

// The process's own temporary folder: made on first use, with a unique name beginning with "lumatex-", that only this
// user can enter, in $XDG_RUNTIME_DIR when that is an absolute folder, else in the system's temporary folder. It is
// removed with everything in it when the process ends through exit() (returning from main included), or at once by
// removeProcessTemporaryFolder(); a child forked from the process never removes it. Thread-safe. Throws FileError.
std::filesystem::path processTemporaryFolder();
void removeProcessTemporaryFolder() noexcept;

// A new folder that only this user can enter, with a unique name beginning with prefix, inside the process's own
// temporary folder. The caller removes it when done; what it leaves goes with the process's folder. Throws FileError.
std::filesystem::path createTemporaryFolder(const std::string& prefix);

// Whether path lies inside a temporary folder of the program: one whose name begins with "lumatex-", directly in
// $XDG_RUNTIME_DIR or in the system's temporary folder (this process's, or one another run of the program made).
// Such a place does not last: the folder goes when its process ends, and the runtime folder at the user's logout.
bool isInsideTemporaryFolders(const std::filesystem::path& path);

} // namespace platform::foundation
