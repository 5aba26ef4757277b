// SPDX-License-Identifier: MIT
// The command line shared by the window and the command-line program:
//   c|d <preset> <input> <output>   compress with a preset (either letter compresses)
//   d <input.lea> <folder>          restore into a folder (d in either case)
//   <file>                          open the file in the window (the desktop's "Open
//                                   with"): a .lea on the decompression page, any other
//                                   on the compression page; nothing starts
#pragma once

#include <string>
#include <vector>

namespace tavo {

inline constexpr const char* kInvalidCommandLine = "Invalid command line";

enum class TCommandKind { None, Compress, Decompress, Open, Invalid };

struct TCommandLine {
  TCommandKind Kind = TCommandKind::None;
  int Preset = 0;
  std::string Input;
  std::string Output;  // the compressed file, or the destination folder
};

// Args are the arguments after the program name.
TCommandLine ParseCommandLine(const std::vector<std::string>& Args, int PresetCount);

}  // namespace tavo
