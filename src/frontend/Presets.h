// SPDX-License-Identifier: MIT
// Named option sets kept in the presets file ("tavo.ini"), shared by the window and the
// command-line program.
#pragma once

#include <functional>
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

// Where the presets are read from and saved to. The shipped list (beside the program, or
// installed) is read first; the user's own file ($XDG_CONFIG_HOME/tavo/tavo.ini) holds
// only what the user saved (and the settings) and is laid over it key by key, so that
// presets shipped later still appear and a saved preset keeps its shipped name.
class TPresetFile {
 public:
  // UserPath: the user's file; ReadPaths: candidates for the shipped list in reading
  // order, of which the first that exists is read.
  TPresetFile(std::string UserPath, std::vector<std::string> ReadPaths);
  // The standard places for the running program.
  static TPresetFile ForThisProgram();

  // The shipped list with the user's file laid over it (an empty file when neither exists).
  TIniFile Load();
  // Reads the user's file again from disk (so entries added by hand meanwhile are kept),
  // lets Edit change it and writes it back. Returns the path written, or an empty string
  // when it could not be read or written (nothing is written then).
  std::string Update(const std::function<void(TIniFile&)>& Edit);

  // The shipped file that Load read; empty when none was found.
  const std::string& LoadedFrom() const { return fLoadedFrom; }
  // Whether Load found the user's file.
  bool UserFileRead() const { return fUserFileRead; }
  const std::string& UserPath() const { return fUserPath; }

 private:
  std::string fUserPath;
  std::vector<std::string> fReadPaths;
  std::string fLoadedFrom;
  bool fUserFileRead = false;
};

}  // namespace tavo
