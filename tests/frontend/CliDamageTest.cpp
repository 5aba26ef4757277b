// SPDX-License-Identifier: MIT
// Damaged, cut, extended and joined compressed files through the built tavo-cli: every
// one either ends in an error that leaves nothing behind, or restores the exact original
// verified by its checksum. Testing (-t) succeeds only where restoring did.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/Sanitizers.h"
#include "engine/Container.h"

extern char** environ;

namespace fs = std::filesystem;
using tavo::test::ReadFile;
using tavo::test::TTempDir;
using tavo::test::WriteFile;

namespace {

const std::string kProgram = std::string(TAVO_BINARY_DIR) + "/apps/cli/tavo-cli";
// Fast models keep hundreds of runs short; the layout is the same for every record.
const char kFastOptions[] = "--options=0,0,0";

struct TRun {
  int Status = -1;
  std::string Err;
};

// Runs the program with no standard input and the given configuration folder.
TRun RunProgram(const std::vector<std::string>& Args, const fs::path& Scratch) {
  const std::string err = (Scratch / "stderr").string(), config = "XDG_CONFIG_HOME=" + (Scratch / "config").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
  for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env{const_cast<char*>(config.c_str())};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid = 0;
  TRun r;
  if (posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), env.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.Err = ReadFile(err);
  return r;
}

// Words in random order: data the models compress, so the coded stream is much shorter.
std::string MakeText(size_t Size, uint32_t Seed) {
  static const char* const kWords[] = {"the ",   "stream ", "coder ", "of ",    "a ",       "file ",  "and ",
                                       "bytes ", "models ", "mix ",   "\n",     "trailer ", "check ", "42 ",
                                       "ends ",  "where ",  "it ",    "says. ", "Zero ",    "pad "};
  std::mt19937 rng(Seed);
  std::string s;
  while (s.size() < Size) s += kWords[rng() % std::size(kWords)];
  s.resize(Size);
  return s;
}

// Testing takes the restoring's path through the engine: besides every file that was
// restored, every fifth that was refused is tested too, which keeps the run short.
constexpr size_t kTestEvery = 5;

struct TCase {
  std::string What;
  std::string Bytes;
  bool FirstFormat = false;  // made deliberately without a checksum: restores with a notice
};

// The notice as the program prints it: its first letter follows the command line's style.
std::string NoticeText() { return std::string(tavo::kNoChecksumNotice).substr(1); }

class CliDamage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is built with the tests"; }

  // The original compressed with the fast record, as the program writes it.
  std::string Pack(const std::string& Name, const std::string& Data) {
    const std::string path = dir / Name;
    WriteFile(path, Data);
    const TRun r = RunProgram({"-q", "-f", kFastOptions, path}, dir.Path());
    EXPECT_EQ(r.Status, 0) << r.Err;
    fs::remove(path);
    const std::string packed = ReadFile(path + ".lea");
    fs::remove(path + ".lea");
    return packed;
  }

  // Restores Case.Bytes in a folder of its own and checks the outcome; then tests it
  // when AlsoTest is set or the restoring succeeded.
  void Check(const TCase& Case, const std::string& StoredName, const std::string& Original, bool AlsoTest) {
    SCOPED_TRACE(Case.What);
    const fs::path folder = dir.Path() / "case";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string file = (folder / "x.lea").string();
    WriteFile(file, Case.Bytes);

    // -N: restored under the stored name, so a damaged name header shows too.
    const TRun d = RunProgram({"-d", "-N", "-f", file}, dir.Path());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename() != "x.lea") left.push_back(e.path().filename().string());
    const bool notice = d.Err.find(NoticeText()) != std::string::npos;
    if (d.Status == 0) {
      ASSERT_EQ(left, std::vector<std::string>{StoredName}) << d.Err;
      EXPECT_TRUE(ReadFile((folder / StoredName).string()) == Original) << "restored bytes differ";
      EXPECT_EQ(notice, Case.FirstFormat) << d.Err;
    } else {
      EXPECT_EQ(d.Status, 1) << d.Err;
      EXPECT_TRUE(left.empty()) << left.front() << " was left: " << d.Err;
      EXPECT_NE(d.Err.find("x.lea"), std::string::npos) << d.Err;
      EXPECT_FALSE(Case.FirstFormat) << d.Err;
    }

    if (!AlsoTest && d.Status != 0) return;
    const TRun t = RunProgram({"-t", file}, dir.Path());
    EXPECT_EQ(t.Status, d.Status) << t.Err;
    EXPECT_EQ(t.Err.find(NoticeText()) != std::string::npos, Case.FirstFormat && t.Status == 0) << t.Err;
  }

  TTempDir dir;
};

// How much of each kind of damage a run makes: every Stride-th cut, changed end byte and
// appended length (the edges of the trailer always), and this many random changes.
struct TPlan {
  size_t Stride = 1;
  int RandomChanges = 200;
};
// Every case for the small file; for the large one, whose every decoding costs fifteen
// times more, a sample; under the sanitizers, many times slower, a smaller one.
constexpr TPlan kSmallPlan{1, 200}, kLargePlan{2, 40}, kSanitizerPlan{16, 10};

// Every kind of damage to one compressed file.
std::vector<TCase> DamagedFiles(const std::string& Packed, const std::string& Other, const TPlan& Plan) {
  std::vector<TCase> cases;
  const size_t n = Packed.size();
  std::mt19937 rng(20261213);
  const auto take = [&](size_t Index) { return Index % Plan.Stride == 0; };

  cases.push_back({"intact", Packed});
  for (size_t cut = 1; cut <= 100; ++cut)
    if (take(cut) || cut == 47 || cut == 48 || cut == 53)
      cases.push_back({"cut by " + std::to_string(cut), Packed.substr(0, n - cut)});
  for (const size_t keep :
       {size_t{0}, size_t{1}, size_t{2}, size_t{5}, size_t{17}, size_t{18}, size_t{19}, n / 3, n / 2, n - 1000})
    cases.push_back({"cut to " + std::to_string(keep), Packed.substr(0, keep)});

  // One bit of each byte at both ends (the bit moves along with the position).
  for (size_t i = 0; i < 64; ++i) {
    if (!take(i)) continue;
    for (const size_t at : {i, n - 1 - i}) {
      std::string b = Packed;
      b[at] = static_cast<char>(b[at] ^ (1 << (at % 8)));
      cases.push_back({"byte " + std::to_string(at) + " changed", b});
    }
  }
  // Anywhere in the coded stream (after the name header and the job's header).
  const size_t codedStart = 2 + static_cast<uint8_t>(Packed[0]) + tavo::kJobHeaderSize;
  for (int k = 0; k < Plan.RandomChanges; ++k) {
    std::string b = Packed;
    const size_t at = codedStart + rng() % (n - codedStart - tavo::kTrailerPadding - tavo::kTrailerSize);
    b[at] = static_cast<char>(b[at] ^ (1 + rng() % 255));
    cases.push_back({"coded byte " + std::to_string(at) + " changed", b});
  }

  for (size_t extra = 1; extra <= 64; ++extra) {
    if (!take(extra) && extra != 1) continue;
    std::string b = Packed;
    for (size_t k = 0; k < extra; ++k) b += static_cast<char>(rng());
    cases.push_back({std::to_string(extra) + " bytes appended", b});
  }
  cases.push_back({"two copies joined", Packed + Packed});
  cases.push_back({"another file joined", Packed + Other});
  return cases;
}

// A valid name header (name "a", size 1000, a valid options record) and random bytes.
std::string CraftedFile(uint8_t Extra) {
  std::string b =
      "\x01"
      "a";
  b += static_cast<char>(tavo::NameCheckByte("a"));
  b += std::string("\xE8\x03\x00\x00", 4);
  b += std::string("\x00\xA0\x00\x00\x00\x00\x00\x00", 8);  // 40960, 0
  b += static_cast<char>(Extra);
  std::mt19937 rng(7);
  for (int k = 0; k < 2000; ++k) b += static_cast<char>(rng());
  return b;
}

// The first format: no padding, no trailer, no header bit.
std::string FirstFormat(std::string Packed) {
  const size_t extraAt = 2 + static_cast<uint8_t>(Packed[0]) + 4 + 8;
  Packed[extraAt] = static_cast<char>(Packed[extraAt] & ~tavo::TCompressionFlags::kTrailerBit);
  Packed.resize(Packed.size() - tavo::kTrailerPadding - tavo::kTrailerSize);
  return Packed;
}

}  // namespace

TEST_F(CliDamage, SmallFile) {
  const std::string original = MakeText(20000, 1);
  const std::string packed = Pack("small.txt", original), other = Pack("other.txt", MakeText(5000, 2));
  ASSERT_GT(packed.size(), 1000u);
  std::vector<TCase> cases = DamagedFiles(packed, other, TAVO_ASAN ? kSanitizerPlan : kSmallPlan);
  cases.push_back({"crafted header and random bytes", CraftedFile(0)});
  cases.push_back({"crafted header with the trailer bit and random bytes", CraftedFile(0x10)});
  cases.push_back({"first format, as made deliberately", FirstFormat(packed), true});
  cases.push_back({"first format, cut by a byte", FirstFormat(packed).substr(0, FirstFormat(packed).size() - 1)});
  cases.push_back({"first format, a byte appended", FirstFormat(packed) + '\0'});
  for (size_t i = 0; i < cases.size(); ++i) Check(cases[i], "small.txt", original, i % kTestEvery == 0);
  EXPECT_TRUE(tavo::test::PartFiles(dir.Path()).empty());
}

TEST_F(CliDamage, LargeFile) {
  // Under the sanitizers the small file's subset covers the same paths.
  if (TAVO_ASAN) GTEST_SKIP() << "the small file covers these paths under the sanitizers";
  const std::string original = MakeText(300000, 3);
  const std::string packed = Pack("large.txt", original), other = Pack("other.txt", MakeText(5000, 4));
  const std::vector<TCase> cases = DamagedFiles(packed, other, kLargePlan);
  for (size_t i = 0; i < cases.size(); ++i) Check(cases[i], "large.txt", original, i % kTestEvery == 0);
  EXPECT_TRUE(tavo::test::PartFiles(dir.Path()).empty());
}
