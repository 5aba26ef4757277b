// SPDX-License-Identifier: MIT
// Small text helpers shared by the front-end files.
#pragma once

#include <string_view>

namespace tavo {

// Equal when only the case of ASCII letters differs.
inline bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace tavo
