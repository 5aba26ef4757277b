// SPDX-License-Identifier: MIT
// The raw image model under hostile layouts. The first input byte chooses the mode:
// - bit 2 clear: the bytes go through the real jobs with the filter on; the test signature
//   parser (tests/support/ParseTrace.h) reports the blocks that "TVBK" headers describe,
//   raw blocks with any descriptor, sample range and row pitch. Bit 0 leaves out the
//   byte-order transform, bit 1 adds test models for the other block kinds. The round trip
//   must restore the bytes with both directions in step.
// - bit 2 set: the model alone, over one block: bytes 1-4 the descriptor, 5-8 the sample
//   range, 9 the width, 10 the height, 11-12 the row pitch, then the block's bytes. A
//   descriptor the filter would refuse is skipped. Encoding and decoding with two models
//   must agree, and the model must keep the mixer's budget.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/RawDescriptor.h"
#include "filter/FilterTransforms.h"
#include "filtermodels/RawImageModel.h"
#include "support/BlockModelDriver.h"
#include "support/ParseTrace.h"

namespace {

constexpr uint32_t kSize = 16;

void Fail(const std::string& What) {
  std::fprintf(stderr, "%s\n", What.c_str());
  std::abort();
}

uint32_t Le(const uint8_t* p, int Bytes) {
  uint32_t v = 0;
  for (int k = Bytes - 1; k >= 0; --k) v = v * 256 + p[k];
  return v;
}

void ModelAlone(const uint8_t* Data, size_t Size) {
  if (Size < 13) return;
  tavo::TParseData d;
  d.Info = Le(Data + 1, 4);
  d.Info2 = Le(Data + 5, 4);
  d.Width = Data[9];
  d.Height = Data[10];
  d.Stride = Le(Data + 11, 2);
  d.LittleEndian = (d.Info & tavo::raw::kLittleEndian) != 0;
  if (!tavo::raw::DescriptorSound(d.Info, d.Width) || d.Height == 0) return;
  const std::vector<uint8_t> block(Data + 13, Data + Size);
  d.Size = static_cast<uint32_t>(block.size());
  const tavo::test::TBlockRoundTrip r =
      tavo::test::RoundTripBlock([] { return std::make_unique<tavo::TRawImageModel>(kSize, 0); }, d, block);
  if (!r.Broken.empty()) Fail("budget: " + r.Broken);
  if (r.Restored != block) Fail("the model's round trip changed the block");
}

void ThroughFilter(uint8_t Choice, const uint8_t* Data, size_t Size) {
  const bool endian = (Choice & 1) == 0, others = (Choice & 2) != 0;
  const tavo::TFilterPartsFactory parts = [=](const tavo::TCompressionFlags&, tavo::TIOMode Mode,
                                              tavo::TFilterPartsScope Scope) {
    tavo::TFilterParts p;
    p.Parsers.push_back(std::make_unique<tavo::test::TSignatureParser>());
    if (Scope == tavo::TFilterPartsScope::Parsers) return p;
    for (size_t i = 0; others && i < tavo::kBlockModelCount; ++i)
      p.Models[i].Model = std::make_unique<tavo::test::TFakeModel>(std::make_shared<tavo::test::TFakeModelStats>());
    p.Slot(tavo::TBlockModel::RAW).Model = std::make_unique<tavo::TRawImageModel>(kSize, 0);
    if (endian) p.EndianTransform = tavo::MakeBlockTransform<tavo::TEndianTransform>(Mode);
    return p;
  };
  const std::vector<uint8_t> input(Data, Data + Size);
  tavo::TCompressionFlags flags = tavo::test::FilterTestFlags();
  flags.SetRAWMem(1);
  const tavo::test::TFilterRun run = tavo::test::RunThroughFilter(input, flags, parts);
  const std::string difference = tavo::test::InStepDifference(run, input);
  if (!difference.empty()) Fail(difference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  if (Data[0] & 4)
    ModelAlone(Data, Size);
  else
    ThroughFilter(Data[0], Data + 1, Size - 1);
  return 0;
}
