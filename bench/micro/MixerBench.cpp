// SPDX-License-Identifier: MIT
// Cost of one coded bit of a whole mixer: the inputs added, the weight sets selected,
// Predict and Update. This is where the kernels are called 20 to 30 times per bit, so it
// shows what their dispatch costs on top of the arithmetic. "Mixer/bit/232x8": 232 inputs
// and 8 weight sets (a strong record), "Mixer/bit/24x1": a fast record's one set.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "modelling/Mixer.h"

using namespace tavo;

namespace {

constexpr uint32_t kBits = 1 << 12;
constexpr uint32_t kRange = 256;  // per set, so every set has room for its contexts

void MixerBit(benchmark::State& State, uint32_t Inputs, uint32_t Sets) {
  // Stretched opinions, contexts and bits drawn once; the loop only mixes.
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> opinion(-2047, 2047);
  std::vector<int16_t> Opinions(size_t{kBits} * Inputs);
  for (int16_t& v : Opinions) v = static_cast<int16_t>(opinion(rng));
  std::vector<uint32_t> Contexts(size_t{kBits} * Sets);
  for (uint32_t& c : Contexts) c = rng() % kRange;
  std::vector<uint32_t> Bits(kBits);
  for (uint32_t& b : Bits) b = rng() & 1;

  TMixer Mixer(Inputs, kRange * Sets, Sets, true);
  uint32_t n = 0;
  for (auto _ : State) {
    const int16_t* in = &Opinions[size_t{n} * Inputs];
    for (uint32_t i = 0; i < Inputs; ++i) Mixer.AddStretched(in[i]);
    for (uint32_t s = 0; s < Sets; ++s) Mixer.SetContext(Contexts[size_t{n} * Sets + s], kRange);
    benchmark::DoNotOptimize(Mixer.Predict(0));
    Mixer.Update(Bits[n]);
    n = (n + 1) & (kBits - 1);
  }
  State.SetItemsProcessed(State.iterations());
}

BENCHMARK_CAPTURE(MixerBit, 232x8, 232, 8)->Name("Mixer/bit/232x8");
BENCHMARK_CAPTURE(MixerBit, 24x1, 24, 1)->Name("Mixer/bit/24x1");

}  // namespace
