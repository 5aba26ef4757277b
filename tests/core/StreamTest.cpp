// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "support/Streams.h"

using tavo::TFileStream;
using tavo::test::RandomBytes;
namespace fs = std::filesystem;

namespace {

// The folder name carries the process id so concurrent runs do not share it, and the destructor
// removes the folder with its contents.
struct TTempDir {
  fs::path Path = fs::temp_directory_path() / ("tavo-stream-test-" + std::to_string(::getpid()));
  TTempDir() { fs::create_directories(Path); }
  ~TTempDir() { fs::remove_all(Path); }
};

}  // namespace

TEST(FileStream, WritesReadsAndSeeks) {
  TTempDir dir;
  const fs::path file = dir.Path / "data.bin";
  const std::vector<uint8_t> data = RandomBytes(70000, 5);
  {
    // After writing 70000 bytes to a created file, both Size and Position stand at its end.
    TFileStream out(file, TFileStream::TMode::Create);
    out.Write(data.data(), data.size());
    EXPECT_EQ(out.Size(), data.size());
    EXPECT_EQ(out.Position(), data.size());
  }
  TFileStream in(file, TFileStream::TMode::Read);
  EXPECT_EQ(in.Size(), data.size());
  std::vector<uint8_t> got(65536);
  // 70000 bytes read as a full 65536, then the 4464 left, then 0.
  ASSERT_EQ(in.Read(got.data(), got.size()), 65536u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
  // Only the end of the file gives a short read.
  EXPECT_EQ(in.Read(got.data(), got.size()), data.size() - 65536);
  EXPECT_EQ(in.Read(got.data(), got.size()), 0u);
  // Seek moves the read point, and the next 4 bytes are the input's bytes 10 to 13.
  in.Seek(10);
  EXPECT_EQ(in.Position(), 10u);
  ASSERT_EQ(in.Read(got.data(), 4), 4u);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 4, data.begin() + 10));

  // Creating an existing file truncates it.
  TFileStream again(file, TFileStream::TMode::Create);
  // Opening in Create mode on the existing 70000-byte file truncates it to empty.
  EXPECT_EQ(again.Size(), 0u);
}

TEST(Stream, TruncateCutsAtThePosition) {
  // A compression that starts over moves back and cuts off what the first attempt wrote.
  TTempDir dir;
  TFileStream file(dir.Path / "cut.bin", TFileStream::TMode::Create);
  tavo::TMemoryStream memory;
  // The same steps run on a file and on a memory stream. After writing 100, seeking to 40 and
  // truncating, the size is 40. Five more bytes make it 45, and they are the input's first five.
  for (tavo::TStream* s : std::initializer_list<tavo::TStream*>{&file, &memory}) {
    const std::vector<uint8_t> data = RandomBytes(100, 9);
    s->Write(data.data(), data.size());
    s->Seek(40);
    s->Truncate();
    EXPECT_EQ(s->Size(), 40u);
    s->Write(data.data(), 5);
    EXPECT_EQ(s->Size(), 45u);
    std::vector<uint8_t> back(45);
    s->Seek(0);
    ASSERT_EQ(s->Read(back.data(), back.size()), 45u);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 40, data.begin()));
    EXPECT_TRUE(std::equal(back.begin() + 40, back.end(), data.begin()));
  }
}

// A missing file fails at construction with a runtime_error whose message contains its path.
// Writing to a stream opened for reading also throws.
TEST(FileStream, FailuresNameTheFile) {
  TTempDir dir;
  const fs::path missing = dir.Path / "missing.bin";
  try {
    TFileStream in(missing, TFileStream::TMode::Read);
    FAIL() << "opened a missing file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
  TFileStream readOnly(fs::path("/dev/null"), TFileStream::TMode::Read);
  const uint8_t b = 1;
  EXPECT_THROW(readOnly.Write(&b, 1), std::runtime_error);
}
