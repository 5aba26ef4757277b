// SPDX-License-Identifier: MIT
#include "frontend/AppPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tavo {

std::string ProgramFolder() {
  std::error_code ec;
  // The link names the running executable, so its parent is the program's folder; a failed read
  // gives an empty string rather than a throw.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  return exe.parent_path().string();
}

std::string InstalledDataFolder() {
  const std::string bin = ProgramFolder();
  if (bin.empty()) return bin;
  // Goes one level above the binary's folder, e.g. /usr/local/bin gives /usr/local/share/tavo.
  return (std::filesystem::path(bin).parent_path() / "share" / "tavo").string();
}

std::string UserConfigFolder() {
  // Relative values are ignored, as the base directory rules ask.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/tavo";
  const char* home = std::getenv("HOME");
  // An unset or relative HOME falls back to the password database entry of the current user.
  if (!home || home[0] != '/') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return std::string();
  return std::string(home) + "/.config/tavo";
}

}  // namespace tavo
