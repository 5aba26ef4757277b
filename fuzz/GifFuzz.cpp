// SPDX-License-Identifier: MIT
// Compresses arbitrary bytes with the GIF parser and the GIF model on and restores them:
// the round trip must give the same bytes back, and both directions must hand their
// parsers the same bytes, make the same reports and code the same blocks. The first input
// byte chooses the model's complexity (bit 0) and whether the real predictor, whose match
// model the filter shares, runs instead of the small test one (bit 1), and whether the
// model gets a tiny table (bit 2: 1 KiB, so that images ending mid-group often leave slot
// pointers in the last slot, where the next image's first bits would step past the
// table's end). The rest is the data, best seeded with GIF files (fuzz/seeds/gif).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "filter/GIFParser.h"
#include "filtermodels/GIFModel.h"
#include "support/ParseTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t choice = Data[0];
  const std::vector<uint8_t> input(Data + 1, Data + Size);
  tavo::TCompressionFlags flags;
  flags.SetMatchComplex(1);
  flags.SetGIFMem(1);
  flags.SetGIFComplex(choice & 1);
  tavo::TFilterPartsFactory parts;
  if (choice & 4)
    parts = [](const tavo::TCompressionFlags& f, tavo::TIOMode, tavo::TFilterPartsScope Scope) {
      tavo::TFilterParts p;
      p.Parsers.push_back(std::make_unique<tavo::TGIFParser>());
      if (Scope == tavo::TFilterPartsScope::All)
        p.Slot(tavo::TBlockModel::GIF).Model = std::make_unique<tavo::TGIFModel>(10, f.GIFComplex());
      return p;
    };
  const tavo::test::TFilterRun run = tavo::test::RunThroughFilter(
      input, flags, parts, (choice & 2) ? tavo::test::PredictorForFilterTests() : tavo::TPredictorFactory{});
  const std::string difference = tavo::test::InStepDifference(run, input);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
