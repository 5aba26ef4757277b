// SPDX-License-Identifier: MIT
// Runs the built tavo-cli as a user would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "engine/Container.h"

namespace fs = std::filesystem;
using tavo::test::ReadFile;
using tavo::test::TTempDir;
using tavo::test::WriteFile;

namespace {

const std::string kCli = std::string(TAVO_BINARY_DIR) + "/apps/cli/tavo-cli";

struct TResult {
  int Status = -1;  // exit status, or 128 + signal
  std::string Out, Err;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(kCli)) << kCli << " is built with the tests"; }

  // Starts the program with stdin from /dev/null (no terminal to ask) and a private
  // configuration folder, so no saved user presets take part.
  pid_t Spawn(const std::vector<std::string>& Args, const std::string& Cwd = std::string()) {
    return SpawnProgram(kCli, Args, Cwd);
  }

  pid_t SpawnProgram(const std::string& Program, const std::vector<std::string>& Args, const std::string& Cwd) {
    const std::string out = dir / "stdout", err = dir / "stderr";
    const std::string config = "XDG_CONFIG_HOME=" + (dir / "config");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::putenv(const_cast<char*>(config.c_str()));
      ::setenv("CLI", kCli.c_str(), 1);
      if (!Cwd.empty() && ::chdir(Cwd.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(Program.c_str())};
      for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(Program.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }

  TResult Wait(pid_t Pid) {
    int status = 0;
    ::waitpid(Pid, &status, 0);
    TResult r;
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = ReadFile(dir / "stdout");
    r.Err = ReadFile(dir / "stderr");
    return r;
  }

  TResult Run(const std::vector<std::string>& Args, const std::string& Cwd = std::string()) {
    return Wait(Spawn(Args, Cwd));
  }

  // Runs a shell script with $CLI set to the program, in the test's folder.
  TResult Shell(const std::string& Script) { return Wait(SpawnProgram("/bin/sh", {"-c", Script}, dir.Path())); }

  std::vector<std::string> PartFiles() const { return tavo::test::PartFiles(dir.Path()); }

  TTempDir dir;
};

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
      {{"-d", "-o", "r/s/x", "notes.txt"}, 1, "notes.txt: not a valid compressed file", {}, {"r"}},
      {{"-d", "--output-dir", "r/s", "broken.lea"}, 1, "broken.lea: not a valid compressed file", {}, {"r"}},
      {{"d", "broken.lea", "r/s"}, 1, "Not a valid compressed file", {}, {"r"}},
      {{"missing.txt"}, 1, "tavo-cli: missing.txt: no such file", {}, {"missing.txt.lea"}},
      {{"sub"}, 1, "tavo-cli: sub: is a directory", {}, {"sub.lea"}},
      {{"-l", "packed.lea", "gone.lea"}, 1, "gone.lea: no such file", {}, {}, "name:          notes.txt"},
      {{"packed.lea"}, 1, "already has the .lea suffix", {}, {"packed.lea.lea"}},
      {{"--memory-limit", "1M", "notes.txt"}, 1, "tavo-cli: these options need", {}, {"notes.txt.lea"}},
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
      {{"-T", "0", "notes.txt"}, 2, "--threads 0", {}, {}},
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

}  // namespace
