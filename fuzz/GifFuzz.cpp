// SPDX-License-Identifier: MIT
// Compresses arbitrary bytes with the GIF parser and the GIF model on and restores them:
// the round trip must give the same bytes back, and both directions must hand their
// parsers the same bytes, make the same reports and code the same blocks. The first input
// byte chooses the model's complexity (bit 0) and whether the real predictor, whose match
// model the filter shares, runs instead of the small test one (bit 1). The rest is the
// data, best seeded with GIF files (fuzz/seeds/gif).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/ParseTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t choice = Data[0];
  const std::vector<uint8_t> input(Data + 1, Data + Size);
  tavo::TCompressionFlags flags;
  flags.SetMatchComplex(1);
  flags.SetGIFMem(1);
  flags.SetGIFComplex(choice & 1);
  const tavo::test::TFilterRun run =
      tavo::test::RunThroughFilter(input, flags, tavo::TFilterPartsFactory{},
                                   (choice & 2) ? tavo::test::PredictorForFilterTests() : tavo::TPredictorFactory{});
  const std::string difference = tavo::test::InStepDifference(run, input);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
