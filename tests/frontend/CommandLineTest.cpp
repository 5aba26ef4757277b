// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/CommandLine.h"
#include "frontend/RecentFiles.h"
#include "frontend/StatusView.h"

using tavo::ParseCommandLine;
using tavo::TCommandKind;

namespace {

TEST(CommandLine, FormsAndTheirJobs) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    int presets;
    TCommandKind kind;
    int preset;
    std::string input, output;
  } cases[] = {
      {{}, 3, TCommandKind::None, 0, "", ""},
      {{"c", "0", "in.txt", "out.lea"}, 3, TCommandKind::Compress, 0, "in.txt", "out.lea"},
      {{"C", "2", "in.txt", "out.lea"}, 3, TCommandKind::Compress, 2, "in.txt", "out.lea"},
      // Either letter compresses with four arguments.
      {{"d", "0", "in.txt", "out.lea"}, 3, TCommandKind::Compress, 0, "in.txt", "out.lea"},
      {{"D", "1", "in.txt", "out.lea"}, 3, TCommandKind::Compress, 1, "in.txt", "out.lea"},
      {{"c", "007", "a", "b"}, 8, TCommandKind::Compress, 7, "a", "b"},
      // With three, the first word must be d.
      {{"d", "in.lea", "folder"}, 3, TCommandKind::Decompress, 0, "in.lea", "folder"},
      {{"D", "in.lea", "folder"}, 0, TCommandKind::Decompress, 0, "in.lea", "folder"},
      // Three arguments restore only after "d": a compression whose preset number was
      // forgotten ("c notes.txt notes.lea") must not be taken for a restore.
      {{"c", "notes.txt", "notes.lea"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"whatever", "in.lea", "folder"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"dd", "in.lea", "folder"}, 3, TCommandKind::Invalid, 0, "", ""},
      // One file: opened in the window ("Open with"); a lone letter is a form cut short.
      {{"photo.lea"}, 3, TCommandKind::Open, 0, "photo.lea", ""},
      {{"0"}, 3, TCommandKind::Open, 0, "0", ""},
      {{"d"}, 3, TCommandKind::Invalid, 0, "", ""},
      // Invalid.
      {{"x", "0", "a", "b"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"cd", "0", "a", "b"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"", "0", "a", "b"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"c", "3", "a", "b"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"c", "0", "a", "b"}, 0, TCommandKind::Invalid, 0, "", ""},
      {{"c", "-1", "a", "b"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"c", "+1", "a", "b"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"c", "one", "a", "b"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"c", "", "a", "b"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"c", "1x", "a", "b"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"c", "99999999999999999999", "a", "b"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"c"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"c", "0"}, 3, TCommandKind::Invalid, 0, "", ""},
      {{"c", "0", "a", "b", "e"}, 3, TCommandKind::Invalid, 0, "", ""},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "'" + a + "' ";
    const auto cmd = ParseCommandLine(c.args, c.presets);
    EXPECT_EQ(cmd.Kind, c.kind) << label;
    if (c.kind != TCommandKind::None && c.kind != TCommandKind::Invalid) {
      EXPECT_EQ(cmd.Preset, c.preset) << label;
      EXPECT_EQ(cmd.Input, c.input) << label;
      EXPECT_EQ(cmd.Output, c.output) << label;
    }
  }
}

TEST(TimeText, Durations) {
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "-"},
      {-3, "-"},
      {1, "1 s"},
      {59, "59 s"},
      {60, "1 m"},
      {61, "1 m, 1 s"},
      {3600, "1 h"},
      {3725, "1 h, 2 m, 5 s"},
      {86400, "1 d"},
      {86401, "1 d, 1 s"},
      {90061, "1 d, 1 h, 1 m"},  // three parts: the seconds are left out
      {90001, "1 d, 1 h, 1 s"},
      {33554431, "388 d, 8 h, 40 m"},
      {33554432, "oo"},
      {INT64_MAX, "oo"},
  };
  for (const auto& c : cases) EXPECT_EQ(tavo::TimeText(c.seconds), c.text) << c.seconds;
}

TEST(RecentFiles, KeepsFiveMostRecentFirstAndSwapsAKnownOneToTheFront) {
  tavo::TRecentFiles files;
  EXPECT_TRUE(files.Empty());
  for (const char* p : {"/e", "/d", "/c", "/b", "/a"}) files.Add(p);
  EXPECT_EQ(files.Items(), (std::vector<std::string>{"/a", "/b", "/c", "/d", "/e"}));
  // A known entry in third place trades places with the first; the rest stay put.
  files.Add("/c");
  EXPECT_EQ(files.Items(), (std::vector<std::string>{"/c", "/b", "/a", "/d", "/e"}));
  // A sixth file drops the last entry.
  files.Add("/f");
  EXPECT_EQ(files.Items(), (std::vector<std::string>{"/f", "/c", "/b", "/a", "/d"}));
  // Matching ignores case; the entry takes the spelling just chosen.
  files.Add("/A");
  EXPECT_EQ(files.Items(), (std::vector<std::string>{"/A", "/c", "/b", "/f", "/d"}));
  files.Add("/A");
  EXPECT_EQ(files.Items().size(), 5u);
  EXPECT_EQ(files.Items()[0], "/A");
}

}  // namespace
