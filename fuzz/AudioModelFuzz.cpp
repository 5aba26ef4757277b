// SPDX-License-Identifier: MIT
// Round trips of arbitrary bytes with the audio model coding the blocks a test parser
// reports: any format code (the whole Info word, also values above 7), delta-coded or
// not, at any place and of any size the filter accepts. Both directions must parse,
// report and code alike and restore the input.
// Input: byte 0 chooses the complexity (bits 0-1) and whether a delta transform is
// present (bit 2); byte 1 gives the number of reports (at most 8), each 8 bytes:
// the report position (LE16), the distance from there to the block (1 byte, plus 1),
// the block size (LE24), Info (1 byte) and Info2 (1 byte: nonzero = delta-coded, with
// chunk size 1 if bit 0 is set, else 2). The rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "filter/FilterTransforms.h"
#include "filtermodels/AudioModel.h"
#include "support/ParseTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace tavo;
  if (Size < 2) return 0;
  const uint32_t complexity = Data[0] & 3;
  const bool delta = (Data[0] & 4) != 0;
  const size_t count = Data[1] % 9;
  size_t at = 2;
  std::vector<test::TFakeReport> reports;
  for (size_t i = 0; i < count && at + 8 <= Size; ++i, at += 8) {
    const uint8_t* d = Data + at;
    test::TFakeReport r;
    r.At = d[0] | d[1] << 8;
    r.Offset = r.At + 1 + d[2];
    r.Size = d[3] | d[4] << 8 | d[5] << 16;
    r.Status = TFilterStatus::Audio;
    r.Info = d[6];
    r.Info2 = d[7];
    r.ChunkSize = (d[7] & 1) ? 1 : 2;
    r.FileType = d[7] ? TFileType::XM : TFileType::WAV;
    reports.push_back(r);
  }
  const std::vector<uint8_t> input(Data + at, Data + Size);

  const TFilterPartsFactory factory = [reports, complexity, delta](const TCompressionFlags&, TIOMode Mode,
                                                                   TFilterPartsScope Scope) {
    TFilterParts p;
    p.Parsers.push_back(std::make_unique<test::TFakeParser>(reports));
    if (Scope == TFilterPartsScope::Parsers) return p;
    p.Slot(TBlockModel::Audio).Model = std::make_unique<TAudioModel>(16, complexity);
    if (delta) p.DeltaTransform = MakeBlockTransform<TFilterDeltaTransform>(Mode);
    return p;
  };
  TCompressionFlags flags = test::FilterTestFlags();
  flags.SetImageMem(0);
  flags.SetAudioMem(1);
  const test::TFilterRun run = test::RunThroughFilter(input, flags, factory);
  const std::string difference = test::InStepDifference(run, input);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
