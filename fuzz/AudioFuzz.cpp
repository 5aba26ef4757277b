// SPDX-License-Identifier: MIT
// Compresses arbitrary bytes with the audio and module parsers on and restores them: the
// round trip must give the same bytes back, and both directions must hand their parsers
// the same bytes, make the same reports and code the same blocks. The audio model codes
// the blocks where the build has one; otherwise a small test model takes its place, so
// that the parsers, the filter and the delta transform are exercised either way.
// The first input byte chooses the audio memory (bit 0) and complexity (bit 1) fields;
// the rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "filter/FilterParts.h"
#include "support/ParseTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t choice = Data[0];
  tavo::TCompressionFlags flags = tavo::test::FilterTestFlags();
  flags.SetImageMem(0);
  flags.SetAudioMem(1 + (choice & 1));
  flags.SetAudioComplex((choice >> 1) & 1);
  const tavo::TFilterPartsFactory parts = [](const tavo::TCompressionFlags& f, tavo::TIOMode m,
                                             tavo::TFilterPartsScope s) {
    tavo::TFilterParts p = tavo::BuildFilterParts(f, m, s);
    if (s == tavo::TFilterPartsScope::All && !p.Model(tavo::TBlockModel::Audio))
      p.Slot(tavo::TBlockModel::Audio).Model =
          std::make_unique<tavo::test::TFakeModel>(std::make_shared<tavo::test::TFakeModelStats>());
    return p;
  };
  const std::vector<uint8_t> input(Data + 1, Data + Size);
  const tavo::test::TFilterRun run = tavo::test::RunThroughFilter(input, flags, parts);
  const std::string difference = tavo::test::InStepDifference(run, input);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
