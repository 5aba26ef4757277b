// SPDX-License-Identifier: MIT
#include "frontend/MainForm.h"

#include <filesystem>

#include "engine/Container.h"
#include "frontend/AppPaths.h"
#include "frontend/SizeText.h"
#include "frontend/TextUtil.h"

namespace tavo {

std::string WindowCaption() { return std::string("TAVO [") + TAVO_VERSION + "]"; }

// Jobs is handed a reference to Status, which the header declares before Jobs, so Status is
// already constructed when Jobs receives it.
TMainFormLogic::TMainFormLogic(IDialogs& Dialogs, TDispatcher& Dispatcher, TPredictorFactory Factory,
                               TPresetFile PresetFile, const IClock& Clock)
    : Status(Clock),
      Jobs(Status, Dialogs, Dispatcher, std::move(Factory)),
      Caption(WindowCaption()),
      fDialogs(Dialogs),
      fPresetFile(std::move(PresetFile)) {
  // Only a Done end asks to exit, and only while MustExit is set; a Failed or Canceled end leaves
  // the window open. ExitRequested is set before OnExitRequested runs, so that callback already
  // sees it.
  Jobs.OnJobEnd = [this](TJobEnd End) {
    if (End == TJobEnd::Done && MustExit) {
      ExitRequested = true;
      if (OnExitRequested) OnExitRequested();
    }
  };
}

// fIni keeps the loaded settings so SetMemoryLimit can update them in place. MemoryLimitOverride
// wins over the stored value; a missing or unreadable stored value gives 0, the default limit.
void TMainFormLogic::LoadPresets() {
  fIni = fPresetFile.Load();
  Presets.Load(fIni);
  // A stored value nobody could have typed reads as the default.
  Jobs.MemoryLimit =
      MemoryLimitOverride.value_or(ParseMemorySize(fIni.ReadString(kSettingsSection, kMemoryLimitKey)).value_or(0));
}

std::string TMainFormLogic::MemoryLimitText() const { return FormatMemorySize(Jobs.MemoryLimit); }

// The limit takes effect before the save, so a failed save leaves it in force. What is stored is
// the formatted size, not Text as typed.
bool TMainFormLogic::SetMemoryLimit(const std::string& Text) {
  const auto bytes = ParseMemorySize(Text);
  if (!bytes) {
    fDialogs.ShowError(WithName(kBadMemorySizeMessage, Text));
    return false;
  }
  Jobs.MemoryLimit = *bytes;
  const std::string value = FormatMemorySize(*bytes);
  fIni.WriteString(kSettingsSection, kMemoryLimitKey, value);
  return SaveUserFile([&](TIniFile& User) { User.WriteString(kSettingsSection, kMemoryLimitKey, value); });
}

TCommandLine TMainFormLogic::StartUp(const std::vector<std::string>& Args) {
  LoadPresets();
  Caption += " x64";
  const TCommandLine cmd = ParseCommandLine(Args, Presets.Count());
  switch (cmd.Kind) {
    case TCommandKind::None:
      break;
    case TCommandKind::Invalid:
      fDialogs.ShowError(kInvalidCommandLine);
      break;
    case TCommandKind::Compress:
      Presets.Select(cmd.Preset);
      SwitchPage(TPage::Compression);
      // This runs after SwitchPage, so on the compression page ChooseInput proposes an output
      // name, which the command line's own output then replaces.
      ChooseInput(cmd.Input);
      CompOutputFileName = cmd.Output;
      break;
    case TCommandKind::Decompress:
      SwitchPage(TPage::Decompression);
      ChooseInput(cmd.Input);
      DecompOutputFolderName = cmd.Output;
      break;
    case TCommandKind::Open: {
      const std::filesystem::path path(cmd.Input);
      // An input whose extension matches kCompressedExtension in any letter case opens the
      // decompression page; any other input opens the compression page.
      const bool compressed = SameTextIgnoringCase(path.extension().string(), kCompressedExtension);
      SwitchPage(compressed ? TPage::Decompression : TPage::Compression);
      ChooseInput(cmd.Input);
      // Restored beside the compressed file unless the user picks another folder.
      if (compressed) DecompOutputFolderName = path.has_parent_path() ? path.parent_path().string() : ".";
      break;
    }
  }
  // Copies the selected preset into the option controls, so a job started next builds its flags
  // from that preset.
  SelectPreset(Presets.ItemIndex());
  if (cmd.Kind == TCommandKind::Compress || cmd.Kind == TCommandKind::Decompress) {
    MustExit = true;
    StartJob(cmd.Kind == TCommandKind::Compress);
  }
  return cmd;
}

// On the compression page an input such as docs/a.txt proposes docs/a plus kCompressedExtension as
// the output; replace_extension swaps only the last extension. An input that already has that
// extension leaves the output name unchanged.
void TMainFormLogic::ChooseInput(const std::string& Path) {
  InputFileName = Path;
  FileList.Add(Path);
  if (Status.ActivePage == TPage::Compression &&
      !SameTextIgnoringCase(std::filesystem::path(Path).extension().string(), kCompressedExtension)) {
    CompOutputFileName = std::filesystem::path(Path).replace_extension(kCompressedExtension).string();
  }
}

void TMainFormLogic::SelectPreset(int Index) {
  Presets.Select(Index);
  if (const TPreset* p = Presets.Selected()) Options.ApplyFlags(p->Flags);
}

// The index is read before LoadPresets rebuilds the list, so the same entry can be selected again.
// A negative index means nothing is selected, and nothing is saved.
bool TMainFormLogic::SavePreset() {
  const int index = Presets.ItemIndex();
  if (index < 0) return false;
  const TCompressionFlags flags = Options.BuildFlags();
  if (!SaveUserFile([&](TIniFile& User) { Presets.StoreSelected(User, flags); })) return false;
  // Shows what was added to the file by hand meanwhile; the controls stay as they are.
  LoadPresets();
  Presets.Select(index);
  return true;
}

// Update returns an empty path on failure. The message then names the user's file, or
// kPresetFileName when no user path is known.
bool TMainFormLogic::SaveUserFile(const std::function<void(TIniFile&)>& Edit) {
  if (fPresetFile.Update(Edit).empty()) {
    fDialogs.ShowError("Cannot save the presets to " +
                       (fPresetFile.UserPath().empty() ? std::string(kPresetFileName) : fPresetFile.UserPath()));
    return false;
  }
  return true;
}

std::vector<std::string> TMainFormLogic::PresetNames() const {
  std::vector<std::string> names;
  for (const auto& p : Presets.Items()) names.push_back(p.Name);
  return names;
}

bool TMainFormLogic::StartJob(bool Compress) {
  // A command line's exit applies only to a job that really started.
  const bool mustExit = MustExit;
  // MustExit is cleared while the start runs, so a refused start leaves it false and the window
  // stays open.
  MustExit = false;
  const bool started = Compress ? Jobs.StartCompression(InputFileName, CompOutputFileName, Options.BuildFlags())
                                : Jobs.StartDecompression(InputFileName, DecompOutputFolderName);
  if (started) MustExit = mustExit;
  return started;
}

bool TMainFormLogic::btnStartCompClick() { return StartJob(true); }
bool TMainFormLogic::btnStartDecompClick() { return StartJob(false); }

}  // namespace tavo
