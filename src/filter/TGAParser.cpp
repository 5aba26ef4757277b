// SPDX-License-Identifier: MIT
// The TGA parser: the first eight header bytes are matched as one signature, the
// dimensions and the pixel depth are read at fixed distances after them.
#include "filter/TGAParser.h"

#include "filter/ParserWindow.h"

namespace tavo {

namespace {

bool GiveUp(TTGAImage& r) {
  r.Header = 0;
  return false;
}

// A match of header bytes 0-7 (b0 is byte 7, the palette entry size).
void Start(TTGAImage& r, const TParseData& Data, uint32_t BPP, uint32_t ImgType) {
  r = {};
  r.Header = Data.lastPos;
  r.BPP = BPP;
  r.IdLength = WindowByte(Data, 7);
  r.ImgType = ImgType;
}

}  // namespace

bool TTGAParser::Parse(uint8_t, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                       uint32_t& Offset) {
  TTGAImage& r = Data.TGA;
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  if (r.Header == 0) {
    if ((hi & 0xFFFFFF) == 0x010100 && (lo & 0xFFFFFFC7) == 0x00000100) {
      // A palette of 256 entries of 16, 24 or 32 bits, starting at entry 0.
      const uint32_t bits = lo & 0xFF;
      if (bits == 16 || bits == 24 || bits == 32) {
        Start(r, Data, 8, 1);
        r.MapSize = bits / 8;
      }
    } else if ((hi & 0xFFFFFF) == 0x000200 && lo == 0) {
      Start(r, Data, 24, 2);
    } else if ((hi & 0xFFFFFF) == 0x000300 && lo == 0) {
      Start(r, Data, 8, 3);
    }
    return false;
  }
  Pos = Data.lastPos - r.Header;
  switch (Pos) {
    case 8:  // origin (must be 0), width and height
      if (hi != 0) return GiveUp(r);
      r.Width = WindowByte(Data, 3) | WindowByte(Data, 2) << 8;
      r.Height = WindowByte(Data, 1) | WindowByte(Data, 0) << 8;
      if (r.Width == 0 || r.Height == 0) return GiveUp(r);
      return false;
    case 10: {  // pixel depth and descriptor
      if ((lo & 0xFFF7) == 0x2000) r.BPP = 32;
      // The depth must be the expected one, with the origin at the bottom (bits 6-7 clear).
      if ((lo & 0xFFC0) != r.BPP << 8) return GiveUp(r);
      const uint64_t palette = r.ImgType == 1 ? uint64_t{r.MapSize} * 256 : 0;
      const int64_t id = int64_t{r.Header} + 11 + r.IdLength;
      TBlockReport b{
          TFileType::TGA, TFilterStatus::Img8b, id + static_cast<int64_t>(palette), r.Width, r.Height, r.Width, 0};
      uint32_t chunk = 0;
      if (r.BPP == 24) {
        b.Status = TFilterStatus::Img24b;
        b.Info = 3 * uint64_t{r.Width};
        chunk = 3;
      } else if (r.BPP == 32) {
        b.Status = TFilterStatus::Img32b;
        b.Info = 4 * uint64_t{r.Width};
        chunk = 4;
      }
      b.Size = b.Info * r.Height;
      if (!ReportBlock(b, false, Data, FileType, Status, Offset)) return GiveUp(r);
      Data.PixelFormat = r.ImgType == 3 ? pfGrayScale : pfRGB;
      // Only palettes of 3 or 4-byte entries are inspected by the filter.
      Data.Info2 = r.ImgType == 1 && r.MapSize > 2 ? static_cast<uint32_t>(id) : 0;
      if (chunk != 0) Data.ChunkSize = chunk;
      return true;
    }
    default:
      if (Pos > 10) return GiveUp(r);
      return false;
  }
}

}  // namespace tavo
