// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the decompressor as the job's part of a compressed file:
// uncompressed size, options record, coded stream. Whatever the bytes, the job must end
// with Done or Error, never crash. Memory fields are forced small and the declared size
// is capped so that each input runs fast; dictionaries are left out (their loading has
// its own tests).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CompressionFlags.h"
#include "core/Stream.h"
#include "engine/Dispatcher.h"
#include "engine/Job.h"
#include "engine/Predictor.h"

namespace {

constexpr uint32_t kMaxDeclaredSize = 2048;

void Tame(std::vector<uint8_t>& d) {
  if (d.size() >= 4) {
    uint32_t size = d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
    size %= kMaxDeclaredSize + 1;
    for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(size >> (8 * k));
  }
  if (d.size() >= 13) {
    tavo::TCompressionFlags f = tavo::TCompressionFlags::FromBytes(d.data() + 4);
    f.SetMarkovMem(0);
    f.SetRingBuffer(0);
    f.SetMatchMem(0);
    f.SetDicEnglish(0), f.SetDicFrench(0), f.SetDicSpanish(0);
    f.SetDicPortuguese(0), f.SetDicGerman(0), f.SetDicItalian(0);
    const auto bytes = f.ToBytes();
    std::copy(bytes.begin(), bytes.end(), d.begin() + 4);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> input(Data, Data + Size);
  Tame(input);
  tavo::TDirectDispatcher dispatcher;
  tavo::TMemoryStream in(std::move(input)), out;
  tavo::TDecompressionJob job(
      in, out, [](const tavo::TCompressionInfo*) {}, dispatcher, tavo::CreatePredictor);
  job.Start();
  job.WaitFor();
  if (job.ErrorMessage().empty() && out.Size() > kMaxDeclaredSize) __builtin_trap();
  return 0;
}
