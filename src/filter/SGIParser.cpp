// SPDX-License-Identifier: MIT
// The SGI parser: magic, storage, sample size, dimension and width form the signature;
// the other fields of the 512-byte header are checked at fixed distances from it.
#include "filter/SGIParser.h"

#include "filter/ParserWindow.h"

namespace tavo {

namespace {

bool GiveUp(TSGIImage& r) {
  r.Header = 0;
  return false;
}

}  // namespace

bool TSGIParser::Parse(uint8_t, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                       uint32_t& Offset) {
  TSGIImage& r = Data.SGI;
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  if (r.Header == 0) {
    // Magic 474, verbatim storage, one byte per sample, dimension 1 to 3; then the width.
    if (hi == 0x01DA0001 && lo >= 0x10000 && lo < 0x40000) {
      r.Width = lo & 0xFFFF;
      if (r.Width != 0) r.Header = Data.lastPos;
    }
    return false;
  }
  Pos = Data.lastPos - r.Header;
  switch (Pos) {
    case 4: {  // height and channel count: the planes stack into one image
      const uint32_t z = lo & 0xFFFF;
      r.Height = (lo >> 16) * z;
      if (r.Height == 0 || (z != 1 && z != 3 && z != 4)) return GiveUp(r);
      return false;
    }
    case 12:  // minimum and maximum sample values
      if (hi >= 256 || lo >= 256 || hi > lo) return GiveUp(r);
      return false;
    case 16:
      if (lo != 0) return GiveUp(r);
      return false;
    case 100: {  // colour map: only plain images
      if (lo != 0) return GiveUp(r);
      const uint64_t w = r.Width;
      TBlockReport b{TFileType::SGI, TFilterStatus::Img8b, int64_t{r.Header} + 505, w, r.Height, w, w * r.Height};
      if (!ReportBlock(b, false, Data, FileType, Status, Offset)) return GiveUp(r);
      return true;
    }
    default:
      if (Pos > 100) return GiveUp(r);
      return false;
  }
}

}  // namespace tavo
