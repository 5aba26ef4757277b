// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "frontend/InputSource.h"
#include "frontend/SafeOutput.h"

namespace fs = std::filesystem;
using tavo::test::ReadFile;
using tavo::test::TTempDir;
using tavo::test::WriteFile;

namespace {

// Both ways of renaming without replacing (the atomic one, and the hard link taken where
// a file system lacks it) move a new name and keep an existing one.
TEST(SafeOutput, RenameWithoutReplacingKeepsAnExistingFile) {
  TTempDir dir;
  for (const bool link : {false, true}) {
    WriteFile(dir / "from", "new");
    fs::remove(dir / "to");
    EXPECT_EQ(tavo::RenameWithoutReplacing(dir / "from", dir / "to", link), 0) << link;
    EXPECT_EQ(ReadFile(dir / "to"), "new") << link;
    EXPECT_FALSE(fs::exists(dir / "from")) << link;

    WriteFile(dir / "from", "newer");
    EXPECT_EQ(tavo::RenameWithoutReplacing(dir / "from", dir / "to", link), EEXIST) << link;
    EXPECT_EQ(ReadFile(dir / "to"), "new") << link;
    EXPECT_EQ(ReadFile(dir / "from"), "newer") << link;
  }
}

TEST(SafeOutput, OwnerOnlyUntilCommittedAndReplacingOnlyWhenAsked) {
  TTempDir dir;
  WriteFile(dir / "taken", "old");
  {
    tavo::TSafeOutput out(dir / "taken");
    out.Write("abc", 3);
    EXPECT_EQ(fs::status(out.TempPath()).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    EXPECT_THROW(out.Commit(false), tavo::TOutputExists);
  }
  EXPECT_EQ(ReadFile(dir / "taken"), "old");
  EXPECT_EQ(tavo::test::PartFiles(dir.Path()), std::vector<std::string>{});

  // Given attributes arrive with the name; replacing is the default.
  struct stat source {};
  ASSERT_EQ(::stat((dir / "taken").c_str(), &source), 0);
  source.st_mode = S_IFREG | 0604;
  source.st_mtim = {1000000000, 0};
  tavo::TSafeOutput out(dir / "taken");
  out.Write("abc", 3);
  out.CopyAttributesFrom(source);
  out.Commit();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "taken").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(ReadFile(dir / "taken"), "abc");
}

// Limited to regular files, a named pipe is refused without being opened: without a
// writer, opening it would wait forever.
TEST(InputSource, RegularOnlyRefusesAPipeUnopened) {
  TTempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  tavo::TInputOptions options;
  options.RegularOnly = true;
  for (const char* path : {"fifo", "/dev/null"}) {
    const std::string full = path[0] == '/' ? std::string(path) : dir / path;
    try {
      tavo::OpenInput(full, options);
      ADD_FAILURE() << path << " was opened";
    } catch (const tavo::TInputError& e) {
      EXPECT_EQ(e.Short(), "not a regular file") << path;
    }
  }
  WriteFile(dir / "plain", "plain");
  EXPECT_EQ(tavo::OpenInput(dir / "plain", options)->Size(), 5u);
}

}  // namespace
