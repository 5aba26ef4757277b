// SPDX-License-Identifier: MIT
// Whole-file compressor and decompressor for the corpus benchmark (bench/run-bench.py):
//
//   tavo-codec c <word0> <word1> <extra> <input> <output>
//   tavo-codec d <input> <output>
//
// It writes and reads exactly the file the program itself makes: the name header (the
// input's name without folder) followed by what the compression job writes, so the
// sizes measured are those a user gets. Numbers are decimal or 0x-hex. On a job error
// the message goes to stderr and the exit status is 1; a bad command line gives 2. A
// file without a checksum restores with a notice on stderr.
// The engine runs as in the program: the real jobs, the real predictor, one worker.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "core/CompressionFlags.h"
#include "core/Stream.h"
#include "engine/Container.h"
#include "engine/Engine.h"

namespace {

constexpr int kJobFailed = 1;
constexpr int kBadUsage = 2;

int Usage() {
  std::fputs(
      "usage: tavo-codec c <word0> <word1> <extra> <input> <output>\n"
      "       tavo-codec d <input> <output>\n"
      "numbers are decimal or 0x-hex\n",
      stderr);
  return kBadUsage;
}

// Whole text as an unsigned number no larger than Max; base 10, or 16 after "0x".
std::optional<uint32_t> ParseNumber(const char* Text, uint32_t Max) {
  const char* p = Text;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (*p == '\0' || *p == '-' || *p == '+' || *p == ' ') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(p, &end, base);
  if (errno != 0 || *end != '\0' || v > Max) return std::nullopt;
  return static_cast<uint32_t>(v);
}

int Report(const tavo::TEngineResult& Result) {
  if (!Result.Ok()) {
    std::fprintf(stderr, "tavo-codec: %s\n", Result.Message.c_str());
    return kJobFailed;
  }
  if (Result.Checksum == tavo::TChecksum::Absent) std::fprintf(stderr, "tavo-codec: %s\n", tavo::kNoChecksumNotice);
  return 0;
}

int Compress(const tavo::TCompressionFlags& Flags, const std::filesystem::path& Input,
             const std::filesystem::path& Output, bool& Created) {
  tavo::TFileStream in(Input, tavo::TFileStream::TMode::Read);
  const std::string name = Input.filename().string();
  if (const auto tooLarge = tavo::CheckInputSize(in.Size(), name)) {
    std::fprintf(stderr, "tavo-codec: %s\n", tooLarge->c_str());
    return kJobFailed;
  }
  tavo::TFileStream out(Output, tavo::TFileStream::TMode::Create);
  Created = true;
  tavo::WriteNameHeader(out, name);
  tavo::TEngineOptions options;
  options.InputName = name;
  return Report(tavo::CompressStream(in, out, Flags, options));
}

int Decompress(const std::filesystem::path& Input, const std::filesystem::path& Output, bool& Created) {
  tavo::TFileStream in(Input, tavo::TFileStream::TMode::Read);
  if (!tavo::ReadNameHeader(in)) {
    std::fprintf(stderr, "tavo-codec: %s\n", tavo::kNotValidMessage);
    return kJobFailed;
  }
  tavo::TFileStream out(Output, tavo::TFileStream::TMode::Create);
  Created = true;
  return Report(tavo::DecompressStream(in, out));
}

// Leaves no partial output behind a failure (but never touches a file it did not create).
int Finish(int Status, const char* Output, bool Created) {
  if (Status != 0 && Created) {
    std::error_code ec;
    std::filesystem::remove(Output, ec);
  }
  return Status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const bool compress = command == "c" && argc == 7;
  const bool decompress = command == "d" && argc == 4;
  if (!compress && !decompress) return Usage();
  const char* output = argv[argc - 1];
  tavo::TCompressionFlags flags;
  if (compress) {
    const auto w0 = ParseNumber(argv[2], 0xFFFFFFFFu);
    const auto w1 = ParseNumber(argv[3], 0xFFFFFFFFu);
    const auto extra = ParseNumber(argv[4], 0xFFu);
    if (!w0 || !w1 || !extra) return Usage();
    flags = tavo::TCompressionFlags(*w0, *w1, static_cast<uint8_t>(*extra));
  }
  int status = kJobFailed;
  bool created = false;
  try {
    status = compress ? Compress(flags, argv[5], output, created) : Decompress(argv[2], output, created);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavo-codec: %s\n", e.what());
  }
  return Finish(status, output, created);
}
