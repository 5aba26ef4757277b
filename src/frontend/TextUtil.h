// SPDX-License-Identifier: MIT
// Small text helpers shared by the front-end files.
#pragma once

#include <cerrno>
#include <string>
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

// Format with its first "%s" replaced by Text (the message texts hold one at most).
inline std::string WithName(std::string_view Format, std::string_view Text) {
  const size_t at = Format.find("%s");
  if (at == std::string_view::npos) return std::string(Format);
  std::string out;
  out.reserve(Format.size() + Text.size());
  out.append(Format.substr(0, at)).append(Text).append(Format.substr(at + 2));
  return out;
}

// Our own short wording of the failures users meet, for messages that name the file
// ("notes.txt: no such file"); the C library's texts vary and are not ours to show.
inline std::string ErrnoText(int Error) {
  switch (Error) {
    case ENOENT:
      return "no such file";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EISDIR:
      return "is a directory";
    case ENOTDIR:
      return "a part of the path is not a directory";
    case ENOSPC:
      return "no space left on the device";
    case EDQUOT:
      return "disk quota exceeded";
    case EROFS:
      return "the file system is read-only";
    case EEXIST:
      return "already exists";
    case ENAMETOOLONG:
      return "the name is too long";
    case ELOOP:
      return "too many levels of symbolic links";
    case EIO:
      return "input/output error";
    default:
      return "system error " + std::to_string(Error);
  }
}

}  // namespace tavo
