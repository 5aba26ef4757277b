// SPDX-License-Identifier: MIT
// Compresses arbitrary bytes and restores them: the round trip must give the same bytes
// back, with a verified checksum. The first two input bytes choose a cheap options record
// (Markov order, mixer complexity, refinement level, adaptive rate, match model and its
// fast mode, ludicrous mode) at the smallest memory settings; the rest is the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CompressionFlags.h"
#include "core/Hash64.h"
#include "core/Stream.h"
#include "engine/Container.h"
#include "engine/Engine.h"

namespace {

tavo::TCompressionFlags Record(uint8_t a, uint8_t b) {
  tavo::TCompressionFlags f;
  f.SetMarkovOrder(a & 3);
  f.SetMixerComplexity((a >> 2) & 3);
  f.SetSSELevel((a >> 4) & 3);
  f.SetAdaptiveRate((a >> 6) & 1);
  f.SetBypassMode((a >> 7) & 1);
  f.SetMatchComplex(b & 3);
  f.SetLudicrous((b >> 2) & 1);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const tavo::TCompressionFlags flags = Record(Data[0], Data[1]);
  const std::vector<uint8_t> original(Data + 2, Data + Size);

  tavo::TMemoryStream plain(original), packed;
  const tavo::TEngineResult c = tavo::CompressStream(plain, packed, flags);
  if (!c.Ok() || c.Checksum != tavo::TChecksum::Written) __builtin_trap();
  // The trailer describes the original.
  packed.Seek(tavo::kJobHeaderSize);
  const tavo::TTrailerScan scan = tavo::ReadTrailer(packed);
  if (!scan.Trailer || scan.Trailer->ContentHash != tavo::Hash64(original.data(), original.size())) __builtin_trap();

  packed.Seek(0);
  tavo::TMemoryStream restored;
  const tavo::TEngineResult d = tavo::DecompressStream(packed, restored);
  if (!d.Ok() || d.Checksum != tavo::TChecksum::Verified || !(d.Options == flags)) __builtin_trap();
  if (restored.Bytes() != original) __builtin_trap();
  return 0;
}
