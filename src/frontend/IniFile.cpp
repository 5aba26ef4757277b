// SPDX-License-Identifier: MIT
#include "frontend/IniFile.h"

#include "frontend/TextUtil.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace tavo {

namespace {

std::string_view Trim(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Value text after "=", without surrounding blanks or one pair of matching quotes.
std::string_view ValueOf(std::string_view Raw) {
  std::string_view v = Trim(Raw.substr(Raw.find('=') + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

// Each line, blank lines and comments included, becomes one TLine whose Raw keeps its text, so
// ToText can reproduce the file; Section follows the last header seen.
TIniFile TIniFile::Parse(std::string_view Text) {
  TIniFile ini;
  // A UTF-8 byte order mark is dropped so that a first line such as "[Presets]" is still seen as a
  // header.
  if (Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
  std::string section;
  while (!Text.empty()) {
    const size_t end = Text.find('\n');
    std::string_view raw = Text.substr(0, end);
    // A last line without a newline takes the rest of the text; a text ending in "\n" yields no
    // extra empty line, because the loop stops once Text is empty.
    Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    TLine line;
    line.Raw = std::string(raw);
    const std::string_view t = Trim(raw);
    // "[ Presets ]" gives the section "Presets": the name between the brackets is trimmed.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      section = std::string(Trim(t.substr(1, t.size() - 2)));
      line.Header = true;
    } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
      const size_t eq = t.find('=');
      // A line whose "=" comes first, or that has no "=", gets no key and is kept only as text; "a
      // = 1" gets the key "a".
      if (eq != std::string_view::npos && eq > 0) line.Key = std::string(Trim(t.substr(0, eq)));
    }
    line.Section = section;
    ini.Lines.push_back(std::move(line));
  }
  return ini;
}

TIniFile TIniFile::LoadFromFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return TIniFile();
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

// Every line gets "\n", so a file that lacked a final newline gains one, and CRLF line ends come
// back as LF.
std::string TIniFile::ToText() const {
  std::string out;
  for (const auto& l : Lines) {
    out += l.Raw;
    out += '\n';
  }
  return out;
}

bool TIniFile::SaveToFile(const std::string& Path) const {
  namespace fs = std::filesystem;
  // A read-only presets file counts as not writable even in a writable folder.
  if (::access(Path.c_str(), F_OK) == 0 && ::access(Path.c_str(), W_OK) != 0) return false;
  // The temporary name is fixed beside Path, so two saves to one Path at the same time would share
  // it.
  const std::string temp = Path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << ToText();
    // Flushing before the check makes a failed write (a full disk) show up here, before the rename
    // could replace the old file.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, Path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

bool TIniFile::SectionExists(std::string_view Section) const {
  for (const auto& l : Lines)
    if (l.Header && SameTextIgnoringCase(l.Section, Section)) return true;
  return false;
}

// With duplicate keys only the first counts, both here and in WriteString.
const TIniFile::TLine* TIniFile::FindKey(std::string_view Section, std::string_view Key) const {
  for (const auto& l : Lines)
    if (!l.Key.empty() && SameTextIgnoringCase(l.Section, Section) && SameTextIgnoringCase(l.Key, Key)) return &l;
  return nullptr;
}

std::optional<std::string> TIniFile::ReadValue(std::string_view Section, std::string_view Key) const {
  const TLine* l = FindKey(Section, Key);
  if (!l) return std::nullopt;
  return std::string(ValueOf(l->Raw));
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Key, const std::string& Default) const {
  return ReadValue(Section, Key).value_or(Default);
}

// Trace "-$10": the sign is noted, "$" picks base 16, v becomes 16, and -16 is returned. "$" alone
// or "0x" alone fails, the latter because "x" is not a decimal digit.
std::optional<int32_t> TIniFile::ParseInteger(std::string_view Text) {
  std::string_view t = Trim(Text);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  uint32_t base = 10;
  if (!t.empty() && t.front() == '$') {
    base = 16;
    t.remove_prefix(1);
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (const char c : t) {
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    v = v * base + d;
    // Checked after each digit, so v never grows beyond 32 bits before the next multiply and
    // cannot wrap the 64-bit value.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  // Unsigned spellings up to 2^32-1 are accepted too: they are the same 32 bits.
  if (negative) {
    // "-2147483648" passes as v = 0x80000000, and 0u - v gives 0x80000000, the smallest int32_t.
    if (v > 0x80000000ull) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(0u - static_cast<uint32_t>(v)));
  }
  // "4294967295" or "$FFFFFFFF" reads as -1.
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

int32_t TIniFile::ReadInteger(std::string_view Section, std::string_view Key, int32_t Default) const {
  const auto text = ReadValue(Section, Key);
  if (!text) return Default;
  return ParseInteger(*text).value_or(Default);
}

void TIniFile::WriteString(std::string_view Section, std::string_view Key, std::string_view Value) {
  std::string raw = std::string(Key) + "=" + std::string(Value);
  for (auto& l : Lines) {
    if (!l.Key.empty() && SameTextIgnoringCase(l.Section, Section) && SameTextIgnoringCase(l.Key, Key)) {
      // An existing line keeps its own spelling of the key but loses any blanks, quotes or
      // trailing text around the old value.
      l.Raw = std::string(l.Key) + "=" + std::string(Value);
      return;
    }
  }
  // New key: after the section's last key line, or in a new section at the end.
  size_t insertAt = Lines.size();
  bool found = false;
  // insertAt moves past the section's first header and then past every later key line of that
  // section, even one under a repeated header, so comments after the last key stay below the new
  // one.
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (!SameTextIgnoringCase(Lines[i].Section, Section)) continue;
    if (Lines[i].Header && !found) {
      found = true;
      insertAt = i + 1;
    } else if (found && !Lines[i].Key.empty()) {
      insertAt = i + 1;
    }
  }
  if (!found) {
    AppendSection(Section);
    // A section that did not exist yet is appended, and its first key goes right after the new
    // header.
    insertAt = Lines.size();
  }
  Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
               TLine{std::move(raw), std::string(Section), std::string(Key), false});
}

void TIniFile::WriteInteger(std::string_view Section, std::string_view Key, int32_t Value) {
  WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::AppendSection(std::string_view Section) {
  // A blank line before the header, as a hand-written file would have.
  if (!Lines.empty() && !Trim(Lines.back().Raw).empty()) Lines.push_back(TLine{"", Lines.back().Section, "", false});
  std::string header(1, '[');
  header.append(Section).push_back(']');
  Lines.push_back(TLine{std::move(header), std::string(Section), "", true});
}

void TIniFile::Overlay(const TIniFile& Top) {
  for (const auto& l : Top.Lines) {
    if (!l.Key.empty()) {
      // ValueOf strips one pair of quotes, so a quoted value in Top is written here unquoted.
      WriteString(l.Section, l.Key, ValueOf(l.Raw));
    } else if (l.Header && !SectionExists(l.Section)) {
      AppendSection(l.Section);
    }
  }
}

}  // namespace tavo
