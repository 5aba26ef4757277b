// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the decompressor as a whole compressed file: name header, size,
// options record, coded stream, padding and trailer. Whatever the bytes, the job must end
// with Done or with an Error of a kind the input can cause, never crash or hang.
//
// The declared size is not capped: a size no coded stream of that length can hold is
// refused at once, and a decoder that reads past its stream stops at the next progress
// step. Memory fields are left as they come, under a 1 GiB limit, so that records asking
// more are refused before anything is allocated. Word lists are switched off (their
// loading has its own tests and would dominate every run).
//
// When the name length byte has its top bit set, the target clears it and writes the right
// check byte, so that half the inputs get past the name check and the other half test it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CompressionFlags.h"
#include "core/Stream.h"
#include "engine/Container.h"
#include "engine/Engine.h"

namespace {

constexpr uint64_t kMemoryLimit = uint64_t{1} << 30;

// Output that keeps only its length: a hostile file may restore many megabytes.
class TCountingStream final : public tavo::TStream {
 public:
  size_t Read(void*, size_t) override { return 0; }
  void Write(const void*, size_t Count) override {
    fPosition += Count;
    if (fPosition > fSize) fSize = fPosition;
  }
  uint64_t Size() const override { return fSize; }
  uint64_t Position() const override { return fPosition; }
  void Seek(uint64_t Position) override { fPosition = Position; }

 private:
  uint64_t fSize = 0, fPosition = 0;
};

void FixNameCheck(std::vector<uint8_t>& d) {
  if (d.empty() || !(d[0] & 0x80)) return;
  d[0] &= 0x7F;
  const size_t length = d[0];
  if (d.size() < length + 2) return;
  const std::string_view name(reinterpret_cast<const char*>(d.data() + 1), length);
  d[1 + length] = tavo::NameCheckByte(name);
}

void DropWordLists(std::vector<uint8_t>& d, size_t At) {
  if (d.size() < At + tavo::TCompressionFlags::kSize) return;
  tavo::TCompressionFlags f = tavo::TCompressionFlags::FromBytes(d.data() + At);
  f.SetDicEnglish(0), f.SetDicFrench(0), f.SetDicSpanish(0);
  f.SetDicPortuguese(0), f.SetDicGerman(0), f.SetDicItalian(0);
  const auto bytes = f.ToBytes();
  std::copy(bytes.begin(), bytes.end(), d.begin() + static_cast<std::ptrdiff_t>(At));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> file(Data, Data + Size);
  FixNameCheck(file);
  if (!file.empty()) DropWordLists(file, 2 + size_t{file[0]} + 4);
  tavo::TMemoryStream in(std::move(file));
  if (!tavo::ReadNameHeader(in)) return 0;
  const uint64_t headerEnd = in.Position();
  uint8_t size[4] = {};
  in.Read(size, 4);
  in.Seek(headerEnd);
  const uint64_t declared = size[0] | size[1] << 8 | size[2] << 16 | static_cast<uint64_t>(size[3]) << 24;

  TCountingStream out;
  tavo::TEngineOptions options;
  options.MemoryLimit = kMemoryLimit;
  const tavo::TEngineResult r = tavo::DecompressStream(in, out, options);
  // A job that ends well restores exactly the declared size, and only input that does
  // not fault the engine itself may end it badly.
  if (r.Ok() && out.Size() != declared) __builtin_trap();
  if (r.Kind == tavo::TErrorKind::Internal) __builtin_trap();
  return 0;
}
