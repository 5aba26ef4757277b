// SPDX-License-Identifier: MIT
// The recent input files: at most five, most recent first, matched without regard to case.
#pragma once

#include <string>
#include <vector>

namespace tavo {

class TRecentFiles {
 public:
  static constexpr size_t kMaxFiles = 5;

  // A new path goes to the front (the sixth entry drops out); a known one swaps places
  // with the first entry and takes the spelling just chosen.
  void Add(const std::string& Path);
  const std::vector<std::string>& Items() const { return fItems; }
  // The menu button is shown and enabled only when there is something to choose.
  bool Empty() const { return fItems.empty(); }

 private:
  std::vector<std::string> fItems;
};

}  // namespace tavo
