// SPDX-License-Identifier: MIT
// The command line of tavo-cli as users of gzip, xz and zstd write it, read with
// getopt_long (so combined short options such as -dc and options after the files work
// as they do there), and the help text that documents it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/CompressionFlags.h"

namespace tavo::cli {

enum class TMode { Compress, Decompress, Test, List };

struct TArguments {
  TMode Mode = TMode::Compress;
  bool ModeGiven = false;  // -d, -t or -l (or --json) was given
  bool Stdout = false, Force = false, Remove = false, Json = false;
  bool UseStoredName = false;  // -N: restore under the name stored in the file
  bool Help = false, Version = false, ListPresets = false;
  int Verbosity = 1;  // 0 with -q, 2 with -v
  std::string Output, OutputDir;
  std::optional<std::string> Preset;  // -p N|NAME, or the index a -1..-4 stands for
  std::optional<TCompressionFlags> Options;
  std::string OptionsText;  // as typed, for messages
  std::optional<uint64_t> MemoryLimit;
  unsigned Threads = 0;  // 0: one per core
  std::vector<std::string> Files;
  // The options that only the new form understands, as typed (the c and d forms refuse them).
  std::vector<std::string> ModeOptions;
  // Set when the command line cannot be used: the message for the user (exit status 2).
  std::string Error;
};

TArguments ParseArguments(int argc, char** argv);

// "1,2,3", "0xC955,0,0", "-1073741824,0,$10": two 32-bit words (decimal, negative decimal
// as the presets file writes them, or hexadecimal) and the extra byte.
std::optional<TCompressionFlags> ParseOptionsRecord(const std::string& Text);

// The text of --help.
const char* HelpText();

}  // namespace tavo::cli
