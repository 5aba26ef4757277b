// SPDX-License-Identifier: MIT
// tavo-cli: compresses, restores, tests and lists files the way gzip, xz and zstd users
// expect; the window's command forms (c <preset> <in> <out>, d <in> <folder>) run the
// window's own logic, with the same checks and messages.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Arguments.h"
#include "Batch.h"
#include "Listing.h"
#include "Terminal.h"
#include "core/Error.h"
#include "engine/Dispatcher.h"
#include "engine/MemoryBudget.h"
#include "engine/Predictor.h"
#include "frontend/AppPaths.h"
#include "frontend/MainForm.h"
#include "frontend/SizeText.h"
#include "frontend/TextUtil.h"

namespace {

using namespace tavo;
namespace fs = std::filesystem;

constexpr int kExitOk = 0, kExitFailure = 1, kExitUsage = 2;
// Returned by the runs that Ctrl-C ended: main re-raises the signal.
constexpr int kExitInterrupted = -1;

volatile sig_atomic_t gSignal = 0;

extern "C" void OnInterrupt(int Signal) { gSignal = Signal; }

bool Interrupted() { return gSignal != 0; }

void InstallInterruptHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a question waiting for an answer must give up on Ctrl-C.
  sa.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

// After the cleanup, the program ends as the signal would have ended it, so that shells
// and scripts see an interrupted run (status 130 for Ctrl-C, 143 for SIGTERM, 129 for
// SIGHUP).
[[noreturn]] void EndBySignal() {
  const int signal = gSignal ? gSignal : SIGINT;
  std::fflush(stdout);
  std::fflush(stderr);
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(signal, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

int Usage(const std::string& Message) {
  std::fprintf(stderr, "%s\nTry 'tavo-cli --help'.\n", cli::MessageLine("", Message).c_str());
  return kExitUsage;
}

struct TLoadedPresets {
  TPresetFile File = TPresetFile::ForThisProgram();
  TIniFile Ini;
  TPresetList List;
  TLoadedPresets() {
    Ini = File.Load();
    List.Load(Ini);
  }
};

int ListPresets() {
  TLoadedPresets p;
  if (p.List.Count() == 0) {
    std::fprintf(stderr, "tavo-cli: %s: no presets file was found\n", kPresetFileName);
    return kExitFailure;
  }
  if (!p.File.LoadedFrom().empty()) std::printf("Presets from %s:\n", p.File.LoadedFrom().c_str());
  if (p.File.UserFileRead()) std::printf("Saved presets from %s:\n", p.File.UserPath().c_str());
  for (int i = 0; i < p.List.Count(); ++i)
    std::printf("%3d  %s\n", i, p.List.Items()[static_cast<size_t>(i)].Name.c_str());
  return kExitOk;
}

// ---- The window's command forms ----

bool IsLetter(const std::string& Word, const char* Letters) {
  return Word.size() == 1 && (Word[0] == Letters[0] || Word[0] == Letters[1]);
}

bool IsNumber(const std::string& Text) {
  return !Text.empty() && Text.find_first_not_of("0123456789") == std::string::npos;
}

// Why a c or d form cannot run, with the form that would; empty when it can.
std::string CheckWindowForm(const std::vector<std::string>& Args, int PresetCount) {
  const bool compress = IsLetter(Args[0], "cC");
  if (Args.size() == 4) {
    if (!IsNumber(Args[1]) || Args[1].size() > 9 || std::stoi(Args[1]) >= PresetCount)
      return std::string(kInvalidCommandLine) + ": there is no preset '" + Args[1] + "' (" +
             (PresetCount > 0 ? "0 to " + std::to_string(PresetCount - 1) : std::string("no presets were found")) +
             "; tavo-cli --list-presets shows them)";
    return std::string();
  }
  if (Args.size() == 3 && !compress) return std::string();
  if (compress) {
    std::string text = std::string(kInvalidCommandLine) +
                       ": 'c' takes a preset number, an input and an output: tavo-cli c <preset> <input> <output.lea>";
    if (Args.size() == 3 && !IsNumber(Args[1]))
      text += "\n(the preset number is missing; to compress " + Args[1] + " into " + Args[1] +
              ".lea with the default preset, write: tavo-cli " + Args[1] + ")";
    return text;
  }
  return std::string(kInvalidCommandLine) +
         ": 'd' takes a compressed file and a folder: tavo-cli d <input.lea> <folder>";
}

int RunWindowForm(const cli::TArguments& Options) {
  if (!Options.ModeOptions.empty())
    return Usage("the c and d forms take no " + Options.ModeOptions[0] +
                 "; write the files without 'c' or 'd' to use it");
  cli::TProgressLine line(Options.Verbosity == 0);
  cli::TTerminalDialogs dialogs(line, Options.Force);
  TQueuedDispatcher dispatcher;
  TMainFormLogic form(dialogs, dispatcher, CreatePredictor, TPresetFile::ForThisProgram());
  form.MemoryLimitOverride = Options.MemoryLimit;
  // Ctrl-C while a pipe is read to its end gives up at once.
  form.Jobs.InputCanceled = [] { return Interrupted(); };
  form.LoadPresets();
  const std::string problem = CheckWindowForm(Options.Files, form.Presets.Count());
  if (!problem.empty()) return Usage(problem);

  InstallInterruptHandlers();
  const TCommandLine cmd = form.StartUp(Options.Files);
  if (cmd.Kind == TCommandKind::Invalid) return Usage(kInvalidCommandLine);

  const auto processEvents = [&] { dispatcher.WaitAndProcess(std::chrono::milliseconds(50)); };
  while (!form.Jobs.Idle()) {
    processEvents();
    if (Interrupted() && form.Jobs.JobRunning()) form.Jobs.Stop();
    if (form.Jobs.JobRunning()) line.Draw(form.Status);
  }
  form.Jobs.Shutdown(processEvents);
  line.Clear();

  switch (form.Jobs.LastEnd()) {
    case TJobEnd::Done: {
      // Notes above the last line (transforms switched off, a restore without checksum)
      // matter even when all went well: they go to standard error, quiet or not.
      const std::vector<std::string>& output = form.Status.Output;
      for (size_t k = 0; k + 1 < output.size(); ++k) std::fprintf(stderr, "tavo-cli: %s\n", output[k].c_str());
      if (Options.Verbosity > 0) line.PrintLine(form.Status.LastLine());
      return kExitOk;
    }
    case TJobEnd::Canceled:
      line.PrintLine("tavo-cli: " + form.Status.LastLine());
      return Interrupted() ? kExitInterrupted : kExitFailure;
    default:
      return Interrupted() ? kExitInterrupted : kExitFailure;
  }
}

// ---- The usual form ----

// -p N|NAME: a number, a whole name, or the start of exactly one name (any case).
int FindPreset(const TPresetList& List, const std::string& Wanted, std::string& Problem) {
  if (List.Count() == 0) {
    Problem = "no presets were found (" + std::string(kPresetFileName) + "); give --options";
    return -1;
  }
  if (IsNumber(Wanted)) {
    if (Wanted.size() <= 9 && std::stoi(Wanted) < List.Count()) return std::stoi(Wanted);
    Problem = "there is no preset " + Wanted + " (0 to " + std::to_string(List.Count() - 1) +
              "; tavo-cli --list-presets shows them)";
    return -1;
  }
  std::vector<int> starts;
  for (int i = 0; i < List.Count(); ++i) {
    const std::string& name = List.Items()[static_cast<size_t>(i)].Name;
    if (SameTextIgnoringCase(name, Wanted)) return i;
    if (!Wanted.empty() && name.size() >= Wanted.size() && SameTextIgnoringCase(name.substr(0, Wanted.size()), Wanted))
      starts.push_back(i);
  }
  if (starts.size() == 1) return starts[0];
  Problem = starts.empty() ? "no preset is named '" + Wanted + "' (tavo-cli --list-presets shows them)"
                           : "'" + Wanted + "' starts several preset names; give more of the name or its number";
  return -1;
}

// Refuses a record the window could not have built, or one this version cannot use.
std::string CheckOptionsRecord(const TCompressionFlags& Flags, const std::string& Typed) {
  TOptionControls controls;
  controls.ApplyFlags(Flags);
  const TCompressionFlags canonical = controls.BuildFlags();
  if (!(canonical == Flags)) {
    // Only the parts that hold stray bits are named.
    std::vector<std::string> parts;
    char text[64];
    const uint32_t stray[] = {Flags.Word0() ^ canonical.Word0(), Flags.Word1() ^ canonical.Word1(),
                              static_cast<uint32_t>(Flags.ExtraByte() ^ canonical.ExtraByte())};
    for (int i = 0; i < 2; ++i) {
      if (stray[i] == 0) continue;
      std::snprintf(text, sizeof text, "0x%08X of word %d", stray[i], i);
      parts.emplace_back(text);
    }
    if (stray[2] != 0) {
      std::snprintf(text, sizeof text, "0x%02X of the extra byte", stray[2]);
      parts.emplace_back(text);
    }
    std::string list;
    for (size_t i = 0; i < parts.size(); ++i) list += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    std::snprintf(text, sizeof text, "%u,%u,%u", canonical.Word0(), canonical.Word1(),
                  static_cast<unsigned>(canonical.ExtraByte()));
    return "--options " + Typed + ": bits " + list + " select nothing the window offers (its controls give " + text +
           ")";
  }
  const std::string missing = TPredictor::UnsupportedOptions(Flags);
  if (!missing.empty()) return "--options " + Typed + ": this version of TAVO cannot use " + missing;
  return std::string();
}

// "notes.txt", or "a.txt and 3 more" for a batch; standard input as "(stdin)".
std::string FilesShown(const std::vector<std::string>& Files) {
  const std::string first = Files[0] == "-" ? "(stdin)" : Files[0];
  return Files.size() == 1 ? first : first + " and " + std::to_string(Files.size() - 1) + " more";
}

// Why the options cannot run within the memory limit (0: the default one); empty when
// they can. The engine decides; the sizes are worded here for people, down to bytes.
std::string MemoryProblem(const TCompressionFlags& Flags, uint64_t Limit) {
  try {
    CheckMemory(Flags, Limit);
    return std::string();
  } catch (const TError& e) {
    if (e.Kind() != TErrorKind::Memory) throw;
  }
  return "these options need " + FormatSizeForPeople(EstimateMemory(Flags)) + "; the limit is " +
         FormatSizeForPeople(Limit ? Limit : DefaultMemoryLimit()) + " (--memory-limit changes the limit)";
}

// Why -o cannot name Output: its folder is missing or is no folder; empty when it is fine.
std::string OutputFolderProblem(const std::string& Output) {
  const fs::path folder = fs::path(Output).parent_path();
  if (folder.empty()) return std::string();
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (fs::is_directory(status)) return std::string();
  if (status.type() == fs::file_type::not_found) return folder.string() + ": no such folder (-o makes none)";
  if (ec) {
    std::string reason = ec.message();
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return folder.string() + ": " + reason;
  }
  return folder.string() + ": not a folder";
}

int RunUsualForm(const cli::TArguments& a) {
  std::vector<std::string> files = a.Files;
  if (files.empty()) {
    // As the others do: no file means standard input, but not typed at a terminal.
    if (::isatty(STDIN_FILENO) == 1) return Usage("no FILE given, and standard input is a terminal");
    files.push_back("-");
  }
  if (a.Mode == cli::TMode::List) {
    if (std::count(files.begin(), files.end(), "-") > 1) return Usage("standard input (-) can be read only once");
    if (a.Stdout || !a.Output.empty() || !a.OutputDir.empty() || a.Remove)
      return Usage("-l writes no files; -c, -o, --output-dir and --rm do not go with it");
    return cli::ListFiles(files, a.Json) ? kExitFailure : kExitOk;
  }
  if (a.Mode == cli::TMode::Test && (a.Stdout || !a.Output.empty() || !a.OutputDir.empty() || a.Remove))
    return Usage("-t writes no files; -c, -o, --output-dir and --rm do not go with it");
  if (!a.Output.empty() && files.size() > 1) return Usage("-o names the output of one file; use --output-dir");
  if (!a.Output.empty() && a.Stdout) return Usage("-o and -c exclude each other");
  if (!a.OutputDir.empty() && (a.Stdout || !a.Output.empty())) return Usage("--output-dir goes with neither -c nor -o");
  if (a.Mode == cli::TMode::Compress && a.Stdout && files.size() > 1)
    return Usage("-c compresses one file: several compressed files in one stream could not be told apart");
  if (a.Mode != cli::TMode::Compress && (a.Preset || a.Options))
    return Usage("presets and --options choose how to compress; a compressed file brings its own");

  cli::TBatchSettings s;
  s.Action = a.Mode == cli::TMode::Compress     ? cli::TAction::Compress
             : a.Mode == cli::TMode::Decompress ? cli::TAction::Decompress
                                                : cli::TAction::Test;
  s.Output = a.Output;
  s.OutputDir = a.OutputDir;
  s.ToStdout = a.Stdout;
  s.Force = a.Force;
  s.Remove = a.Remove;
  s.UseStoredName = a.UseStoredName;
  s.Verbosity = a.Verbosity;
  s.Threads = a.Threads ? a.Threads : std::max(1u, std::thread::hardware_concurrency());
  s.Interrupted = Interrupted;

  TLoadedPresets presets;
  s.MemoryLimit =
      a.MemoryLimit.value_or(ParseMemorySize(presets.Ini.ReadString(kSettingsSection, kMemoryLimitKey)).value_or(0));
  if (s.Action == cli::TAction::Compress) {
    if (a.Options) {
      const std::string problem = CheckOptionsRecord(*a.Options, a.OptionsText);
      if (!problem.empty()) return Usage(problem);
      s.Flags = *a.Options;
    } else {
      std::string problem;
      const int index = FindPreset(presets.List, a.Preset.value_or("0"), problem);
      if (index < 0)
        return presets.List.Count() == 0
                   ? (std::fprintf(stderr, "%s\n", cli::MessageLine("", problem).c_str()), kExitFailure)
                   : Usage(problem);
      s.Flags = presets.List.Items()[static_cast<size_t>(index)].Flags;
    }
    const std::string problem = MemoryProblem(s.Flags, s.MemoryLimit);
    if (!problem.empty()) {
      std::fprintf(stderr, "tavo-cli: %s: %s\n", FilesShown(files).c_str(), problem.c_str());
      return kExitFailure;
    }
  }
  if (!a.Output.empty() && !a.Stdout) {
    // As xz does: -o names a file, it does not make folders (--output-dir does).
    const std::string problem = OutputFolderProblem(a.Output);
    if (!problem.empty()) {
      std::fprintf(stderr, "tavo-cli: %s\n", problem.c_str());
      return kExitFailure;
    }
  }
  InstallInterruptHandlers();
  const cli::TBatchResult result = cli::RunBatch(files, s);
  if (result.Interrupted || Interrupted()) return kExitInterrupted;
  return result.Failures ? kExitFailure : kExitOk;
}

int Main(int argc, char** argv) {
  const cli::TArguments a = cli::ParseArguments(argc, argv);
  if (!a.Error.empty()) return Usage(a.Error);
  if (a.Help) {
    std::fputs(cli::HelpText(), stdout);
    return kExitOk;
  }
  if (a.Version) {
    std::printf("tavo-cli %s\n", TAVO_VERSION);
    return kExitOk;
  }
  if (a.ListPresets) return ListPresets();
  if (!a.Files.empty() && (IsLetter(a.Files[0], "cC") || IsLetter(a.Files[0], "dD")) && a.ModeOptions.empty())
    return RunWindowForm(a);
  return RunUsualForm(a);
}

}  // namespace

int main(int argc, char** argv) {
  int status = kExitFailure;
  try {
    status = Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", cli::MessageLine("", e.what()).c_str());
    status = kExitFailure;
  }
  if (status == kExitInterrupted) EndBySignal();
  // What is still buffered (a listing, the help) can fail only now: a full disk or a
  // closed pipe must not pass for success.
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int error = errno;
  // A standard output closed before we started (>&-) with nothing written to it is fine.
  const bool closeFailed = std::fclose(stdout) != 0 && errno != EBADF;
  if (failed || closeFailed) {
    const int reason = failed ? error : errno;
    std::fprintf(stderr, "tavo-cli: standard output: %s\n", reason ? std::strerror(reason) : "write error");
    status = kExitFailure;
  }
  return status;
}
