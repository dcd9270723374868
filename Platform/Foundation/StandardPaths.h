// The user's standard folders (freedesktop base directories), found one way for the whole program: the home folder,
// the data and configuration homes, and the program's own support folder inside the data home.
#pragma once

#include <filesystem>
#include <optional>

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

} // namespace platform::foundation
