// SPDX-License-Identifier: MIT
// Folders the front ends look in: beside the running program, the installed data folder
// and the user's configuration folder.
#pragma once

#include <string>

namespace tavo {

// Both programs share the presets file named after the main program.
inline constexpr const char* kPresetFileName = "tavo.ini";

// Folder of the running executable (from /proc/self/exe); empty when unknown.
std::string ProgramFolder();
// <prefix>/share/tavo for a program installed as <prefix>/bin/<name>; empty when unknown.
std::string InstalledDataFolder();
// $XDG_CONFIG_HOME/tavo, else $HOME/.config/tavo; empty when neither is known.
std::string UserConfigFolder();

}  // namespace tavo
