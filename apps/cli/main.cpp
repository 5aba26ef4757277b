// SPDX-License-Identifier: MIT
// tavo-cli: compresses a file with a stored preset, or restores a compressed file into a
// folder, with the same command line and the same checks as the window.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Terminal.h"
#include "engine/Dispatcher.h"
#include "engine/Predictor.h"
#include "frontend/AppPaths.h"
#include "frontend/MainForm.h"
#include "frontend/SizeText.h"

namespace {

using namespace tavo;

constexpr int kExitOk = 0, kExitFailure = 1, kExitUsage = 2;

volatile sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

void InstallInterruptHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a question waiting for an answer must give up on Ctrl-C.
  sa.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void PrintUsage(FILE* To) {
  std::fputs(
      "Usage: tavo-cli [options] c <preset> <input> <output.lea>\n"
      "       tavo-cli [options] d <input.lea> <folder>\n"
      "\n"
      "  c <preset> <input> <output>   compress <input> with the numbered preset\n"
      "                                (the letter d with four arguments compresses too)\n"
      "  d <input.lea> <folder>        restore a compressed file into <folder> under the\n"
      "                                name stored in it (any first word will do)\n"
      "\n"
      "Options (before or after the arguments):\n"
      "  -f, --force         overwrite existing files without asking\n"
      "      --memory-limit SIZE\n"
      "                      refuse options that need more memory than SIZE (such as\n"
      "                      1.5G, 800M or 2GiB); 0 or max: the physical memory less\n"
      "                      a margin, or the limit saved in the window's settings\n"
      "  -q, --quiet         print nothing but errors\n"
      "      --list-presets  show the presets and where they are read from\n"
      "  -h, --help          show this help\n"
      "  -V, --version       show the version\n"
      "  --                  treat everything after it as arguments\n"
      "\n"
      "Exit status: 0 on success, 1 on failure or interruption, 2 on bad usage.\n",
      To);
}

struct TOptions {
  bool Force = false, Quiet = false, Help = false, Version = false, ListPresets = false;
  std::optional<uint64_t> MemoryLimit;
  std::vector<std::string> Args;
  std::string Bad;       // the first option not understood
  std::string BadValue;  // the first option value not understood, as a message
};

std::string BadSizeMessage(const std::string& Value) {
  // The message starts with the value ("%s is not a memory size...").
  static_assert(kBadMemorySizeMessage[0] == '%' && kBadMemorySizeMessage[1] == 's');
  std::string text = "'";
  text += Value;
  text += "'";
  text += kBadMemorySizeMessage + 2;
  return text;
}

// --memory-limit SIZE or --memory-limit=SIZE; returns the arguments it used.
int ParseMemoryLimit(TOptions& o, const std::string& a, int i, int argc, char** argv) {
  std::string value;
  int used = 1;
  if (a.size() > 14 && a[14] == '=') {
    value = a.substr(15);
  } else if (i + 1 < argc) {
    value = argv[i + 1];
    used = 2;
  } else {
    if (o.BadValue.empty()) o.BadValue = "option '--memory-limit' needs a size";
    return used;
  }
  const auto bytes = ParseMemorySize(value);
  if (bytes)
    o.MemoryLimit = *bytes;
  else if (o.BadValue.empty())
    o.BadValue = BadSizeMessage(value);
  return used;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions o;
  bool onlyArgs = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (onlyArgs || a.size() < 2 || a[0] != '-') {
      o.Args.push_back(a);
    } else if (a == "--") {
      onlyArgs = true;
    } else if (a == "--force") {
      o.Force = true;
    } else if (a == "--quiet") {
      o.Quiet = true;
    } else if (a == "--help") {
      o.Help = true;
    } else if (a == "--version") {
      o.Version = true;
    } else if (a == "--list-presets") {
      o.ListPresets = true;
    } else if (a.rfind("--memory-limit", 0) == 0 && (a.size() == 14 || a[14] == '=')) {
      i += ParseMemoryLimit(o, a, i, argc, argv) - 1;
    } else if (a[1] != '-') {
      for (size_t k = 1; k < a.size(); ++k) {  // grouped short options: -fq
        switch (a[k]) {
          case 'f':
            o.Force = true;
            break;
          case 'q':
            o.Quiet = true;
            break;
          case 'h':
            o.Help = true;
            break;
          case 'V':
            o.Version = true;
            break;
          default:
            if (o.Bad.empty()) o.Bad = a;
        }
      }
    } else if (o.Bad.empty()) {
      o.Bad = a;
    }
  }
  return o;
}

int ListPresets(TMainFormLogic& Form) {
  Form.LoadPresets();
  const TPresetFile& File = Form.PresetFile();
  if (File.LoadedFrom().empty()) {
    std::printf("No presets file (%s) was found.\n", kPresetFileName);
    return kExitFailure;
  }
  std::printf("Presets from %s:\n", File.LoadedFrom().c_str());
  for (int i = 0; i < Form.Presets.Count(); ++i)
    std::printf("%3d  %s\n", i, Form.Presets.Items()[static_cast<size_t>(i)].Name.c_str());
  return kExitOk;
}

int Run(const TOptions& Options) {
  cli::TProgressLine line(Options.Quiet);
  cli::TTerminalDialogs dialogs(line, Options.Force);
  TQueuedDispatcher dispatcher;
  TMainFormLogic form(dialogs, dispatcher, CreatePredictor, TPresetFile::ForThisProgram());
  form.MemoryLimitOverride = Options.MemoryLimit;
  // Ctrl-C while a pipe is read to its end gives up at once.
  form.Jobs.InputCanceled = [] { return gInterrupted != 0; };

  if (Options.ListPresets) return ListPresets(form);
  if (Options.Args.empty()) {
    PrintUsage(stderr);
    return kExitUsage;
  }

  InstallInterruptHandlers();
  const TCommandLine cmd = form.StartUp(Options.Args);
  if (cmd.Kind == TCommandKind::Invalid) {
    if (form.Presets.Count() == 0)
      line.PrintLine("tavo-cli: no presets were found (" + std::string(kPresetFileName) + ")");
    line.PrintLine("Try 'tavo-cli --help'.");
    return kExitUsage;
  }

  const auto processEvents = [&] { dispatcher.WaitAndProcess(std::chrono::milliseconds(50)); };
  while (!form.Jobs.Idle()) {
    processEvents();
    if (gInterrupted && form.Jobs.JobRunning()) form.Jobs.Stop();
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
      if (!Options.Quiet) line.PrintLine(form.Status.LastLine());
      return kExitOk;
    }
    case TJobEnd::Canceled:
      line.PrintLine("tavo-cli: " + form.Status.LastLine());
      return kExitFailure;
    default:
      return kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);
  if (!options.Bad.empty()) {
    std::fprintf(stderr, "tavo-cli: unknown option '%s'\nTry 'tavo-cli --help'.\n", options.Bad.c_str());
    return kExitUsage;
  }
  if (!options.BadValue.empty()) {
    std::fprintf(stderr, "tavo-cli: %s\nTry 'tavo-cli --help'.\n", options.BadValue.c_str());
    return kExitUsage;
  }
  if (options.Help) {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (options.Version) {
    std::printf("tavo-cli %s\n", TAVO_VERSION);
    return kExitOk;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavo-cli: %s\n", e.what());
    return kExitFailure;
  }
}
