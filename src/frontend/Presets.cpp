// SPDX-License-Identifier: MIT
#include "frontend/Presets.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "frontend/AppPaths.h"

namespace tavo {

// Section names are "PRESET" followed by the decimal index, so index 12 gives "PRESET12"; 32 bytes
// hold any int's digits.
std::string TPresetList::SectionName(int Index) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "PRESET%d", Index);
  return buf;
}

TPreset TPresetList::Read(const TIniFile& Ini, int Index) {
  const std::string s = SectionName(Index);
  TPreset p;
  p.Name = Ini.ReadString(s, "NAME");
  // Missing keys read as 0. The casts turn the stored signed integers back into unsigned words, so
  // a stored -1 comes back as 0xFFFFFFFF, matching how StoreSelected writes the words as int32.
  p.Flags = TCompressionFlags(static_cast<uint32_t>(Ini.ReadInteger(s, "DATA0", 0)),
                              static_cast<uint32_t>(Ini.ReadInteger(s, "DATA1", 0)),
                              static_cast<uint8_t>(Ini.ReadInteger(s, "EXTRA", 0)));
  return p;
}

void TPresetList::Load(const TIniFile& Ini) {
  fItems.clear();
  fItemIndex = -1;
  // Reading stops at the first missing section, so a gap hides everything after it: PRESET0,
  // PRESET1 and PRESET3 load only two entries. At most kMaxPresets are read.
  for (int n = 0; n < kMaxPresets && Ini.SectionExists(SectionName(n)); ++n) fItems.push_back(Read(Ini, n));
  if (!fItems.empty()) fItemIndex = 0;
}

// An index out of range, including any index on an empty list, clears the selection rather than
// being clamped.
void TPresetList::Select(int Index) { fItemIndex = (Index >= 0 && Index < Count()) ? Index : -1; }

const TPreset* TPresetList::Selected() const {
  return fItemIndex >= 0 ? &fItems[static_cast<size_t>(fItemIndex)] : nullptr;
}

bool TPresetList::StoreSelected(TIniFile& Ini, const TCompressionFlags& Flags) {
  if (fItemIndex < 0) return false;
  // The list index is used as the section number, which holds because Load reads sections in order
  // from PRESET0 without gaps.
  const std::string s = SectionName(fItemIndex);
  Ini.WriteInteger(s, "DATA0", static_cast<int32_t>(Flags.Word0()));
  Ini.WriteInteger(s, "DATA1", static_cast<int32_t>(Flags.Word1()));
  Ini.WriteInteger(s, "EXTRA", Flags.ExtraByte());
  fItems[static_cast<size_t>(fItemIndex)].Flags = Flags;
  return true;
}

TPresetFile::TPresetFile(std::string UserPath, std::vector<std::string> ReadPaths)
    : fUserPath(std::move(UserPath)), fReadPaths(std::move(ReadPaths)) {}

TPresetFile TPresetFile::ForThisProgram() {
  std::vector<std::string> paths;
  const std::string beside = ProgramFolder();
  if (!beside.empty()) paths.push_back(beside + "/" + kPresetFileName);
  const std::string data = InstalledDataFolder();
  if (!data.empty()) paths.push_back(data + "/" + kPresetFileName);
  const std::string user = UserConfigFolder();
  return TPresetFile(user.empty() ? std::string() : user + "/" + kPresetFileName, std::move(paths));
}

TIniFile TPresetFile::Load() {
  // Both are reset first so that they describe only this call, even when nothing is found.
  fLoadedFrom.clear();
  fUserFileRead = false;
  std::error_code ec;
  TIniFile ini;
  // Only the first candidate that is a regular file is read; later ones are ignored even if they
  // exist.
  for (const auto& p : fReadPaths) {
    if (std::filesystem::is_regular_file(p, ec)) {
      fLoadedFrom = p;
      ini = TIniFile::LoadFromFile(p);
      break;
    }
  }
  if (!fUserPath.empty() && std::filesystem::is_regular_file(fUserPath, ec)) {
    fUserFileRead = true;
    // With no shipped file, the user's file is laid over an empty ini.
    ini.Overlay(TIniFile::LoadFromFile(fUserPath));
  }
  return ini;
}

std::string TPresetFile::Update(const std::function<void(TIniFile&)>& Edit) {
  if (fUserPath.empty()) return std::string();
  namespace fs = std::filesystem;
  std::error_code ec;
  // A file that exists but cannot be read would be replaced by the one new entry.
  if (fs::exists(fUserPath, ec) && !std::ifstream(fUserPath)) return std::string();
  TIniFile user = TIniFile::LoadFromFile(fUserPath);
  Edit(user);
  // Errors here are ignored; a folder that could not be made makes SaveToFile fail, which the
  // empty return reports.
  fs::create_directories(fs::path(fUserPath).parent_path(), ec);
  if (!user.SaveToFile(fUserPath)) return std::string();
  return fUserPath;
}

}  // namespace tavo
