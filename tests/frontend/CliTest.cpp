// SPDX-License-Identifier: MIT
// Runs the built tavo-cli as a user would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "TempDir.h"
#include "engine/Container.h"

namespace fs = std::filesystem;
using tavo::test::kCli;
using tavo::test::ReadFile;
using tavo::test::TTempDir;
using tavo::test::WriteFile;

namespace {

using Cli = tavo::test::TCliFixture;

std::string RandomBytes(size_t Size, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::string s(Size, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST_F(Cli, CompressesAndRestoresRealFiles) {
  struct Case {
    const char* name;
    const char* preset;
    std::string data;
  } cases[] = {
      // What the main job runs.
      {"sample.txt", "0", ReadFile(std::string(TAVO_SOURCE_DIR) + "/data/samples/sample.txt")},
      {"empty", "1", ""},
      {"noise.bin", "1", RandomBytes(20000, 3)},
  };
  ASSERT_GT(cases[0].data.size(), 10000u);
  for (const auto& c : cases) {
    WriteFile(dir / c.name, c.data);
    const std::string packed = dir / (std::string(c.name) + ".lea");
    const auto r = Run({"c", c.preset, dir / c.name, packed});
    ASSERT_EQ(r.Status, 0) << c.name << ": " << r.Err;
    // Not a terminal: no progress line, only the final one.
    EXPECT_EQ(r.Err.rfind("Done, compressed to ", 0), 0u) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;

    const auto d = Run({"-q", "d", packed, dir / "restored"});
    ASSERT_EQ(d.Status, 0) << c.name << ": " << d.Err;
    EXPECT_EQ(d.Err, "");
    EXPECT_EQ(ReadFile(dir / (std::string("restored/") + c.name)), c.data) << c.name;
  }
  // Text shrinks with the everyday preset.
  EXPECT_LT(fs::file_size(dir / "sample.txt.lea"), cases[0].data.size() / 2);
}

TEST_F(Cli, ExitStatusesAndOverwriting) {
  WriteFile(dir / "in.txt", "hello hello hello");
  WriteFile(dir / "out.lea", "precious");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* errorPart;
  } cases[] = {
      {{"--help"}, 0, ""},
      {{"-V"}, 0, ""},
      // No file: standard input (here empty, so no compressed file).
      {{"-d"}, 1, "tavo-cli: (stdin): not a valid compressed file\n"},
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      // Three arguments restore only after d: this is a forgotten preset number.
      {{"c", dir / "in.txt", dir / "r"}, 2, "the preset number is missing"},
      // Not a window form: files to compress.
      {{"x", "0"}, 1, "x: no such file"},
      {{"c", "999", dir / "in.txt", dir / "a.lea"}, 2, "tavo-cli: invalid command line"},
      {{"c", "0", "a", "b", "c"}, 2, "tavo-cli: invalid command line"},
      {{"c", "0", dir / "missing.txt", dir / "a.lea"}, 1, "Input file not found"},
      {{"c", "0", dir.Path().string(), dir / "a.lea"}, 1, " is a folder, not a file"},
      {{"--memory-limit", "lots", "c", "0", dir / "in.txt", dir / "a.lea"}, 2, "'lots' is not a memory size"},
      {{"c", "0", dir / "in.txt", dir / "a.lea", "--memory-limit"}, 2, "'--memory-limit' needs a value"},
      // Understood, and the job goes on to its own checks.
      {{"--memory-limit=1.5G", "c", "0", dir / "missing.txt", dir / "a.lea"}, 1, "Input file not found"},
      // Refused without a terminal to ask, and left untouched.
      {{"c", "0", dir / "in.txt", dir / "out.lea"}, 1, "already exists. Overwrite?"},
  };
  for (const auto& c : cases) {
    const auto r = Run(c.args);
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    EXPECT_EQ(r.Status, c.status) << label << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.errorPart), std::string::npos) << label << "\n" << r.Err;
  }
  EXPECT_EQ(ReadFile(dir / "out.lea"), "precious");
  EXPECT_FALSE(fs::exists(dir / "a.lea"));
  EXPECT_NE(Run({"--help"}).Out.find("Usage: tavo-cli"), std::string::npos);
  EXPECT_NE(Run({"--version"}).Out.find(std::string("tavo-cli ") + TAVO_VERSION), std::string::npos);

  // Options may follow the arguments.
  EXPECT_EQ(Run({"c", "1", dir / "in.txt", dir / "out.lea", "-f"}).Status, 0);
  EXPECT_NE(ReadFile(dir / "out.lea"), "precious");
  fs::create_directory(dir / "r");
  WriteFile(dir / "r/in.txt", "old");
  EXPECT_EQ(Run({"d", dir / "out.lea", dir / "r"}).Status, 1);
  EXPECT_EQ(ReadFile(dir / "r/in.txt"), "old");
  const auto forced = Run({"-fq", "d", dir / "out.lea", dir / "r"});
  EXPECT_EQ(forced.Status, 0) << forced.Err;
  EXPECT_EQ(forced.Err, "");
  EXPECT_EQ(ReadFile(dir / "r/in.txt"), "hello hello hello");
}

TEST_F(Cli, ARestoreWithoutChecksumSaysSoEvenWhenQuiet) {
  // A file of the first format (no trailer) restores, with a notice on standard error; a
  // checked one restores silently.
  const std::string golden = std::string(TAVO_TEST_DATA) + "/golden/";
  const auto old = Run({"-qf", "d", golden + "text-zero.lea", dir / "old"});
  EXPECT_EQ(old.Status, 0) << old.Err;
  EXPECT_NE(old.Err.find("carries no checksum"), std::string::npos) << old.Err;
  const auto checked = Run({"-qf", "d", golden + "text-zero-checked.lea", dir / "checked"});
  EXPECT_EQ(checked.Status, 0) << checked.Err;
  EXPECT_EQ(checked.Err, "");
  EXPECT_EQ(ReadFile(dir / "old/text.txt"), ReadFile(dir / "checked/text.txt"));
}

TEST_F(Cli, ListsThePresetsShippedBesideIt) {
  const auto r = Run({"--list-presets"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("  0  "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(std::string(TAVO_BINARY_DIR) + "/apps/cli/tavo.ini"), std::string::npos) << r.Out;
}

TEST_F(Cli, HostileStoredNamesWriteNothing) {
  for (const char* name : {"../escaped.txt", "/tmp/escaped.txt", "a/b"}) {
    const auto header = tavo::BuildNameHeader(name);
    WriteFile(dir / "evil.lea", std::string(header.begin(), header.end()) + std::string(14, '\0'));
    const auto r = Run({"-f", "d", dir / "evil.lea", dir / "out"});
    EXPECT_EQ(r.Status, 1) << name;
    EXPECT_NE(r.Err.find("unsafe file name"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(dir / "escaped.txt")) << name;
    EXPECT_FALSE(fs::exists(dir / "out")) << name;
  }
}

TEST_F(Cli, InterruptStopsTheJobAndRemovesThePartialOutput) {
  // Large enough to take seconds with the everyday preset in any build.
  WriteFile(dir / "big.bin", RandomBytes(4 << 20, 5));
  WriteFile(dir / "target", "target");
  // Nothing under the output's name, then a link there: neither changes on Ctrl-C.
  for (const bool link : {false, true}) {
    const std::string packed = dir / (link ? "link.lea" : "big.lea");
    if (link) fs::create_symlink(dir / "target", packed);
    const pid_t pid = Spawn({"-f", "c", "1", dir / "big.bin", packed});
    // Wait for the job to be under way: its temporary output exists (and, the first
    // time, coding has begun; the second only costs time in sanitizer builds).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto started = [&] {
      const auto parts = PartFiles();
      return parts.size() == 1 && fs::file_size(parts[0]) > (link ? 0u : 4096u);
    };
    while (!started() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(started());
    ::kill(pid, SIGINT);
    const auto r = Wait(pid);
    // Ended as interrupted, after the cleanup.
    EXPECT_EQ(r.Status, 128 + SIGINT) << r.Err;
    EXPECT_NE(r.Err.find("Canceled by user"), std::string::npos) << r.Err;
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(packed)), link);
    EXPECT_EQ(fs::exists(fs::symlink_status(packed)), link);
    EXPECT_EQ(PartFiles(), std::vector<std::string>{});
  }
  EXPECT_EQ(ReadFile(dir / "target"), "target");
  EXPECT_EQ(fs::file_size(dir / "big.bin"), 4u << 20);
}

// Ctrl-C while a pipe is read to its end (its writer keeps it open) ends the program at
// once, with nothing written.
TEST_F(Cli, InterruptWhileReadingAPipe) {
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = Spawn({"c", "1", fifo, dir / "out.lea"});
  const int writer = ::open(fifo.c_str(), O_WRONLY);  // returns once the program has opened it
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "abc", 3), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGINT);
  // Without giving up, the program would wait for the pipe's end: closing it after the
  // deadline lets the test end either way.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  siginfo_t info{};
  bool exited = false;
  while (!exited && std::chrono::steady_clock::now() < end) {
    info.si_pid = 0;
    exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(writer);
  const auto r = Wait(pid);
  EXPECT_TRUE(exited) << "still reading the pipe after Ctrl-C";
  EXPECT_EQ(r.Status, 128 + SIGINT) << r.Err;
  EXPECT_NE(r.Err.find("Interrupted while reading " + fifo), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(dir / "out.lea"));
  EXPECT_EQ(PartFiles(), std::vector<std::string>{});
}

// After "Overwrite? OK" (here -f) the old entry stays until the new file is complete: a
// job that fails keeps it, a link there is replaced by the result (never written
// through), and no temporary file is left in either case.
TEST_F(Cli, TheOldEntryStaysUntilTheNewFileIsComplete) {
  WriteFile(dir / "in.txt", "hello hello hello");
  WriteFile(dir / "target", "target");
  // An intact name header whose job header is cut short: the job itself fails.
  const auto header = tavo::BuildNameHeader("in.txt");
  WriteFile(dir / "broken.lea", std::string(header.begin(), header.end()) + "\x05");
  fs::create_directory(dir / "r");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string output;
    bool link;
    int status;
  } cases[] = {
      {"failed restore over a file", {"-f", "d", dir / "broken.lea", dir / "r"}, dir / "r/in.txt", false, 1},
      {"failed restore over a link", {"-f", "d", dir / "broken.lea", dir / "r"}, dir / "r/in.txt", true, 1},
      {"compression over a link", {"-f", "c", "1", dir / "in.txt", dir / "out.lea"}, dir / "out.lea", true, 0},
  };
  for (const auto& c : cases) {
    fs::remove(c.output);
    if (c.link)
      fs::create_symlink(dir / "target", c.output);
    else
      WriteFile(c.output, "old");
    const auto r = Run(c.args);
    EXPECT_EQ(r.Status, c.status) << c.name << ": " << r.Err;
    if (c.status == 0) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.output))) << c.name;
    } else {
      EXPECT_NE(r.Err.find("Not a valid compressed file"), std::string::npos) << c.name << ": " << r.Err;
      EXPECT_EQ(fs::is_symlink(fs::symlink_status(c.output)), c.link) << c.name;
      if (!c.link) {
        EXPECT_EQ(ReadFile(c.output), "old") << c.name;
      }
    }
    EXPECT_EQ(ReadFile(dir / "target"), "target") << c.name;
    EXPECT_EQ(PartFiles(), std::vector<std::string>{}) << c.name;
  }
}

// Standard input (here /dev/null, a device), a named pipe and a /proc file compress and
// restore to exactly what reading them gave.
TEST_F(Cli, CompressesPipesAndDevices) {
  // Small: the engine is slow in sanitizer builds, and reading a pipe in many pieces is
  // the job controller tests' business.
  const std::string piped = RandomBytes(3000, 9);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(dir / "fifo", std::ios::binary) << piped; });
  struct Case {
    std::string input, restoredName, expected;
  } cases[] = {
      {"/dev/stdin", "stdin", ""},
      {dir / "fifo", "fifo", piped},
      {"/proc/version", "version", ReadFile("/proc/version")},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string packed = dir / ("packed" + std::to_string(n) + ".lea");
    const std::string folder = dir / ("out" + std::to_string(n++));
    const auto r = Run({"-q", "c", "1", c.input, packed});
    ASSERT_EQ(r.Status, 0) << c.input << ": " << r.Err;
    const auto d = Run({"-q", "d", packed, folder});
    ASSERT_EQ(d.Status, 0) << c.input << ": " << d.Err;
    EXPECT_EQ(ReadFile(folder + "/" + c.restoredName), c.expected) << c.input;
  }
  writer.join();
}

// Every usual form and its errors, each in a fresh folder holding notes.txt, sub/,
// packed.lea (notes.txt compressed with the Fast preset) and broken.lea: what is
// written, the exit status and the message.
TEST_F(Cli, UsualFormsTable) {
  const std::string notes = std::string(200, 'n') + "otes about notes\n";
  WriteFile(dir / "notes.txt", notes);
  ASSERT_EQ(Run({"-q", "c", "1", dir / "notes.txt", dir / "packed.lea"}).Status, 0);
  const std::string packed = ReadFile(dir / "packed.lea");
  const auto header = tavo::BuildNameHeader("notes.txt");
  const std::string broken = std::string(header.begin(), header.end()) + "\x05";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;  // a part of standard error ("" for none at all)
    std::vector<std::string> present, absent;
    const char* out = "";  // a part of standard output
  } cases[] = {
      {{"-1", "notes.txt"}, 0, "", {"notes.txt.lea", "notes.txt"}, {}},
      {{"-1", "--rm", "notes.txt"}, 0, "", {"notes.txt.lea"}, {"notes.txt"}},
      {{"-1", "-o", "x.lea", "notes.txt"}, 0, "", {"x.lea"}, {"notes.txt.lea"}},
      {{"-1", "--output-dir", "out/deep", "notes.txt"}, 0, "", {"out/deep/notes.txt.lea"}, {}},
      {{"-p", "fast", "notes.txt"}, 0, "", {"notes.txt.lea"}, {}},
      {{"--options", "40960,0,0", "notes.txt"}, 0, "", {"notes.txt.lea"}, {}},
      // Restored as the file's name less .lea, or (-N) under the name stored in it.
      {{"-d", "packed.lea"}, 0, "", {"packed", "packed.lea"}, {}},
      {{"-dN", "packed.lea"}, 1, "tavo-cli: notes.txt: already exists; -f overwrites it\n", {}, {}},
      {{"-dNf", "packed.lea"}, 0, "", {"notes.txt"}, {"packed"}},
      {{"-d", "--output-dir", "r", "packed.lea"}, 0, "", {"r/packed", "packed.lea"}, {}},
      {{"-d", "--name", "--output-dir", "r", "packed.lea"}, 0, "", {"r/notes.txt", "packed.lea"}, {"r/packed"}},
      {{"-d", "-o", "restored.txt", "packed.lea"}, 0, "", {"restored.txt"}, {}},
      {{"-d", "--rm", "--output-dir", "r", "packed.lea"}, 0, "", {"r/packed"}, {"packed.lea"}},
      // Without .lea there is no name to restore to, unless -o or -N gives one.
      {{"-d", "notes.txt"}, 1, "tavo-cli: notes.txt: does not end in .lea", {}, {}},
      {{"-d", "-o", "x", "notes.txt"}, 1, "tavo-cli: notes.txt: not a valid compressed file\n", {}, {"x"}},
      {{"-dN", "notes.txt"}, 1, "tavo-cli: notes.txt: not a valid compressed file\n", {}, {}},
      {{"-t", "-v", "packed.lea"}, 0, "packed.lea: ok", {}, {"r"}},
      {{"-l", "packed.lea"}, 0, "", {}, {}, "name:          notes.txt"},
      {{"-l", "--json", "packed.lea"}, 0, "", {}, {}, "\"name\": \"notes.txt\""},
      // A failed restore leaves no folder behind, and no unfinished output: refused at
      // once, or (broken.lea: an intact name, a job header cut short) by the job.
      {{"-d", "-o", "r/s/x", "notes.txt"}, 1, "r/s: no such folder (-o makes none)", {}, {"r"}},
      {{"-d", "--output-dir", "r/s", "broken.lea"}, 1, "broken.lea: not a valid compressed file", {}, {"r"}},
      {{"d", "broken.lea", "r/s"}, 1, "Not a valid compressed file", {}, {"r"}},
      {{"missing.txt"}, 1, "tavo-cli: missing.txt: no such file", {}, {"missing.txt.lea"}},
      {{"sub"}, 1, "tavo-cli: sub: is a directory", {}, {"sub.lea"}},
      {{"-l", "packed.lea", "gone.lea"}, 1, "gone.lea: no such file", {}, {}, "name:          notes.txt"},
      {{"packed.lea"}, 1, "already has the .lea suffix", {}, {"packed.lea.lea"}},
      {{"--memory-limit", "1M", "notes.txt"}, 1, "notes.txt: these options need", {}, {"notes.txt.lea"}},
      // The forms of the window's command line.
      {{"c", "1", "notes.txt", "n.lea"}, 0, "Done, compressed to ", {"n.lea"}, {}},
      {{"d", "packed.lea", "r"}, 0, "Done, decompressed", {"r/notes.txt"}, {}},
      // The forgotten preset number.
      {{"c", "notes.txt", "notes.lea"}, 2, "tavo-cli notes.txt", {}, {"notes.lea", "notes.txt.lea"}},
      {{"c", "12", "notes.txt", "n.lea"}, 2, "there is no preset '12'", {}, {"n.lea"}},
      {{"d", "packed.lea"}, 2, "'d' takes a compressed file and a folder", {}, {}},
      // Bad usage.
      {{"-o", "x.lea", "notes.txt", "sub"}, 2, "-o names the output of one file", {}, {"x.lea"}},
      {{"-c", "notes.txt", "packed.lea"}, 2, "-c compresses one file", {}, {}},
      {{"-d", "-t", "packed.lea"}, 2, "exclude each other", {}, {}},
      {{"-d", "-1", "packed.lea"}, 2, "a compressed file brings its own", {}, {}},
      {{"-p", "nosuch", "notes.txt"}, 2, "no preset is named 'nosuch'", {}, {"notes.txt.lea"}},
      {{"-p", "1", "--options", "1,0,0", "notes.txt"}, 2, "not both", {}, {}},
      {{"--options", "1,2", "notes.txt"}, 2, "give three numbers", {}, {}},
      {{"--options", "0,0x200000,0", "notes.txt"}, 2, "select nothing the window offers", {}, {}},
      {{"--options", "0,0x400,0", "notes.txt"}, 0, "", {"notes.txt.lea"}, {}},  // the GIF model
      {{"-T", "0", "notes.txt"}, 0, "", {"notes.txt.lea"}, {}},                 // one per core
      {{"-x", "notes.txt"}, 2, "unknown option '-x'", {}, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path folder = dir.Path() / ("case" + std::to_string(n++));
    fs::create_directories(folder / "sub");
    WriteFile((folder / "notes.txt").string(), notes);
    WriteFile((folder / "packed.lea").string(), packed);
    WriteFile((folder / "broken.lea").string(), broken);
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    const auto r = Run(c.args, folder.string());
    EXPECT_EQ(r.Status, c.status) << label << "\n" << r.Err;
    if (*c.message) {
      EXPECT_NE(r.Err.find(c.message), std::string::npos) << label << "\n" << r.Err;
    } else if (c.args[0] != "c" && c.args[0] != "d") {
      EXPECT_EQ(r.Err, "") << label;
    }
    EXPECT_NE(r.Out.find(c.out), std::string::npos) << label << "\n" << r.Out;
    for (const auto& p : c.present) EXPECT_TRUE(fs::exists(folder / p)) << label << p;
    for (const auto& p : c.absent) EXPECT_FALSE(fs::exists(folder / p)) << label << p;
    EXPECT_EQ(PartFiles(), std::vector<std::string>{}) << label;
    // Whatever was restored is the original.
    for (const char* restored : {"notes.txt", "r/notes.txt", "restored.txt", "packed", "r/packed"}) {
      if (fs::exists(folder / restored)) {
        EXPECT_EQ(ReadFile((folder / restored).string()), notes) << label;
      }
    }
  }
}

TEST_F(Cli, PipesInAndOut) {
  WriteFile(dir / "f", RandomBytes(5000, 11) + std::string(5000, 'a'));
  const auto r = Shell(
      "cat f | \"$CLI\" -1 -c > f.lea && \"$CLI\" -dc f.lea | cmp - f && \"$CLI\" -1 < f > g.lea && "
      "\"$CLI\" -d < g.lea | cmp - f && \"$CLI\" -t - < f.lea && cmp f.lea g.lea");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  // Compressed data read from a pipe is stored under the name "stdin".
  EXPECT_NE(Run({"-l", dir / "f.lea"}).Out.find("name:          stdin"), std::string::npos);
}

TEST_F(Cli, SeveralFilesAtOnce) {
  const std::vector<std::string> names{"a.txt", "b.bin", "c.txt"};
  for (size_t i = 0; i < names.size(); ++i) WriteFile(dir / names[i], RandomBytes(3000 + 1000 * i, 20 + i) + "tail");
  std::vector<std::string> args{"-1", "-T", "2", "-v"};
  for (const auto& n : names) args.push_back(dir / n);
  const auto r = Run(args);
  ASSERT_EQ(r.Status, 0) << r.Err;
  args = {"-d", "-T", "2", "--output-dir", dir / "restored"};
  for (const auto& n : names) args.push_back(dir / (n + ".lea"));
  const auto d = Run(args);
  ASSERT_EQ(d.Status, 0) << d.Err;
  for (const auto& n : names) {
    EXPECT_NE(r.Err.find(n + " -> "), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFile(dir / ("restored/" + n)), ReadFile(dir / n)) << n;
  }
}

// Ctrl-C while several jobs run: every unfinished output goes, nothing takes a final name,
// and the program ends as interrupted.
TEST_F(Cli, InterruptWithSeveralJobsRunning) {
  std::vector<std::string> args{"-1", "-T", "3"};
  for (int i = 0; i < 3; ++i) {
    const std::string name = dir / ("big" + std::to_string(i));
    WriteFile(name, RandomBytes(3 << 20, 40 + i));
    args.push_back(name);
  }
  const pid_t pid = Spawn(args);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (PartFiles().size() < 3 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(PartFiles().size(), 3u);
  ::kill(pid, SIGINT);
  const auto r = Wait(pid);
  EXPECT_EQ(r.Status, 128 + SIGINT) << r.Err;
  EXPECT_EQ(PartFiles(), std::vector<std::string>{});
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(fs::exists(dir / ("big" + std::to_string(i) + ".lea")));
    EXPECT_EQ(fs::file_size(dir / ("big" + std::to_string(i))), 3u << 20);
  }
}

// Every option --help lists is documented in the man page.
TEST_F(Cli, TheManPageListsEveryOptionOfTheHelp) {
  const std::string help = Run({"--help"}).Out;
  const std::string roff = ReadFile(std::string(TAVO_SOURCE_DIR) + "/docs/tavo-cli.1");
  ASSERT_FALSE(roff.empty());
  // Roff writes a minus as "\-".
  std::string man;
  for (size_t i = 0; i < roff.size(); ++i)
    if (!(roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-')) man.push_back(roff[i]);
  std::vector<std::string> options;
  for (size_t i = 0; i + 1 < help.size(); ++i) {
    if (help[i] != '-' || (i > 0 && help[i - 1] != ' ' && help[i - 1] != ',')) continue;
    size_t j = i + 1;
    if (help[j] == '-') ++j;
    while (j < help.size() && (std::isalnum(static_cast<unsigned char>(help[j])) || help[j] == '-')) ++j;
    if (j > i + 1) options.emplace_back(help.data() + i, j - i);
  }
  ASSERT_GT(options.size(), 20u);
  for (const auto& o : options) EXPECT_NE(man.find(o), std::string::npos) << o << " is not in the man page";
}

// Every file below Folder with its content, to show that a run changed nothing.
std::map<std::string, std::string> Snapshot(const fs::path& Folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(Folder))
    files[fs::relative(e.path(), Folder).string()] = e.is_regular_file() ? ReadFile(e.path().string()) : "(folder)";
  return files;
}

std::string Label(const std::vector<std::string>& Args) {
  std::string label;
  for (const auto& a : Args) label += a + " ";
  return label;
}

// Two inputs meant for one output would overwrite each other (and with --rm lose one
// input): the whole run is refused before anything is written or removed, however many
// files run at once and even with -f.
TEST_F(Cli, InputsMeantForOneOutputRefuseTheWholeRun) {
  WriteFile(dir / "r", "version 1");
  ASSERT_EQ(Run({"-1", "-q", "-o", dir / "r1.lea", dir / "r"}).Status, 0);
  WriteFile(dir / "r", "version 2");
  ASSERT_EQ(Run({"-1", "-q", "-o", dir / "r2.lea", dir / "r"}).Status, 0);
  // Made from pipes: both store the name "stdin".
  ASSERT_EQ(Shell("echo first | \"$CLI\" -1 > s1.lea && echo second | \"$CLI\" -1 > s2.lea").Status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-1", "-T", "1", "--output-dir", "out", "d1/a", "d2/a"}, "out/a.lea: both d1/a and d2/a would be compressed"},
      {{"-1", "-T", "2", "--rm", "--output-dir", "out", "d1/a", "d2/a"}, "out/a.lea: both d1/a and d2/a"},
      {{"-1", "-f", "--rm", "--output-dir", "out", "d2/a", "d1/a"}, "out/a.lea: both d2/a and d1/a"},
      // Two spellings of one output path.
      {{"-dN", "v1/r.lea", "d2/../v1/x.lea"}, "d2/../v1/r: both v1/r.lea and d2/../v1/x.lea"},
      {{"-d", "-T", "1", "--output-dir", "out", "v1/r.lea", "v2/r.lea"},
       "out/r: both v1/r.lea and v2/r.lea would be "
       "restored into it; nothing was done"},
      {{"-d", "-T", "2", "--rm", "-f", "--output-dir", "out", "v1/r.lea", "v2/r.lea"}, "out/r: both"},
      {{"-dN", "-T", "2", "--rm", "-f", "s1.lea", "s2.lea"}, "tavo-cli: stdin: both s1.lea and s2.lea"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path folder = dir.Path() / ("case" + std::to_string(n++));
    for (const char* sub : {"d1", "d2", "v1", "v2", "out"}) fs::create_directories(folder / sub);
    WriteFile((folder / "d1/a").string(), "first a");
    WriteFile((folder / "d2/a").string(), "second a");
    fs::copy_file(dir / "r1.lea", folder / "v1/r.lea");
    fs::copy_file(dir / "r2.lea", folder / "v2/r.lea");
    fs::copy_file(dir / "r2.lea", folder / "v1/x.lea");
    fs::copy_file(dir / "s1.lea", folder / "s1.lea");
    fs::copy_file(dir / "s2.lea", folder / "s2.lea");
    WriteFile((folder / "out/a.lea").string(), "precious");
    WriteFile((folder / "out/r").string(), "precious");
    const auto before = Snapshot(folder);
    const auto r = Run(c.args, folder.string());
    EXPECT_EQ(r.Status, 1) << Label(c.args) << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.message), std::string::npos) << Label(c.args) << "\n" << r.Err;
    EXPECT_EQ(Snapshot(folder), before) << Label(c.args);
  }
}

// One job's output must never be another job's input: it would be replaced before that
// job reads it, or removed with it by --rm. Refused before anything is done, whatever
// the number of jobs at once, both by path and by file (a hard link).
TEST_F(Cli, AnOutputThatIsAnotherInputRefusesTheWholeRun) {
  WriteFile(dir / "a", "the original a");
  ASSERT_EQ(Run({"-1", "-q", "-o", dir / "a.lea", dir / "a"}).Status, 0);
  ASSERT_EQ(Run({"-1", "-q", "-f", "-o", dir / "a.lea.lea", dir / "a.lea"}).Status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-1", "-f", "--rm", "-T", "1", "a", "a.lea"},
       "tavo-cli: a.lea: compressing a would write over the input a.lea"},
      {{"-1", "-f", "--rm", "-T", "2", "a", "a.lea"}, "compressing a would write over the input a.lea"},
      {{"-1", "-f", "-T", "0", "a.lea", "a"}, "compressing a would write over the input a.lea"},
      {{"-1", "a", "a.lea"}, "compressing a would write over the input a.lea"},
      {{"-1", "-f", "a", "sub/../a.lea"}, "compressing a would write over the input sub/../a.lea"},
      {{"-1", "-f", "a", "other"}, "tavo-cli: a.lea: compressing a would write over the input other"},
      {{"-d", "-f", "--rm", "-T", "1", "a.lea.lea", "a.lea"}, "restoring a.lea.lea would write over the input a.lea"},
      {{"-d", "-f", "--rm", "-T", "2", "a.lea.lea", "a.lea"}, "restoring a.lea.lea would write over the input a.lea"},
      {{"-d", "-T", "2", "a.lea", "a.lea.lea"}, "restoring a.lea.lea would write over the input a.lea"},
      {{"-dN", "-f", "c.lea", "a.lea"}, "tavo-cli: a.lea: restoring c.lea would write over the input a.lea"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path folder = dir.Path() / ("case" + std::to_string(n++));
    fs::create_directories(folder / "sub");
    for (const char* name : {"a", "a.lea", "a.lea.lea"}) fs::copy_file(dir / name, folder / name);
    fs::copy_file(dir / "a.lea.lea", folder / "c.lea");  // stores the name a.lea
    fs::create_hard_link(folder / "a.lea", folder / "other");
    const auto before = Snapshot(folder);
    const auto r = Run(c.args, folder.string());
    EXPECT_EQ(r.Status, 1) << Label(c.args) << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.message + "; nothing was done"), std::string::npos) << Label(c.args) << "\n" << r.Err;
    EXPECT_EQ(Snapshot(folder), before) << Label(c.args);
  }
}

// The same file named twice (by another path, or a hard link) is one input: done once,
// with a warning, and --rm removes it once without complaint.
TEST_F(Cli, AnInputNamedTwiceIsDoneOnce) {
  struct Case {
    std::vector<std::string> args;
    std::string warning;
    std::vector<std::string> present, absent;
  } cases[] = {
      {{"-1", "--rm", "a", "a"}, "tavo-cli: a: named more than once; done once\n", {"a.lea"}, {"a"}},
      {{"-1", "a", "./a", "link"}, "tavo-cli: link: the same file as a; done once\n", {"a.lea"}, {"link.lea"}},
      {{"-d", "--rm", "-T", "2", "c.lea", "c.lea"}, "tavo-cli: c.lea: named more than once", {"c"}, {"c.lea"}},
  };
  WriteFile(dir / "c", "ccc");
  ASSERT_EQ(Run({"-1", "-q", "-o", dir / "c.lea", dir / "c"}).Status, 0);
  int n = 0;
  for (const auto& c : cases) {
    const fs::path folder = dir.Path() / ("case" + std::to_string(n++));
    fs::create_directories(folder);
    WriteFile((folder / "a").string(), "aaa");
    fs::create_hard_link(folder / "a", folder / "link");
    fs::copy_file(dir / "c.lea", folder / "c.lea");
    const auto r = Run(c.args, folder.string());
    EXPECT_EQ(r.Status, 0) << Label(c.args) << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.warning), std::string::npos) << Label(c.args) << "\n" << r.Err;
    for (const auto& p : c.present) EXPECT_TRUE(fs::exists(folder / p)) << Label(c.args) << p;
    for (const auto& p : c.absent) EXPECT_FALSE(fs::exists(folder / p)) << Label(c.args) << p;
  }
  const auto r = Shell("\"$CLI\" -dc - - < c.lea");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "ccc");
  EXPECT_EQ(r.Err, "tavo-cli: (stdin): named more than once; read once\n");
}

// A file that appears under the output's name while the job runs is kept (only -f
// replaces it). The job waits for its standard input, which the test holds open while it
// puts the file there.
TEST_F(Cli, AFileThatAppearsWhileTheJobRunsIsKept) {
  WriteFile(dir / "in.txt", "the original text, the original text");
  ASSERT_EQ(Run({"-1", "-q", "-o", dir / "in.lea", dir / "in.txt"}).Status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string input, output;
  } cases[] = {
      {{"-1", "-o", "out.lea", "-"}, "in.txt", "out.lea"},
      {{"-d", "-o", "out.txt", "-"}, "in.lea", "out.txt"},
      {{"-1", "-f", "-o", "out.lea", "-"}, "in.txt", "out.lea"},
      {{"-d", "-f", "-o", "out.txt", "-"}, "in.lea", "out.txt"},
  };
  for (const auto& c : cases) {
    const bool force = c.args[1] == "-f";
    fs::remove(dir / c.output);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const pid_t pid = Spawn(c.args, dir.Path().string(), pipe[0]);
    ::close(pipe[0]);
    const std::string data = ReadFile(dir / c.input);
    ASSERT_EQ(::write(pipe[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // Read means every output name has been chosen and checked.
    ASSERT_TRUE(WaitUntil([&] { return Unread(pipe[1]) == 0; }));
    WriteFile(dir / c.output, "appeared meanwhile");
    ::close(pipe[1]);
    const auto r = Wait(pid);
    EXPECT_EQ(r.Status, force ? 0 : 1) << Label(c.args) << "\n" << r.Err;
    if (force) {
      EXPECT_NE(ReadFile(dir / c.output), "appeared meanwhile") << Label(c.args);
    } else {
      EXPECT_EQ(r.Err, "tavo-cli: " + c.output + ": already exists; -f overwrites it\n") << Label(c.args);
      EXPECT_EQ(ReadFile(dir / c.output), "appeared meanwhile") << Label(c.args);
    }
    EXPECT_EQ(PartFiles(), std::vector<std::string>{}) << Label(c.args);
  }
  EXPECT_EQ(ReadFile(dir / "out.txt"), ReadFile(dir / "in.txt"));
}

// --rm that cannot remove its input (its folder is read-only) is an error, after the
// output is in place. Root may remove anything, so as root the program runs as nobody.
TEST_F(Cli, ARemovalThatFailsIsAnError) {
  const bool root = ::geteuid() == 0;
  if (root && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is needed to run as another user";
  fs::create_directories(dir / "ro");
  fs::create_directories(dir / "out");
  WriteFile(dir / "ro/in.txt", "some text, some text");
  ASSERT_EQ(Run({"-1", "-q", dir / "ro/in.txt"}).Status, 0);
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir / "out", fs::perms::all);
  fs::permissions(dir / "ro",
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  struct Case {
    std::vector<std::string> args;
    std::string message, output;
  } cases[] = {
      // An options record rather than a level: nobody may not be able to read the presets
      // file when the build sits in a private folder.
      {{"--options", "0,0,0", "--rm", "--output-dir", "out", "ro/in.txt"},
       "tavo-cli: ro/in.txt: cannot remove (permission denied)\n",
       "out/in.txt.lea"},
      {{"-d", "--rm", "--output-dir", "out", "ro/in.txt.lea"},
       "tavo-cli: ro/in.txt.lea: cannot remove (permission denied)\n",
       "out/in.txt"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--reuid=65534", "--regid=65534", "--clear-groups", kCli};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = root ? Wait(SpawnProgram("/usr/bin/setpriv", args, dir.Path().string())) : Run(c.args, dir.Path());
    EXPECT_EQ(r.Status, 1) << Label(c.args) << "\n" << r.Err;
    EXPECT_EQ(r.Err, c.message) << Label(c.args);
    EXPECT_TRUE(fs::exists(dir / c.output)) << Label(c.args);
  }
  EXPECT_TRUE(fs::exists(dir / "ro/in.txt.lea"));
  EXPECT_EQ(ReadFile(dir / "out/in.txt"), ReadFile(dir / "ro/in.txt"));
  fs::permissions(dir / "ro", fs::perms::owner_all);
}

// SIGINT, SIGTERM and SIGHUP end the program by that signal at every stage: while
// standard input is still being read (its writer holds it open), while a file is
// compressed, restored or tested, and while a compressed file is verified before --rm.
// No unfinished output is left, and no input is removed.
TEST_F(Cli, SignalsAtEveryStage) {
  // Large enough that a job is still running when the signal comes, in any build.
  WriteFile(dir / "big", RandomBytes(256 << 10, 77));
  ::chmod((dir / "big").c_str(), 0640);
  ASSERT_EQ(Run({"-1", "-q", "-o", dir / "big.lea", dir / "big"}).Status, 0);
  enum TStage { Stdin, Job, Verify };
  struct Case {
    std::vector<std::string> args;
    TStage stage;
    int signal;
    std::string output;  // must not appear
  } cases[] = {
      {{"-1", "-c"}, Stdin, SIGINT, ""},
      {{"-1", "-c"}, Stdin, SIGTERM, ""},
      {{"-1", "-c"}, Stdin, SIGHUP, ""},
      {{"-dc"}, Stdin, SIGINT, ""},
      {{"-t"}, Stdin, SIGTERM, ""},
      {{"-1", "-o", "out.lea", "-"}, Stdin, SIGHUP, "out.lea"},
      {{"-d", "-o", "out", "-"}, Stdin, SIGINT, "out"},
      {{"-1", "-o", "new1.lea", "big"}, Job, SIGINT, "new1.lea"},
      {{"-1", "-o", "new.lea", "big"}, Job, SIGHUP, "new.lea"},
      {{"-d", "-o", "out", "big.lea"}, Job, SIGTERM, "out"},
      {{"-t", "big.lea"}, Job, SIGHUP, ""},
      {{"-1", "--rm", "-o", "v.lea", "big"}, Verify, SIGTERM, ""},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "v.lea");
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const pid_t pid = Spawn(c.args, dir.Path().string(), pipe[0]);
    ::close(pipe[0]);
    if (c.stage == Stdin) {
      ASSERT_EQ(::write(pipe[1], "abc", 3), 3);
      ASSERT_TRUE(WaitUntil([&] { return Unread(pipe[1]) == 0; })) << Label(c.args);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return (c.stage == Job || fs::exists(dir / "v.lea")) && Threads(pid) > 1; }))
          << Label(c.args);
      // The unfinished output is never more readable than the input.
      for (const auto& part : PartFiles())
        EXPECT_EQ(fs::status(part).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }
    ::kill(pid, c.signal);
    const auto r = Wait(pid);
    ::close(pipe[1]);
    EXPECT_EQ(r.Status, 128 + c.signal) << Label(c.args) << "\n" << r.Err;
    EXPECT_EQ(r.Out, "") << Label(c.args);
    if (!c.output.empty()) {
      EXPECT_FALSE(fs::exists(dir / c.output)) << Label(c.args);
    }
    EXPECT_EQ(PartFiles(), std::vector<std::string>{}) << Label(c.args);
    EXPECT_EQ(fs::file_size(dir / "big"), 256u << 10) << Label(c.args);
  }
  EXPECT_EQ(Run({"-t", dir / "big.lea"}).Status, 0);
}

// As xz does: a compressed file gets its original's permission bits and times (and owner
// as root), a restored file those of the compressed file.
TEST_F(Cli, ModeTimesAndOwnerAreKept) {
  const bool root = ::geteuid() == 0;
  const struct timespec old[2] = {{978307200, 0}, {978393600, 500}};  // 2001
  for (const mode_t mode : {0600, 0755, 0640}) {
    WriteFile(dir / "f", "mode " + std::to_string(mode));
    ASSERT_EQ(::chmod((dir / "f").c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(::chown((dir / "f").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f").c_str(), old, 0), 0);
    ASSERT_EQ(Run({"-1", "--rm", dir / "f"}).Status, 0);
    ASSERT_EQ(Run({"-d", "--output-dir", dir / "r", dir / "f.lea"}).Status, 0);
    for (const char* name : {"f.lea", "r/f"}) {
      struct stat st {};
      ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode) << name;
      EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec) << name;
      EXPECT_EQ(st.st_mtim.tv_nsec, old[1].tv_nsec) << name;
      if (root) {
        EXPECT_EQ(st.st_uid, 65534u) << name;
        EXPECT_EQ(st.st_gid, 65534u) << name;
      }
    }
    EXPECT_EQ(ReadFile(dir / "r/f"), "mode " + std::to_string(mode));
    fs::remove(dir / "f.lea");
    fs::remove_all(dir / "r");
  }
  // From standard input: the usual mode of a new file.
  ASSERT_EQ(Run({"-1", "-o", dir / "s.lea", "-"}).Status, 0);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(fs::status(dir / "s.lea").permissions(), static_cast<fs::perms>(0666 & ~mask));
}

// Devices, named pipes and sockets have no place for an output beside them: without -c
// they are skipped, unopened (a named pipe without a writer would wait forever); with -c
// a named pipe is read once, whole.
TEST_F(Cli, OnlyRegularFilesAreWrittenBeside) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "sub");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-1", "/dev/null"}, "tavo-cli: /dev/null: not a regular file\n"},
      {{"-1", "fifo"}, "tavo-cli: fifo: not a regular file\n"},
      {{"-d", "fifo"}, "tavo-cli: fifo: not a regular file\n"},
      {{"-1", "--output-dir", "out", "fifo", "sub"},
       "tavo-cli: fifo: not a regular file\ntavo-cli: sub: is a directory\n"},
      {{"-1", "big5g"}, "tavo-cli: big5g: too large to compress (5.00 GiB; at most 4 GiB - 1 byte)\n"},
  };
  {
    std::ofstream(dir / "big5g");
    fs::resize_file(dir / "big5g", 5ull << 30);  // sparse: costs no space
  }
  for (const auto& c : cases) {
    const pid_t pid = Spawn(c.args, dir.Path().string());
    const bool ended = WaitUntil([&] {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    });
    if (!ended) ::kill(pid, SIGKILL);
    const auto r = Wait(pid);
    EXPECT_TRUE(ended) << Label(c.args) << " waits";
    EXPECT_EQ(r.Status, 1) << Label(c.args);
    EXPECT_EQ(r.Err, c.message) << Label(c.args);
  }
  EXPECT_FALSE(fs::exists("/dev/null.lea"));
  EXPECT_FALSE(fs::exists(dir / "fifo.lea"));
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_FALSE(fs::exists(dir / "big5g.lea"));

  const std::string piped = RandomBytes(3000, 12);
  std::thread writer([&] { std::ofstream(dir / "fifo", std::ios::binary) << piped; });
  const auto r = Shell("\"$CLI\" -1 -c fifo > f.lea && \"$CLI\" -dc f.lea");
  writer.join();
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, piped);
}

// Standard input is read from descriptor 0 where it stands, as cat would: what someone
// read before is not compressed again, and a pipe whose writer has gone, a socket or a
// file the program could not open by name are all read to their end.
TEST_F(Cli, StandardInputIsReadWhereItStands) {
  const std::string text = "HDR\nbody " + RandomBytes(5000, 3);
  WriteFile(dir / "f", text);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const auto fromFile = [&](off_t At) {
    const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ::lseek(fd, At, SEEK_SET);
    return fd;
  };
  const auto fromPipe = [&] {
    int p[2] = {-1, -1};
    ::pipe2(p, O_CLOEXEC);
    const ssize_t n = ::write(p[1], text.data(), text.size());
    EXPECT_EQ(n, static_cast<ssize_t>(text.size()));
    ::close(p[1]);
    return p[0];
  };
  const auto fromSocket = [&] {
    int p[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p);
    const ssize_t n = ::write(p[1], text.data(), text.size());
    EXPECT_EQ(n, static_cast<ssize_t>(text.size()));
    ::close(p[1]);
    return p[0];
  };
  const auto fromFifo = [&] {
    // Its writer has written and gone: opening the name again would wait for another.
    const int in = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int out = ::open((dir / "fifo").c_str(), O_WRONLY | O_CLOEXEC);
    const ssize_t n = ::write(out, text.data(), text.size());
    EXPECT_EQ(n, static_cast<ssize_t>(text.size()));
    ::close(out);
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    return in;
  };
  struct Case {
    std::string what;
    std::function<int()> open;
    std::string expected;
  } cases[] = {
      {"a file at its start", [&] { return fromFile(0); }, text},
      {"a file read in part", [&] { return fromFile(4); }, text.substr(4)},
      {"a pipe", fromPipe, text},
      {"a socket", fromSocket, text},
      {"a named pipe whose writer closed", fromFifo, text},
  };
  for (const auto& c : cases) {
    const int in = c.open();
    ASSERT_GE(in, 0) << c.what;
    const pid_t pid = Spawn({"-1", "-c"}, dir.Path().string(), in);
    ::close(in);
    const bool ended = WaitUntil([&] {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    });
    if (!ended) ::kill(pid, SIGKILL);
    const auto r = Wait(pid);
    ASSERT_TRUE(ended) << c.what << " waits";
    ASSERT_EQ(r.Status, 0) << c.what << ": " << r.Err;
    WriteFile(dir / "s.lea", r.Out);
    const auto d = Run({"-dc", "s.lea"}, dir.Path().string());
    EXPECT_EQ(d.Status, 0) << c.what << ": " << d.Err;
    EXPECT_TRUE(d.Out == c.expected) << c.what << ": restored " << d.Out.size() << " bytes, expected "
                                     << c.expected.size();
    const auto l = Run({"-l", "--json", "s.lea"}, dir.Path().string());
    EXPECT_NE(l.Out.find("\"uncompressed\": " + std::to_string(c.expected.size()) + ","), std::string::npos)
        << c.what << ": " << l.Out;
  }
  // Restoring reads where it stands too.
  WriteFile(dir / "g", "junk" + ReadFile(dir / "s.lea"));
  const int g = ::open((dir / "g").c_str(), O_RDONLY | O_CLOEXEC);
  ::lseek(g, 4, SEEK_SET);
  const auto r = Wait(Spawn({"-dc"}, dir.Path().string(), g));
  ::close(g);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(r.Out == text) << r.Out.size();
}

// Output that only fails when it is flushed at the end (a listing, the help) is still a
// failure, as it is for the usual tools.
TEST_F(Cli, AFullStandardOutputIsAFailure) {
  WriteFile(dir / "a", "aaa");
  ASSERT_EQ(Run({"-1", "-q", dir / "a"}).Status, 0);
  for (const std::string args : {"-l --json a.lea", "-l a.lea", "--help", "-V", "--list-presets"}) {
    const auto r = Shell("\"$CLI\" " + args + " > /dev/full");
    EXPECT_EQ(r.Status, 1) << args;
    EXPECT_NE(r.Err.find("tavo-cli: standard output: No space left on device"), std::string::npos)
        << args << ": " << r.Err;
  }
  // Restored data goes out unbuffered and fails at once, with its own message.
  const auto d = Shell("\"$CLI\" -dc a.lea > /dev/full");
  EXPECT_EQ(d.Status, 1);
  EXPECT_NE(d.Err.find("standard output: no space left on the device"), std::string::npos) << d.Err;
  const auto r = Shell("\"$CLI\" -l a.lea >&-");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(Shell("\"$CLI\" -q -t a.lea >&-").Status, 0) << "nothing written, nothing to fail";
}

// A symbolic link is skipped unless -f follows it; standard output and a test follow it,
// since they change nothing beside it. A dangling one names nothing to read.
TEST_F(Cli, SymbolicLinksAreFollowedOnlyWithForce) {
  WriteFile(dir / "a", "aaa");
  ASSERT_EQ(Run({"-1", "-q", "-o", dir / "c.lea", dir / "a"}).Status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
    std::vector<std::string> present, absent;
  } cases[] = {
      {{"-1", "lnk"}, 1, "tavo-cli: lnk: is a symbolic link; -f follows it\n", {"lnk"}, {"lnk.lea"}},
      {{"-1", "--rm", "lnk", "a"}, 1, "tavo-cli: lnk: is a symbolic link; -f follows it\n", {"lnk", "a.lea"}, {"a"}},
      {{"-d", "clnk.lea"}, 1, "tavo-cli: clnk.lea: is a symbolic link; -f follows it\n", {"clnk.lea"}, {"clnk"}},
      {{"-1", "dangling"}, 1, "tavo-cli: dangling: no such file\n", {}, {"dangling.lea"}},
      {{"-1", "-f", "dangling"}, 1, "tavo-cli: dangling: no such file\n", {}, {"dangling.lea"}},
      {{"-1", "-f", "--rm", "lnk"}, 0, "", {"lnk.lea", "a"}, {"lnk"}},
      {{"-d", "-f", "clnk.lea"}, 0, "", {"clnk", "clnk.lea"}, {}},
      {{"-t", "clnk.lea"}, 0, "", {"clnk.lea"}, {"clnk"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path folder = dir.Path() / ("case" + std::to_string(n++));
    fs::create_directories(folder);
    WriteFile((folder / "a").string(), "aaa");
    fs::copy_file(dir / "c.lea", folder / "c.lea");
    fs::create_symlink("a", folder / "lnk");
    fs::create_symlink("c.lea", folder / "clnk.lea");
    fs::create_symlink("nothing", folder / "dangling");
    const auto r = Run(c.args, folder.string());
    EXPECT_EQ(r.Status, c.status) << Label(c.args) << "\n" << r.Err;
    EXPECT_EQ(r.Err, c.message) << Label(c.args);
    for (const auto& p : c.present) EXPECT_TRUE(fs::exists(fs::symlink_status(folder / p))) << Label(c.args) << p;
    for (const auto& p : c.absent) EXPECT_FALSE(fs::exists(fs::symlink_status(folder / p))) << Label(c.args) << p;
  }
  const auto r = Shell("ln -s a l2 && \"$CLI\" -1 -c l2 | \"$CLI\" -dc");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "aaa");
}

// Restored names as gzip and xz choose them: the file's name less .lea (any case), so a
// file made from a pipe or one whose long name was cut restores under its own name; -N
// takes the stored name. Messages name the output path they mean.
TEST_F(Cli, RestoredNames) {
  const std::string longName(150, 'n');
  WriteFile(dir / longName, "long");
  const auto cut = Run({"-1", dir / longName});
  EXPECT_EQ(cut.Status, 0) << cut.Err;
  EXPECT_NE(cut.Err.find("cut to its first 127 bytes"), std::string::npos) << cut.Err;
  fs::rename(dir / longName, dir / "original");
  WriteFile(dir / "notes", "notes");
  ASSERT_EQ(Shell("\"$CLI\" -1 < notes > piped.lea && \"$CLI\" -1 -o UPPER.LEA notes").Status, 0);
  fs::create_directories(dir / "out");
  WriteFile(dir / "out/piped", "taken");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output, content, message;
  } cases[] = {
      {{"-d", longName + ".lea"}, 0, longName, "long", ""},
      {{"-dN", "--output-dir", "n", longName + ".lea"}, 0, "n/" + longName.substr(0, 127), "long", ""},
      {{"-d", "piped.lea"}, 0, "piped", "notes", ""},
      {{"-d", "UPPER.LEA"}, 0, "UPPER", "notes", ""},
      {{"-dN", "--output-dir", "s", "piped.lea"}, 0, "s/stdin", "notes", ""},
      {{"-d", "--output-dir", "out", "piped.lea"},
       1,
       "out/piped",
       "taken",
       "tavo-cli: out/piped: already exists; -f overwrites it\n"},
  };
  for (const auto& c : cases) {
    const auto r = Run(c.args, dir.Path().string());
    EXPECT_EQ(r.Status, c.status) << Label(c.args) << "\n" << r.Err;
    EXPECT_EQ(r.Err, c.message) << Label(c.args);
    EXPECT_EQ(ReadFile(dir / c.output), c.content) << Label(c.args);
  }
}

}  // namespace
