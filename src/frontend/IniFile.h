// SPDX-License-Identifier: MIT
// A small ".ini" reader and writer for the presets file. It keeps every line it did not
// change (comments, unknown keys, order), so saving one preset never loses the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

class TIniFile {
 public:
  TIniFile() = default;

  // A missing or unreadable file reads as empty.
  static TIniFile LoadFromFile(const std::string& Path);
  static TIniFile Parse(std::string_view Text);
  std::string ToText() const;
  // Writes through a temporary file and a rename, so a failed write leaves the old
  // file intact. Returns false (and writes nothing) when the folder is not writable.
  bool SaveToFile(const std::string& Path) const;

  // Section and key names compare without regard to ASCII case.
  bool SectionExists(std::string_view Section) const;
  std::optional<std::string> ReadValue(std::string_view Section, std::string_view Key) const;
  std::string ReadString(std::string_view Section, std::string_view Key,
                         const std::string& Default = std::string()) const;
  // Decimal with an optional sign, or hexadecimal as "$1F" or "0x1F"; anything else,
  // or a value that does not fit 32 bits, reads as Default.
  int32_t ReadInteger(std::string_view Section, std::string_view Key, int32_t Default = 0) const;

  void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
  // Written as a signed decimal.
  void WriteInteger(std::string_view Section, std::string_view Key, int32_t Value);

  static std::optional<int32_t> ParseInteger(std::string_view Text);

  // Lays Top over this file: every key of Top replaces or joins the same key here, and
  // every section of Top exists here afterwards (even one without keys).
  void Overlay(const TIniFile& Top);

 private:
  struct TLine {
    std::string Raw;      // the line as read (without its end of line)
    std::string Section;  // the section the line belongs to ("" before the first header)
    std::string Key;      // non-empty for key=value lines
    bool Header = false;
  };
  void AppendSection(std::string_view Section);
  const TLine* FindKey(std::string_view Section, std::string_view Key) const;

  std::vector<TLine> Lines;
};

}  // namespace tavo
