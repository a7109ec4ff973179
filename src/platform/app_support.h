// The per-user data folder of Drevalon (where the user rules file lives).
//
//   if (auto dir = drevalon::applicationSupportDirectory()) {
//     auto rules = *dir / "rules.json";
//   }
#pragma once

#include <filesystem>
#include <optional>

namespace drevalon {

// $XDG_DATA_HOME/Drevalon when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/Drevalon when HOME is an absolute path, else nullopt. The folder is
// neither created nor checked.
std::optional<std::filesystem::path> applicationSupportDirectory();

}  // namespace drevalon
