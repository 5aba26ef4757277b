// SPDX-License-Identifier: MIT
// Compresses arbitrary bytes with the filter on and restores them: the round trip must
// give the same bytes back, and both directions must hand their parsers the same bytes,
// make the same reports and code the same blocks. A test parser finds the blocks the data
// describes ("TVBK" headers with any sizes and offsets, see tests/support/ParseTrace.h).
// The first input byte chooses the parts: with bit 4 set, the real parsers and image
// models (bit 0: the colour transform); else the test parts, with bits 1-3 choosing which
// block models are missing and bit 0 whether the block transforms run. The rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/ParseTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t choice = Data[0];
  tavo::test::TFakeParts parts;
  parts.Signatures = true;
  parts.Transforms = (choice & 1) != 0;
  if (choice & 2) parts.Absent.push_back(tavo::TBlockModel::Img24b);
  if (choice & 4) parts.Absent.push_back(tavo::TBlockModel::Img8bGrayScale);
  if (choice & 8) parts.Absent.push_back(tavo::TBlockModel::GIF);
  const std::vector<uint8_t> input(Data + 1, Data + Size);
  tavo::TCompressionFlags flags = tavo::test::FilterTestFlags();
  const bool real = (choice & 16) != 0;
  if (real) flags.SetRGBTransform(choice & 1);
  const tavo::test::TFilterRun run =
      tavo::test::RunThroughFilter(input, flags, real ? tavo::TFilterPartsFactory{} : parts.Factory());
  const std::string difference = tavo::test::InStepDifference(run, input);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
