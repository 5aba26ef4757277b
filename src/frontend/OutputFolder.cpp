// SPDX-License-Identifier: MIT
#include "frontend/OutputFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "frontend/TextUtil.h"

namespace tavo {

namespace fs = std::filesystem;

std::string TOutputFolder::Make(const std::string& Folder) {
  const fs::path folder = Folder.empty() ? fs::path(".") : fs::path(Folder);
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST)
      return it->string() + ": cannot make the directory (" + ErrnoText(errno) + ")";
    fMade.insert(fMade.begin(), *it);
  }
  if (!fs::is_directory(folder, ec)) return folder.string() + ": is not a directory";
  // Asked here, for a message of ours, before the temporary output is made.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return folder.string() + ": cannot write into the directory (" + ErrnoText(errno) + ")";
  return std::string();
}

void TOutputFolder::RemoveIfEmpty() noexcept {
  // rmdir removes only empty folders: whatever else was put there meanwhile stays.
  for (const auto& f : fMade) ::rmdir(f.c_str());
  fMade.clear();
}

}  // namespace tavo
