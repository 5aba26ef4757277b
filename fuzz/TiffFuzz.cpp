// SPDX-License-Identifier: MIT
// Compresses arbitrary bytes with the TIFF and camera raw parsers on and restores them: the
// round trip must give the same bytes back, and both directions must hand their parsers
// the same bytes, make the same reports and code the same blocks. The first input byte
// chooses the record: bit 0 the colour transform, bit 1 the image models off (the TIFF
// parser then comes with the raw family alone). The parsers and the block transforms are
// the real ones; every block model is a cheap test model, since the parsers' decisions do
// not depend on it and the real models' tables would make each run slow. The rest is the
// data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "filter/FilterTransforms.h"
#include "support/TiffFixtures.h"

namespace {

tavo::TFilterPartsFactory CheapParts() {
  return [](const tavo::TCompressionFlags& Flags, tavo::TIOMode Mode, tavo::TFilterPartsScope Scope) {
    tavo::TFilterParts parts = tavo::BuildFilterParts(Flags, Mode, tavo::TFilterPartsScope::Parsers);
    if (Scope == tavo::TFilterPartsScope::Parsers) return parts;
    for (auto& slot : parts.Models) {
      slot.Model = std::make_unique<tavo::test::TFakeModel>(std::make_shared<tavo::test::TFakeModelStats>());
      slot.Prepare = nullptr;  // the real models' set-up
    }
    parts.EndianTransform = tavo::MakeBlockTransform<tavo::TEndianTransform>(Mode);
    parts.RW2Transform = tavo::MakeBlockTransform<tavo::TRW2Transform>(Mode);
    if (Flags.RGBTransform() != 0) parts.ColorTransform = tavo::MakeBlockTransform<tavo::TColorTransform>(Mode);
    return parts;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t choice = Data[0];
  const std::vector<uint8_t> input(Data + 1, Data + Size);
  tavo::TCompressionFlags flags = tavo::test::FilterTestFlags();
  flags.SetRAWMem(1);
  flags.SetRGBTransform(choice & 1);
  if (choice & 2) flags.SetImageMem(0);
  const tavo::test::TFilterRun run = tavo::test::RunThroughFilter(input, flags, CheapParts());
  const std::string difference = tavo::test::InStepDifference(run, input);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
