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

// A new folder that only this user can enter, with a unique name beginning with prefix, in $XDG_RUNTIME_DIR when
// that is an absolute folder, else in the system's temporary folder. The caller removes it. Throws FileError.
std::filesystem::path createTemporaryFolder(const std::string& prefix);

} // namespace platform::foundation
