// SPDX-License-Identifier: MIT
#include "frontend/CommandLine.h"

namespace tavo {

namespace {

// Plain decimal digits only: a sign, blanks or a hexadecimal prefix make it invalid.
bool ParsePresetIndex(const std::string& Text, int PresetCount, int& Index) {
  if (Text.empty() || Text.size() > 9) return false;
  int v = 0;
  for (const char c : Text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v >= PresetCount) return false;
  Index = v;
  return true;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& Args, int PresetCount) {
  TCommandLine cmd;
  if (Args.empty()) return cmd;
  cmd.Kind = TCommandKind::Invalid;
  if (Args.size() == 4) {
    const std::string& letter = Args[0];
    if (letter.size() != 1) return cmd;
    const char c = letter[0];
    if (c != 'c' && c != 'C' && c != 'd' && c != 'D') return cmd;
    if (!ParsePresetIndex(Args[1], PresetCount, cmd.Preset)) return cmd;
    cmd.Kind = TCommandKind::Compress;
    cmd.Input = Args[2];
    cmd.Output = Args[3];
  } else if (Args.size() == 1) {
    // A lone c or d is a form cut short, not a file to open.
    const std::string& word = Args[0];
    if (word.empty() || word == "c" || word == "C" || word == "d" || word == "D") return cmd;
    cmd.Kind = TCommandKind::Open;
    cmd.Input = word;
  } else if (Args.size() == 3) {
    // Only "d": with any word, "c notes.txt notes.lea" (the preset forgotten) would
    // restore into a folder named notes.lea.
    if (Args[0] != "d" && Args[0] != "D") return cmd;
    cmd.Kind = TCommandKind::Decompress;
    cmd.Input = Args[1];
    cmd.Output = Args[2];
  }
  return cmd;
}

}  // namespace tavo
