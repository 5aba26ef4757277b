// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/Error.h"
#include "modelling/Kernels.h"
#include "modelling/Mixer.h"

using namespace tavo;

namespace {

using DotFn = int32_t (*)(const int16_t*, const int16_t*, uint32_t);
using TrainFn = void (*)(const int16_t*, int16_t*, uint32_t, int32_t);

struct Variant {
  const char* Name;
  DotFn Dot;
  TrainFn Train;
};

std::vector<Variant> Variants() {
  std::vector<Variant> v = {
      {"scalar", kernels::DotProductScalar, kernels::TrainWeightsScalar},
      {"sse2", kernels::DotProductSse2, kernels::TrainWeightsSse2},
      {"selected", SelectedKernels().DotProduct, SelectedKernels().TrainWeights},
  };
  if (kernels::HasAvx2()) v.push_back({"avx2", kernels::DotProductAvx2, kernels::TrainWeightsAvx2});
  return v;
}

// 16-byte aligned buffer with room for the padding the kernels read.
struct alignas(16) Buf {
  int16_t v[512] = {};
};

}  // namespace

TEST(DotProduct, HandComputedCases) {
  for (const Variant& k : Variants()) {
    SCOPED_TRACE(k.Name);
    Buf in, w;
    EXPECT_EQ(k.Dot(in.v, w.v, 0), 0);
    for (int i = 0; i < 8; ++i) in.v[i] = 2047, w.v[i] = 128;
    EXPECT_EQ(k.Dot(in.v, w.v, 8), 8188);  // 4 * ((2 * 2047 * 128) >> 8)
    EXPECT_EQ(k.Dot(in.v, w.v, 0), 0);
    EXPECT_EQ(k.Dot(in.v, w.v, 1), 8188);  // the count is padded to 8

    // Each pair sum is shifted on its own, arithmetically: four pairs of -1 give -4.
    Buf a, b;
    for (int i = 0; i < 8; i += 2) a.v[i] = -1, b.v[i] = 1;
    EXPECT_EQ(k.Dot(a.v, b.v, 8), -4);

    // Elements past Count but inside the padded group take part; the next group does not.
    Buf c, d;
    c.v[9] = 256, d.v[9] = 256;
    c.v[16] = 256, d.v[16] = 256;
    EXPECT_EQ(k.Dot(c.v, d.v, 9), 256);
    EXPECT_EQ(k.Dot(c.v, d.v, 8), 0);

    // A pair of -32768 * -32768 products wraps to -2^31 before the shift.
    Buf m;
    for (int i = 0; i < 8; ++i) m.v[i] = -32768;
    EXPECT_EQ(k.Dot(m.v, m.v, 8), 4 * (INT32_MIN >> 8));
  }
}

TEST(TrainWeights, HandComputedCases) {
  struct Case {
    int16_t Input;
    int16_t Weight;
    int32_t Error;
    int16_t Expected;
  };
  const Case cases[] = {
      {2047, 128, 4096 * 7, 1024},       // (((4094 * 28672) >> 16) + 1) >> 1 = 896
      {2047, 128, -4096 * 7, -768},      // rounded down: ((-1792 + 1) >> 1) = -896
      {0, 128, 28672, 128},              // nothing to learn from a silent input
      {1, 128, -1, 128},                 // (2 * -1) >> 16 = -1, + 1 = 0
      {2047, 32767, 28672, 32767},       // saturates
      {-2047, -32768, 28672, -32768},    // saturates
      {-32768, 0, 4, -1},                // 2 * -32768 saturates to -32768
      {2047, 128, 0x10000 + 4096, 256},  // only the low 16 bits of Error count
      {2047, 128, 40000, -670},          // 40000 wraps to -25536
  };
  for (const Variant& k : Variants()) {
    SCOPED_TRACE(k.Name);
    for (const Case& c : cases) {
      Buf in, w;
      in.v[0] = c.Input;
      w.v[0] = c.Weight;
      w.v[8] = 77;  // outside the padded count
      k.Train(in.v, w.v, 1, c.Error);
      EXPECT_EQ(w.v[0], c.Expected) << c.Input << " " << c.Weight << " " << c.Error;
      EXPECT_EQ(w.v[8], 77);
    }
    Buf in, w;
    in.v[0] = 2047;
    k.Train(in.v, w.v, 0, 28672);  // Count 0 does nothing
    EXPECT_EQ(w.v[0], 0);
  }
}

// The compressor and the decompressor may run on different CPUs: every variant must agree
// with the scalar code bit for bit, including at the extremes of the 16-bit range.
TEST(Kernels, AllVariantsAgreeOnRandomData) {
  std::mt19937 rng(12345);
  const int16_t extremes[] = {-32768, -32767, -2048, -1, 0, 1, 2047, 32766, 32767};
  auto value = [&](int mode) -> int16_t {
    switch (mode) {
      case 0:
        return static_cast<int16_t>(rng());
      case 1:
        return static_cast<int16_t>(static_cast<int32_t>(rng() % 4096) - 2048);
      default:
        return extremes[rng() % std::size(extremes)];
    }
  };
  const std::vector<Variant> variants = Variants();
  for (int round = 0; round < 600; ++round) {
    const int mode = round % 3;
    const uint32_t count = rng() % 300;
    Buf in, w;
    for (int i = 0; i < 512; ++i) in.v[i] = value(mode), w.v[i] = value(mode);
    const int32_t error = round % 5 == 0 ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 8193) - 4096;
    const int32_t dot = kernels::DotProductScalar(in.v, w.v, count);
    Buf expected = w;
    kernels::TrainWeightsScalar(in.v, expected.v, count, error);
    for (const Variant& k : variants) {
      ASSERT_EQ(k.Dot(in.v, w.v, count), dot) << k.Name << " round " << round;
      Buf got = w;
      k.Train(in.v, got.v, count, error);
      for (int i = 0; i < 512; ++i) ASSERT_EQ(got.v[i], expected.v[i]) << k.Name << " round " << round << " i " << i;
    }
  }
}

// The mixer only promises 16-byte alignment and the AVX2 code takes another path when the
// weights are not on a 32-byte boundary: every variant must agree at either alignment of
// each buffer, over counts that reach every loop and tail, and write nothing past the count.
TEST(Kernels, AllVariantsAgreeAtEitherAlignment) {
  struct alignas(64) Wide {
    int16_t v[1024 + 32] = {};
  };
  std::mt19937 rng(4711);
  Wide in, w;
  for (int16_t& x : in.v) x = static_cast<int16_t>(rng());
  for (int16_t& x : w.v) x = static_cast<int16_t>(rng());
  const uint32_t counts[] = {1, 8, 16, 24, 32, 40, 48, 56, 64, 72, 472, 1024};
  const std::vector<Variant> variants = Variants();
  for (uint32_t inShift : {0u, 8u})
    for (uint32_t wShift : {0u, 8u})
      for (uint32_t count : counts) {
        SCOPED_TRACE(testing::Message() << "inputs +" << inShift * 2 << " bytes, weights +" << wShift * 2
                                        << " bytes, count " << count);
        const int16_t* pin = in.v + inShift;
        const int32_t error = static_cast<int32_t>(rng());
        const int32_t dot = kernels::DotProductScalar(pin, w.v + wShift, count);
        Wide expected = w;
        kernels::TrainWeightsScalar(pin, expected.v + wShift, count, error);
        for (const Variant& k : variants) {
          ASSERT_EQ(k.Dot(pin, w.v + wShift, count), dot) << k.Name;
          Wide got = w;
          k.Train(pin, got.v + wShift, count, error);
          for (size_t i = 0; i < std::size(got.v); ++i) ASSERT_EQ(got.v[i], expected.v[i]) << k.Name << " i " << i;
        }
      }
}

TEST(KernelChoice, NamesAndCpuDecideTheSet) {
  struct Case {
    const char* Request;
    bool Avx2;
    const char* Chosen;  // null: refused
  };
  const Case cases[] = {
      {nullptr, true, "avx2"},    {nullptr, false, "sse2"},    {"", true, "avx2"},       {"", false, "sse2"},
      {"scalar", true, "scalar"}, {"scalar", false, "scalar"}, {"sse2", true, "sse2"},   {"avx2", true, "avx2"},
      {"avx2", false, nullptr},  // a path the CPU lacks
      {"AVX2", true, nullptr},    {"avx", true, nullptr},      {"sse2 ", true, nullptr}, {"fast", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.Request ? c.Request : "(unset)") << (c.Avx2 ? " with" : " without")
                                    << " AVX2");
    if (c.Chosen) {
      EXPECT_STREQ(ChooseKernels(c.Request, c.Avx2).Name, c.Chosen);
      continue;
    }
    try {
      ChooseKernels(c.Request, c.Avx2);
      ADD_FAILURE() << "accepted";
    } catch (const TError& e) {
      EXPECT_EQ(e.Kind(), TErrorKind::Unsupported);
      EXPECT_NE(std::string(e.what()).find("TAVO_KERNELS"), std::string::npos) << e.what();
    }
  }
  // Each named set is the one its name says.
  EXPECT_EQ(ChooseKernels("scalar", false).DotProduct, kernels::DotProductScalar);
  EXPECT_EQ(ChooseKernels("sse2", false).TrainWeights, kernels::TrainWeightsSse2);
  EXPECT_EQ(ChooseKernels("avx2", true).DotProduct, kernels::DotProductAvx2);
}

// The variable is read once per process, so each setting runs in a fresh child process:
// a mixer built there uses the forced set, or its construction fails with a message that
// names the variable.
TEST(KernelChoiceDeathTest, TavoKernelsForcesTheMixersPath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* Value;
    bool Usable;
  };
  const Case cases[] = {{"scalar", true}, {"sse2", true}, {"avx2", kernels::HasAvx2()}, {"simd", false}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EXIT(
        {
          setenv("TAVO_KERNELS", c.Value, 1);
          try {
            TMixer m(8, 1, 1, false);
            const std::string want = *c.Value ? c.Value : (kernels::HasAvx2() ? "avx2" : "sse2");
            std::fprintf(stderr, "built with %s\n", m.Kernels().Name);
            std::_Exit(want == m.Kernels().Name ? 0 : 1);
          } catch (const TError& e) {
            std::fprintf(stderr, "refused: %s\n", e.what());
            std::_Exit(e.Kind() == TErrorKind::Unsupported ? 2 : 3);
          }
        },
        testing::ExitedWithCode(c.Usable ? 0 : 2), c.Usable ? "built with" : "refused: .*TAVO_KERNELS");
  }
}
