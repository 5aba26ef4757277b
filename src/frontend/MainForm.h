// SPDX-License-Identifier: MIT
// The main window's behaviour without any toolkit: what happens at start-up, when a file
// or folder is chosen, a preset is picked or saved, a Start, Pause or Stop button is
// pressed, the window is closed, and when the program was given a command line. The Qt
// window draws these members and forwards its events here; the command-line program
// drives the same object without drawing it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Dispatcher.h"
#include "engine/PredictorBase.h"
#include "frontend/Clock.h"
#include "frontend/CommandLine.h"
#include "frontend/Dialogs.h"
#include "frontend/IniFile.h"
#include "frontend/JobControl.h"
#include "frontend/OptionControls.h"
#include "frontend/Presets.h"
#include "frontend/RecentFiles.h"
#include "frontend/StatusView.h"

namespace tavo {

inline constexpr char kSettingsSection[] = "SETTINGS";
inline constexpr char kMemoryLimitKey[] = "MEMORYLIMIT";
inline constexpr char kBadMemorySizeMessage[] =
    "%s is not a memory size: give a number with K, M, G or T (such as 1.5G or 800M), or max";

// "TAVO [<version>]"; start-up appends " x64".
std::string WindowCaption();

class TMainFormLogic {
 public:
  TMainFormLogic(IDialogs& Dialogs, TDispatcher& Dispatcher, TPredictorFactory Factory, TPresetFile Presets,
                 const IClock& Clock = TSteadyClock::Instance());
  TMainFormLogic(const TMainFormLogic&) = delete;
  TMainFormLogic& operator=(const TMainFormLogic&) = delete;

  // Loads the presets, reads the command line (Args without the program name) and, when
  // it is valid, starts its job; returns what the command line asked for. An invalid
  // one has already been reported ("Invalid command line").
  TCommandLine StartUp(const std::vector<std::string>& Args);
  // Re-reads the presets file (discarding the entries held).
  void LoadPresets();
  // Where the presets were read from (LoadedFrom() is empty when no file was found).
  const TPresetFile& PresetFile() const { return fPresetFile; }

  // Input file: from the file dialog, a recent-files entry or the command line.
  void ChooseInput(const std::string& Path);
  void ChooseOutputFile(const std::string& Path) { CompOutputFileName = Path; }
  void ChooseFolder(const std::string& Path) { DecompOutputFolderName = Path; }
  void SwitchPage(TPage Page) { Status.SwitchPage(Page); }

  // cmbPresets: applies the chosen entry to the controls; nothing without a selection.
  void SelectPreset(int Index);
  // btnSavePreset: stores the controls into the selected entry and into the user's
  // presets file, read again just before (entries added by hand are kept), then reloads
  // the list. False (after an error box) when the file could not be written.
  bool SavePreset();

  bool btnStartCompClick();
  bool btnStartDecompClick();
  void btnPauseClick() { Jobs.PauseClicked(); }
  void btnStopClick() { Jobs.StopClicked(); }
  // The window asks before closing while a job runs.
  bool CloseQuery() { return Jobs.ConfirmClose(); }

  // Toolkit-free state the window draws.
  TOptionControls Options;
  TPresetList Presets;
  TRecentFiles FileList;
  TStatusViewModel Status;
  TJobController Jobs;
  std::string Caption;
  std::string InputFileName, CompOutputFileName, DecompOutputFolderName;
  bool cmbPresetsEnabled() const { return Presets.Enabled(); }
  bool btnSavePresetEnabled() const { return Presets.Enabled(); }
  // Presets with names, for the drop-down.
  std::vector<std::string> PresetNames() const;

  // The memory every job may use, kept in the presets file (section "SETTINGS", key
  // "MEMORYLIMIT") and read with the presets; "max" is the default limit.
  std::string MemoryLimitText() const;
  // Sets and saves the limit typed by the user; false (after an error box) when Text is
  // no size (the limit stays) or the setting could not be saved (it applies anyway).
  bool SetMemoryLimit(const std::string& Text);
  // A limit for this run only (tavo-cli --memory-limit): used instead of the stored one.
  std::optional<uint64_t> MemoryLimitOverride;

  // Set by a valid command line: the program ends when its job is done.
  bool MustExit = false;
  // Raised when a job started from the command line is done; the window closes then.
  std::function<void()> OnExitRequested;
  bool ExitRequested = false;

 private:
  bool StartJob(bool Compress);
  // Changes the user's presets file as Edit says, re-reading it first; false after an
  // error box.
  bool SaveUserFile(const std::function<void(TIniFile&)>& Edit);

  IDialogs& fDialogs;
  TPresetFile fPresetFile;
  TIniFile fIni;
};

}  // namespace tavo
