// SPDX-License-Identifier: MIT
// Named option sets kept in the presets file ("tavo.ini"), shared by the window and the
// command-line program.
#pragma once

#include <string>
#include <vector>

#include "core/CompressionFlags.h"
#include "frontend/IniFile.h"

namespace tavo {

struct TPreset {
  std::string Name;
  TCompressionFlags Flags;
};

class TPresetList {
 public:
  static constexpr int kMaxPresets = 129;

  // Replaces every entry with the sections "PRESET0", "PRESET1", ... up to the first
  // missing one; selects entry 0 when there is one.
  void Load(const TIniFile& Ini);
  // Writes DATA0, DATA1 and EXTRA of the selected entry (its NAME stays as it is) and
  // replaces the entry's record. Returns false when nothing is selected.
  bool StoreSelected(TIniFile& Ini, const TCompressionFlags& Flags);

  static std::string SectionName(int Index);
  static TPreset Read(const TIniFile& Ini, int Index);

  const std::vector<TPreset>& Items() const { return fItems; }
  int Count() const { return static_cast<int>(fItems.size()); }
  // -1 when nothing is selected.
  int ItemIndex() const { return fItemIndex; }
  void Select(int Index);
  const TPreset* Selected() const;
  // The drop-down and the "Save" button are usable only with at least one entry.
  bool Enabled() const { return !fItems.empty(); }

 private:
  std::vector<TPreset> fItems;
  int fItemIndex = -1;
};

// Where the presets file is read from and saved to.
class TPresetFile {
 public:
  // Candidates in reading order: the user's saved copy first, then the file beside the
  // program, then the installed one. The first that exists is read.
  TPresetFile(std::string UserPath, std::vector<std::string> ReadPaths);
  // The standard places for the running program.
  static TPresetFile ForThisProgram();

  // Loads the first existing candidate (an empty file when none exists).
  TIniFile Load();
  // Saves the ini to the file it was read from; where that cannot be written (or nothing
  // was read), to the user's copy, which is then read first. Returns the path written,
  // or an empty string when no place could be written.
  std::string Save(const TIniFile& Ini);

  const std::string& LoadedFrom() const { return fLoadedFrom; }
  const std::string& UserPath() const { return fUserPath; }

 private:
  std::string fUserPath;
  std::vector<std::string> fReadPaths;
  std::string fLoadedFrom;
};

}  // namespace tavo
