// SPDX-License-Identifier: MIT
// Compresses arbitrary bytes with the JPEG parser and model on and restores them: the
// round trip must give the same bytes back, and both directions must parse the same
// bytes, make the same reports and code the same blocks, whatever the headers, tables
// and scan bits say. The model runs with small tables so that each input stays cheap.
// The first input byte chooses the model's complexity (bit 0) and tiny tables (bit 1: 1
// KiB and 256 bytes, so that blocks ending mid-group often leave slot pointers in the
// last slot, where the next block's first bits would step past the table's end); the rest
// is the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "filter/JPEGParser.h"
#include "filtermodels/JPEGModel.h"
#include "support/ParseTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint32_t complexity = Data[0] & 1, size = (Data[0] & 2) ? 10 : 18;
  const std::vector<uint8_t> input(Data + 1, Data + Size);
  tavo::TCompressionFlags flags = tavo::test::FilterTestFlags();
  flags.SetImageMem(0);
  flags.SetJPEGMem(1);
  flags.SetJPEGComplex(complexity);
  const tavo::TFilterPartsFactory parts = [size](const tavo::TCompressionFlags& f, tavo::TIOMode,
                                                 tavo::TFilterPartsScope Scope) {
    tavo::TFilterParts p;
    p.Parsers.push_back(std::make_unique<tavo::TJPEGParser>());
    if (Scope == tavo::TFilterPartsScope::All)
      p.Slot(tavo::TBlockModel::JPEG).Model = std::make_unique<tavo::TJPEGModel>(size, f.JPEGComplex());
    return p;
  };
  const tavo::test::TFilterRun run = tavo::test::RunThroughFilter(input, flags, parts);
  const std::string difference = tavo::test::InStepDifference(run, input);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
