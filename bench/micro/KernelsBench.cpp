// SPDX-License-Identifier: MIT
// Per-call cost of the mixer kernels, one benchmark per kernel, variant and width, named
// like "DotProduct/avx2/472" (472 is the most inputs all models together may add per bit).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "modelling/Kernels.h"

using namespace tavo;

namespace {

using DotFn = int32_t (*)(const int16_t*, const int16_t*, uint32_t);
using TrainFn = void (*)(const int16_t*, int16_t*, uint32_t, int32_t);

constexpr uint32_t kMaxWidth = 1024;

// The mixer only promises 16-byte alignment, so the buffers are placed on an odd multiple
// of 16 bytes: the AVX2 variants see the worst alignment they meet in use.
class TLanes {
 public:
  TLanes() : Base(static_cast<int16_t*>(std::aligned_alloc(64, Bytes))) {
    if (!Base) throw std::bad_alloc();
  }
  int16_t* Data() const { return Base.get() + 8; }

 private:
  static constexpr size_t Bytes = (kMaxWidth + 64) * sizeof(int16_t);
  struct TFree {
    void operator()(int16_t* p) const { std::free(p); }
  };
  std::unique_ptr<int16_t, TFree> Base;
};

// Stretched probabilities as the models give them, weights of a trained mixer, and errors
// scaled by the default learning rate; fixed seed so every run sees the same data.
struct TData {
  TLanes Inputs, Weights;
  std::vector<int32_t> Errors;

  TData() {
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> input(-2048, 2047), weight(-8192, 8191), error(-4095, 4095);
    for (uint32_t i = 0; i < kMaxWidth; ++i) {
      Inputs.Data()[i] = static_cast<int16_t>(input(rng));
      Weights.Data()[i] = static_cast<int16_t>(weight(rng));
    }
    // Each error is followed by its negation; the two updates cancel exactly, so the
    // weights wander but never drift into saturation however long a benchmark runs.
    for (int i = 0; i < 32; ++i) {
      const int32_t e = error(rng) * 7;
      Errors.push_back(e);
      Errors.push_back(-e);
    }
  }
};

bool Runnable(benchmark::State& state, bool NeedsAvx2) {
  if (NeedsAvx2 && !kernels::HasAvx2()) {
    state.SkipWithError("this CPU has no AVX2");
    return false;
  }
  return true;
}

void RunDot(benchmark::State& state, DotFn Dot, uint32_t Width, bool NeedsAvx2) {
  if (!Runnable(state, NeedsAvx2)) return;
  TData d;
  const int16_t* in = d.Inputs.Data();
  const int16_t* w = d.Weights.Data();
  for (auto _ : state) benchmark::DoNotOptimize(Dot(in, w, Width));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Width);
}

void RunTrain(benchmark::State& state, TrainFn Train, uint32_t Width, bool NeedsAvx2) {
  if (!Runnable(state, NeedsAvx2)) return;
  TData d;
  const int16_t* in = d.Inputs.Data();
  int16_t* w = d.Weights.Data();
  const size_t mask = d.Errors.size() - 1;
  size_t k = 0;
  for (auto _ : state) {
    Train(in, w, Width, d.Errors[k++ & mask]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Width);
}

struct TVariant {
  const char* Name;
  DotFn Dot;
  TrainFn Train;
  bool NeedsAvx2;
};

std::string Name(const char* Kernel, const TVariant& v, uint32_t Width) {
  return std::string(Kernel) + "/" + v.Name + "/" + std::to_string(Width);
}

const bool Registered = [] {
  const TVariant variants[] = {
      {"scalar", kernels::DotProductScalar, kernels::TrainWeightsScalar, false},
      {"sse2", kernels::DotProductSse2, kernels::TrainWeightsSse2, false},
      {"avx2", kernels::DotProductAvx2, kernels::TrainWeightsAvx2, true},
  };
  const uint32_t widths[] = {8, 472, kMaxWidth};
  for (const TVariant& v : variants)
    for (uint32_t w : widths)
      benchmark::RegisterBenchmark(Name("DotProduct", v, w).c_str(), RunDot, v.Dot, w, v.NeedsAvx2);
  for (const TVariant& v : variants)
    for (uint32_t w : widths)
      benchmark::RegisterBenchmark(Name("TrainWeights", v, w).c_str(), RunTrain, v.Train, w, v.NeedsAvx2);
  return true;
}();

}  // namespace
