// SPDX-License-Identifier: MIT
// Throughput of the content hash of the checksum trailer, fed in the 64 KiB blocks in
// which the reader and the writer pass it the data ("Hash64Stream/65536"), and in one call.
// Compare with the coding speed to see what the checksum costs a job.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/Hash64.h"

namespace {

std::vector<uint8_t> Data(size_t Size) {
  std::mt19937 rng(1);
  std::vector<uint8_t> v(Size);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

void Hash64Stream(benchmark::State& State) {
  const size_t block = static_cast<size_t>(State.range(0));
  const std::vector<uint8_t> data = Data(16 * block);
  for (auto _ : State) {
    tavo::THash64Stream hash;
    for (size_t at = 0; at < data.size(); at += block) hash.Update(data.data() + at, block);
    benchmark::DoNotOptimize(hash.Digest());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(Hash64Stream)->Arg(65536);

void Hash64Block(benchmark::State& State) {
  const std::vector<uint8_t> data = Data(static_cast<size_t>(State.range(0)));
  for (auto _ : State) benchmark::DoNotOptimize(tavo::Hash64(data.data(), data.size()));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * State.range(0));
}
BENCHMARK(Hash64Block)->Arg(1 << 20);

}  // namespace
