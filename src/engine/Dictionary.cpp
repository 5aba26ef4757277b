// SPDX-License-Identifier: MIT
#include "engine/Dictionary.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/Error.h"
#include "core/Utf8.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {
// A function-local static, created on first use and shared by the whole process without any lock
// around it.
std::vector<std::string>& OverrideFolders() {
  static std::vector<std::string> folders;
  return folders;
}
}  // namespace

void SetDictionarySearchFolders(std::vector<std::string> folders) { OverrideFolders() = std::move(folders); }

std::vector<std::string> DictionarySearchFolders() {
  // Any override replaces every default folder, the current one included.
  if (!OverrideFolders().empty()) return OverrideFolders();
  std::vector<std::string> folders{"."};
  std::error_code ec;
  // When the link cannot be read, only the current folder is searched.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path dir = exe.parent_path();
    folders.push_back(dir.string());
    folders.push_back((dir / ".." / "share" / "tavo").lexically_normal().string());
    // Inside the build tree the programs sit one level deeper than the shared data.
    folders.push_back((dir / ".." / ".." / "share" / "tavo").lexically_normal().string());
  }
  return folders;
}

std::string FindDictionaryFile(const std::string& base, const std::string& ext) {
  for (const std::string& folder : DictionarySearchFolders()) {
    const fs::path p = fs::path(folder) / (base + ext);
    std::error_code ec;
    // Errors count as not found, and the first folder holding the file wins, so the current folder
    // takes precedence over the program's data folders.
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

namespace {

// Decodes one line; bytes that are not valid UTF-8 are taken as Latin-1.
std::u16string DecodeLine(const std::string& s) { return Utf8ToUtf16(s, TInvalidUtf8::Latin1); }

}  // namespace

void TDictionaryFingerprint::Add(const std::string& Name, const TWordList& List) {
  fAny = true;
  std::vector<uint8_t> bytes(Name.begin(), Name.end());
  // Counts and lengths are cut to their low 32 bits before they are hashed.
  auto put32 = [&bytes](uint64_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  // The zero byte separates the name from the count, so a name's end and the list's first bytes
  // cannot run together.
  bytes.push_back(0);
  put32(List.size());
  for (const std::u16string& word : List) {
    put32(word.size());
    for (char16_t unit : word) {
      bytes.push_back(static_cast<uint8_t>(unit));
      bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
  }
  fHash.Update(bytes.data(), bytes.size());
}

uint64_t TDictionaryFingerprint::Value() const {
  // 0 is kept for "no list", so a digest that happens to be 0 is reported as 1 and a primed
  // predictor never matches an unprimed one.
  if (!fAny) return 0;
  const uint64_t v = fHash.Digest();
  return v == 0 ? 1 : v;
}

TWordList ReadWordList(const std::string& path, const std::string& shownName) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw TError(TErrorKind::IO, "Error loading " + shownName + ":\n\r" + std::strerror(errno));
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) throw TError(TErrorKind::IO, "Error loading " + shownName + ":\n\rread error");
  std::string text = buf.str();
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

  TWordList list;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the empty piece after a final newline is dropped: "a\r\nb\n" gives "a" and "b", while
    // an empty line in between becomes an empty word.
    if (!(end == text.size() && line.empty())) list.push_back(DecodeLine(line));
    start = end + 1;
  }
  // Sorted by code units, duplicates dropped: both directions must see the same list.
  std::sort(list.begin(), list.end());
  // unique only drops neighbours, which the sort above puts next to each other.
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

}  // namespace tavo
