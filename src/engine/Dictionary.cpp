#include "engine/Dictionary.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavo {

namespace fs = std::filesystem;

namespace {
std::vector<std::string>& OverrideFolders() {
  static std::vector<std::string> folders;
  return folders;
}
}  // namespace

void SetDictionarySearchFolders(std::vector<std::string> folders) { OverrideFolders() = std::move(folders); }

std::vector<std::string> DictionarySearchFolders() {
  if (!OverrideFolders().empty()) return OverrideFolders();
  std::vector<std::string> folders{"."};
  std::error_code ec;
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
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

namespace {

// Decodes one line; bytes that are not valid UTF-8 are taken as Latin-1.
std::u16string DecodeLine(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    uint32_t cp = b0;
    size_t len = 1;
    if (b0 >= 0xC2 && b0 <= 0xF4) {
      const size_t need = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
      if (i + need <= s.size()) {
        uint32_t v = b0 & (0x7F >> need);
        bool ok = true;
        for (size_t k = 1; k < need; ++k) {
          const auto b = static_cast<unsigned char>(s[i + k]);
          if ((b & 0xC0) != 0x80) { ok = false; break; }
          v = (v << 6) | (b & 0x3F);
        }
        const uint32_t minimum = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
        if (ok && v >= minimum && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
          cp = v;
          len = need;
        }
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

}  // namespace

TWordList ReadWordList(const std::string& path, const std::string& shownName) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("Error loading " + shownName + ":\n\r" + std::strerror(errno));
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) throw std::runtime_error("Error loading " + shownName + ":\n\rread error");
  std::string text = buf.str();
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

  TWordList list;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!(end == text.size() && line.empty())) list.push_back(DecodeLine(line));
    start = end + 1;
  }
  // Sorted by code units, duplicates dropped: both directions must see the same list.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

}  // namespace tavo
