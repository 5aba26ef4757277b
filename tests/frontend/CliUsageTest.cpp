// SPDX-License-Identifier: MIT
// tavo-cli's habits as users of other compressors type them, its usage errors and the
// wording of its messages, run as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using tavo::test::ReadFile;
using tavo::test::WriteFile;

namespace {

class CliUsage : public tavo::test::TCliFixture {
 protected:
  std::string Label(const std::vector<std::string>& Args) {
    std::string label;
    for (const auto& a : Args) label += "'" + a + "' ";
    return label;
  }
};

const std::string kNotes = std::string(300, 'n') + "otes\n";

// Each row runs in a fresh folder holding notes.txt, sub/ and packed.lea (notes.txt at
// level 1).
TEST_F(CliUsage, CommandLines) {
  WriteFile(dir / "notes.txt", kNotes);
  ASSERT_EQ(Run({"-1", "-q", "-o", dir / "packed.lea", dir / "notes.txt"}).Status, 0);
  const std::string packed = ReadFile(dir / "packed.lea");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> err;  // parts of standard error
    std::vector<std::string> present, absent;
    const char* notInErr = nullptr;
  } cases[] = {
      // Levels that do not exist say which do, and write nothing.
      {{"-9", "notes.txt"},
       2,
       {"tavo-cli: -9: the levels are -1 (fastest) to -4 (strongest); -p NAME picks any preset\n"},
       {},
       {"notes.txt.lea"}},
      {{"-0", "notes.txt"}, 2, {"-0: the levels are"}, {}, {"notes.txt.lea"}},
      {{"-5", "notes.txt"}, 2, {"-5: the levels are"}, {}, {"notes.txt.lea"}},
      {{"-1", "-7", "notes.txt"}, 2, {"-7: the levels are"}, {}, {"notes.txt.lea"}},
      // -T 0 is one thread per core.
      {{"-T", "0", "notes.txt"}, 0, {}, {"notes.txt.lea"}, {}},
      {{"-T", "-1", "notes.txt"}, 2, {"--threads -1: give a number of files from 1 to 4096, or 0"}, {}, {}},
      {{"-z", "-1", "notes.txt"}, 0, {}, {"notes.txt.lea"}, {}},
      {{"--compress", "-d", "packed.lea"}, 2, {"exclude each other"}, {}, {"packed"}},
      // -o makes no folder; --output-dir does (the CLI table covers it).
      {{"-1", "-o", "nodir/x.lea", "notes.txt"}, 1, {"tavo-cli: nodir: no such folder"}, {}, {"nodir"}},
      {{"-1", "-o", "a/b/x.lea", "notes.txt"}, 1, {"tavo-cli: a/b: no such folder"}, {}, {"a"}},
      {{"-d", "-o", "nodir/n.txt", "packed.lea"}, 1, {"tavo-cli: nodir: no such folder"}, {}, {"nodir"}},
      {{"-1", "-o", "notes.txt/x.lea", "packed.lea"}, 1, {"tavo-cli: notes.txt: not a folder"}, {}, {}},
      {{"-1", "-o", "sub/x.lea", "notes.txt"}, 0, {}, {"sub/x.lea"}, {}},
      // An empty name is no name: it must not fall back to notes.txt.lea.
      {{"--output=", "-1", "notes.txt"}, 2, {"tavo-cli: --output: the output's name is empty"}, {}, {"notes.txt.lea"}},
      {{"--output", "", "-f", "notes.txt"},
       2,
       {"tavo-cli: --output: the output's name is empty"},
       {},
       {"notes.txt.lea"}},
      {{"--force", "-o", "", "-1", "notes.txt"},
       2,
       {"tavo-cli: -o: the output's name is empty"},
       {},
       {"notes.txt.lea"}},
      {{"--output-dir=", "-1", "notes.txt"}, 2, {"--output-dir: the folder's name is empty"}, {}, {"notes.txt.lea"}},
      // The memory refusal names what it is about, in sizes that are not rounded to zero.
      {{"-1", "--memory-limit", "100", "notes.txt"},
       1,
       {"tavo-cli: notes.txt: these options need ", "; the limit is 100 bytes (--memory-limit changes the limit)\n"},
       {},
       {"notes.txt.lea"}},
      {{"-1", "--memory-limit", "1K", "notes.txt", "packed.lea", "sub"},
       1,
       {"tavo-cli: notes.txt and 2 more: these options need ", "; the limit is 1.0 KiB"},
       {},
       {"notes.txt.lea"},
       "0.0 MiB"},
      // Only the parts with stray bits are named.
      {{"--options=-1,-1,255", "notes.txt"},
       2,
       {"--options -1,-1,255: bits 0x", "select nothing the window offers"},
       {},
       {"notes.txt.lea"},
       "of word 0"},
      {{"--options=0,0,255", "notes.txt"}, 2, {"bits 0xF0 of the extra byte select"}, {}, {}, "word"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path folder = dir.Path() / ("case" + std::to_string(n++));
    fs::create_directories(folder / "sub");
    WriteFile((folder / "notes.txt").string(), kNotes);
    WriteFile((folder / "packed.lea").string(), packed);
    const std::string label = Label(c.args);
    const auto r = Run(c.args, folder.string());
    EXPECT_EQ(r.Status, c.status) << label << "\n" << r.Err;
    for (const auto& part : c.err) EXPECT_NE(r.Err.find(part), std::string::npos) << label << "\n" << r.Err;
    if (c.err.empty()) {
      EXPECT_EQ(r.Err, "") << label;
    }
    if (c.notInErr) {
      EXPECT_EQ(r.Err.find(c.notInErr), std::string::npos) << label << "\n" << r.Err;
    }
    // The house style: "tavo-cli: ", then text in lower case, and no full stop.
    if (c.status != 0) {
      const std::string first = r.Err.substr(0, r.Err.find('\n'));
      ASSERT_EQ(first.rfind("tavo-cli: ", 0), 0u) << label << "\n" << r.Err;
      EXPECT_FALSE(std::isupper(static_cast<unsigned char>(first[10]))) << first;
      EXPECT_NE(first.back(), '.') << first;
    }
    for (const auto& p : c.present) EXPECT_TRUE(fs::exists(folder / p)) << label << p;
    for (const auto& p : c.absent) EXPECT_FALSE(fs::exists(folder / p)) << label << p;
  }
}

// --fast and --best are the first and the last level, whatever preset those name.
TEST_F(CliUsage, FastAndBestAreTheEndLevels) {
  WriteFile(dir / "notes.txt", kNotes);
  struct Case {
    const char* word;
    const char* level;
  } cases[] = {{"--fast", "-1"}, {"--best", "-4"}};
  for (const auto& c : cases) {
    // A limit of one byte refuses any preset and tells what it needs: equal needs, and
    // unequal ones for the other end, show which preset was chosen.
    const auto word = Run({c.word, "--memory-limit", "1", dir / "notes.txt"});
    const auto level = Run({c.level, "--memory-limit", "1", dir / "notes.txt"});
    EXPECT_EQ(word.Status, 1) << word.Err;
    EXPECT_EQ(word.Err, level.Err) << c.word;
  }
  EXPECT_NE(Run({"--fast", "--memory-limit", "1", dir / "notes.txt"}).Err,
            Run({"--best", "--memory-limit", "1", dir / "notes.txt"}).Err);
  // The compressed files are the same, byte for byte.
  ASSERT_EQ(Run({"--fast", "-o", dir / "a.lea", dir / "notes.txt"}).Status, 0);
  ASSERT_EQ(Run({"-1", "-o", dir / "b.lea", dir / "notes.txt"}).Status, 0);
  EXPECT_EQ(ReadFile(dir / "a.lea"), ReadFile(dir / "b.lea"));
  // The last level given wins, as elsewhere.
  ASSERT_EQ(Run({"--best", "-1", "-o", dir / "c.lea", dir / "notes.txt"}).Status, 0);
  EXPECT_EQ(ReadFile(dir / "c.lea"), ReadFile(dir / "b.lea"));
}

// A stored name with a byte that is not UTF-8, a control character and a quote: the
// listing is JSON that a strict decoder reads, and the raw bytes are kept beside it.
TEST_F(CliUsage, JsonListingOfAnyName) {
  const std::string name = std::string("n\xFF\x01q\"") + "\xC3\xA9";  // ends in a valid é
  fs::create_directory(dir / "j");
  WriteFile(dir / ("j/" + name), "some text");
  ASSERT_EQ(Run({"-1", "-q", dir / ("j/" + name)}).Status, 0);
  // Python decodes the bytes as UTF-8 strictly before it parses them.
  WriteFile(dir / "check.py", R"(
import json, sys
entries = json.loads(sys.stdin.buffer.read().decode("utf-8", errors="strict"))
e = entries[0]
assert e["name"] == "n\ufffd\x01q\"\u00e9", repr(e["name"])
assert e["name_bytes"] == "6eff017122c3a9", e["name_bytes"]
assert e["file"].endswith("n\ufffd\x01q\"\u00e9.lea"), repr(e["file"])
assert e["file_bytes"].endswith("6eff017122c3a92e6c6561"), e["file_bytes"]
print("valid")
)");
  const auto check = Shell("\"$CLI\" -l --json j/*.lea | python3 check.py");
  EXPECT_EQ(check.Status, 0) << check.Err;
  EXPECT_EQ(check.Out, "valid\n") << check.Err;

  // A name that is valid UTF-8 gets no raw bytes; the text listing shows no control bytes.
  WriteFile(dir / "caf\xC3\xA9", "x");
  ASSERT_EQ(Run({"-1", "-q", dir / "caf\xC3\xA9"}).Status, 0);
  const auto plain = Run({"-l", "--json", dir / "caf\xC3\xA9.lea"});
  EXPECT_NE(plain.Out.find("\"name\": \"caf\\u00e9\""), std::string::npos) << plain.Out;
  EXPECT_EQ(plain.Out.find("_bytes"), std::string::npos) << plain.Out;
  const auto text = Run({"-l", dir / ("j/" + name + ".lea")});
  EXPECT_NE(text.Out.find("  name:          n\xFF?q\"\xC3\xA9\n"), std::string::npos) << text.Out;
}

// An empty original has no ratio: -v and -l say the same, and a single byte is "1 byte".
TEST_F(CliUsage, SizesAndRatiosOfTinyFiles) {
  WriteFile(dir / "empty", "");
  WriteFile(dir / "one", "x");
  const auto v = Run({"-1", "-v", dir / "empty"});
  ASSERT_EQ(v.Status, 0) << v.Err;
  EXPECT_NE(v.Err.find(": 0 -> "), std::string::npos) << v.Err;
  EXPECT_NE(v.Err.find(" bytes (empty original) in "), std::string::npos) << v.Err;
  const auto l = Run({"-l", dir / "empty.lea"});
  EXPECT_NE(l.Out.find("  uncompressed:  0 bytes\n"), std::string::npos) << l.Out;
  EXPECT_NE(l.Out.find(" bytes (empty original)\n"), std::string::npos) << l.Out;
  EXPECT_NE(Run({"-l", "--json", dir / "empty.lea"}).Out.find("\"ratio\": null"), std::string::npos);

  ASSERT_EQ(Run({"-1", "-q", dir / "one"}).Status, 0);
  EXPECT_NE(Run({"-l", dir / "one.lea"}).Out.find("  uncompressed:  1 byte\n"), std::string::npos);
  const auto t = Run({"-t", "-v", dir / "one.lea"});
  EXPECT_NE(t.Err.find(": ok, 1 byte in "), std::string::npos) << t.Err;
}

}  // namespace
