// SPDX-License-Identifier: MIT
#include "frontend/RecentFiles.h"

#include <utility>

#include "frontend/TextUtil.h"

namespace tavo {

void TRecentFiles::Add(const std::string& Path) {
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (!SameTextIgnoringCase(fItems[i], Path)) continue;
    // Case-blind matching would otherwise keep a differently cased (on this system a
    // different) file in the menu instead of the one just chosen.
    fItems[i] = Path;
    std::swap(fItems[0], fItems[i]);
    return;
  }
  fItems.insert(fItems.begin(), Path);
  if (fItems.size() > kMaxFiles) fItems.resize(kMaxFiles);
}

}  // namespace tavo
