// SPDX-License-Identifier: MIT
// Compresses arbitrary bytes and restores them: the round trip must give the same bytes
// back, with a verified checksum. The first four input bytes choose the options record;
// the rest is the data. Byte 0: Markov order, mixer complexity, refinement level,
// adaptive rate, fast match mode. Byte 1: match model, ludicrous mode, the x86 model's
// complexity, the x86 and delta transforms. Byte 2: one further model per bit (text,
// sparse, x86, indirect, distance, record, DMC, XML). Byte 3: the PPMd model and its
// order, the complex variants of the models that have one. Every model runs at its
// smallest size, and a record whose tables would pass kMemoryBound loses models from
// the largest down, so that each input stays quick to run.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CompressionFlags.h"
#include "core/Hash64.h"
#include "core/Stream.h"
#include "engine/Container.h"
#include "engine/Engine.h"
#include "engine/MemoryBudget.h"

namespace {

constexpr uint64_t kMemoryBound = uint64_t{512} << 20;
constexpr size_t kHeader = 4;

tavo::TCompressionFlags Record(const uint8_t* h) {
  tavo::TCompressionFlags f;
  f.SetMarkovOrder(h[0] & 3);
  f.SetMixerComplexity((h[0] >> 2) & 3);
  f.SetSSELevel((h[0] >> 4) & 3);
  f.SetAdaptiveRate((h[0] >> 6) & 1);
  f.SetBypassMode((h[0] >> 7) & 1);

  f.SetMatchComplex(h[1] & 3);
  f.SetLudicrous((h[1] >> 2) & 1);
  f.SetExeComplex((h[1] >> 3) & 3);
  f.SetEXE((h[1] >> 5) & 1);
  f.SetEXECondJumps((h[1] >> 6) & 1);
  f.SetDelta((h[1] >> 7) & 1);

  f.SetTextMem(h[2] & 1);
  f.SetSparseMem((h[2] >> 1) & 1);
  f.SetExeMem((h[2] >> 2) & 1);
  f.SetIndirectMem((h[2] >> 3) & 1);
  f.SetDistanceMem((h[2] >> 4) & 1);
  f.SetRecordMem((h[2] >> 5) & 1);
  f.SetDMCMem((h[2] >> 6) & 1);
  f.SetXMLMem((h[2] >> 7) & 1);

  f.SetPPMdMem(h[3] & 1);
  f.SetPPMdOrder((h[3] >> 1) & 3);
  const uint32_t complex = (h[3] >> 3) & 1;
  f.SetTextComplex(complex);
  f.SetSparseComplex(complex);
  f.SetIndirectComplex(complex);
  f.SetRecordComplex(complex);

  // Switch models off, the largest first, until the tables fit the bound.
  void (tavo::TCompressionFlags::*const drop[])(uint32_t) = {
      &tavo::TCompressionFlags::SetTextMem,     &tavo::TCompressionFlags::SetExeMem,
      &tavo::TCompressionFlags::SetSparseMem,   &tavo::TCompressionFlags::SetIndirectMem,
      &tavo::TCompressionFlags::SetRecordMem,   &tavo::TCompressionFlags::SetDMCMem,
      &tavo::TCompressionFlags::SetDistanceMem, &tavo::TCompressionFlags::SetXMLMem,
      &tavo::TCompressionFlags::SetPPMdMem,     &tavo::TCompressionFlags::SetMatchComplex,
      &tavo::TCompressionFlags::SetLudicrous};
  for (auto set : drop) {
    if (tavo::EstimateMemory(f) <= kMemoryBound) break;
    (f.*set)(0);
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < kHeader) return 0;
  const tavo::TCompressionFlags flags = Record(Data);
  if (tavo::EstimateMemory(flags) > kMemoryBound) return 0;
  const std::vector<uint8_t> original(Data + kHeader, Data + Size);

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
  if (!d.Ok() || d.Checksum != tavo::TChecksum::Verified) __builtin_trap();
  // The file holds the record asked for, unless the two directions of the transforms would
  // have decided differently: then it was made again with the transforms switched off.
  if (!(d.Options == flags)) {
    tavo::TCompressionFlags stored = d.Options;
    if (stored.EXE() || stored.EXECondJumps() || stored.Delta()) __builtin_trap();
    stored.SetEXE(flags.EXE());
    stored.SetEXECondJumps(flags.EXECondJumps());
    stored.SetDelta(flags.Delta());
    if (!(stored == flags)) __builtin_trap();
  }
  if (restored.Bytes() != original) __builtin_trap();
  return 0;
}
