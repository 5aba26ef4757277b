// SPDX-License-Identifier: MIT
// Round trips of arbitrary bytes through the filter with the Sony and Panasonic raw
// models and the Panasonic transform: the data must come back unchanged, both directions
// in step. The test parser of tests/support/ParseTrace.h finds the blocks the data
// describes ("TVBK" headers, any sizes, offsets and layout values); for the two raw kinds
// the four bytes before the header become the colour pattern of the block's record, and
// its layout value the Panasonic chunk layout. Other kinds get a simple test model.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "filter/FilterTransforms.h"
#include "filtermodels/ARWModel.h"
#include "filtermodels/RW2Model.h"
#include "support/ParseTrace.h"

namespace {

class TRawRecordParser final : public tavo::TParser {
 public:
  bool Parse(uint8_t B, tavo::TIOMode Mode, tavo::TRecordModel* Record, tavo::TParseData& Data,
             tavo::TFileType& FileType, tavo::TFilterStatus& Status, uint32_t& Offset) override {
    if (Data.buf[0] == 0x5456424Bu) fPattern = Data.buf[1];  // "TVBK"
    if (!fInner.Parse(B, Mode, Record, Data, FileType, Status, Offset)) return false;
    if (Status == tavo::TFilterStatus::SONYcRAW)
      Data.ARW = tavo::TSonyARWImage{Offset, Data.Width, Data.Height, fPattern};
    else if (Status == tavo::TFilterStatus::ImgRW2)
      Data.RW2 = tavo::TRW2Image{Offset, Data.Width, Data.Height, fPattern, Data.Info2};
    return true;
  }

 private:
  tavo::test::TSignatureParser fInner;
  uint32_t fPattern = 0;
};

tavo::TFilterParts Parts(const tavo::TCompressionFlags&, tavo::TIOMode Mode, tavo::TFilterPartsScope Scope) {
  tavo::TFilterParts parts;
  parts.Parsers.push_back(std::make_unique<TRawRecordParser>());
  if (Scope == tavo::TFilterPartsScope::Parsers) return parts;
  for (size_t i = 0; i < tavo::kBlockModelCount; ++i)
    parts.Models[i].Model = std::make_unique<tavo::test::TFakeModel>(std::make_shared<tavo::test::TFakeModelStats>());
  parts.Slot(tavo::TBlockModel::ARW).Model = std::make_unique<tavo::TARWModel>(16, 0);
  parts.Slot(tavo::TBlockModel::RW2).Model = std::make_unique<tavo::TRW2Model>(16, 0);
  parts.RW2Transform = tavo::MakeBlockTransform<tavo::TRW2Transform>(Mode);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::vector<uint8_t> input(Data, Data + Size);
  const tavo::test::TFilterRun run = tavo::test::RunThroughFilter(input, tavo::test::FilterTestFlags(), Parts);
  const std::string difference = tavo::test::InStepDifference(run, input);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
