// SPDX-License-Identifier: MIT
// The bitmap parser: reads the file header and the info header field by field as the bytes
// arrive, at fixed distances from the "M" of "BM" (a header-less bitmap is placed as if it
// had the 14-byte file header), and reports the pixel data once the colour count is known.
#include "filter/BMPParser.h"

#include "filter/ParserWindow.h"

namespace tavo {

namespace {

bool GiveUp(TBMPImage& r) {
  r.Header = 0;
  r.NoHeader = false;
  return false;
}

constexpr bool IsInfoHeaderSize(uint32_t v) { return v == 12 || v == 40 || v == 108 || v == 124; }

// Widths of the square icon images stored with their mask below them (height doubled).
constexpr bool IsIconWidth(int64_t w) {
  switch (w) {
    case 8:
    case 10:
    case 14:
    case 16:
    case 20:
    case 22:
    case 24:
    case 32:
    case 40:
    case 48:
    case 60:
    case 64:
    case 72:
    case 80:
    case 96:
    case 128:
    case 256:
      return true;
    default:
      return false;
  }
}

// Row length of a 1-bit image: rows padded to four bytes.
constexpr uint64_t MaskRow(uint64_t Width) { return ((Width - 1) >> 5) * 4 + 4; }

}  // namespace

bool TBMPParser::Parse(uint8_t B, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                       uint32_t& Offset) {
  if (Tag != 0) {
    // The first byte handed over after the colour image: its 1-bit mask follows.
    const uint32_t side = Tag;
    Tag = 0;
    if (Offset == fMaskPos) {
      TBlockReport r{TFileType::BMP, TFilterStatus::Img1b, Offset, side, side, MaskRow(side), MaskRow(side) * side};
      if (ReportBlock(r, true, Data, FileType, Status, Offset)) {
        Data.PixelFormat = pfBGR;
        return true;
      }
    }
  }
  TBMPImage& r = Data.BMP;
  const uint32_t lo = WindowLo(Data);
  if (r.Header == 0 && !r.NoHeader) {
    if ((lo & 0xFFFF) == 0x424D) {
      r = {};
      r.Header = Data.lastPos;
    } else if (lo == 0x28000000) {
      // An info header of 40 bytes without a file header; the relative positions below
      // then match those of a "BM" file (the subtraction may wrap near the stream start).
      r.Header = Data.lastPos - 16;
      r.HdrType = 40;
      r.NoHeader = true;
    }
    return false;
  }
  Pos = Data.lastPos - r.Header;
  if (Pos <= 16) {
    switch (Pos) {
      case 4:  // file size
        if (WindowLE32(Data) > 0x0FFFFFFF) return GiveUp(r);
        break;
      case 12:  // pixel-data offset
        r.Offset = WindowLE32(Data);
        break;
      case 16:  // info header size
        if ((lo & 0xFFFFFF) != 0 || !IsInfoHeaderSize(lo >> 24)) return GiveUp(r);
        r.HdrType = static_cast<uint8_t>(lo >> 24);
        break;
      default:
        break;
    }
    return false;
  }
  if (r.HdrType == 12) return ParseCoreHeader(B, Data, FileType, Status, Offset);
  return ParseInfoHeader(B, Data, FileType, Status, Offset);
}

bool TBMPParser::ParseCoreHeader(uint8_t B, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                                 uint32_t& Offset) {
  TBMPImage& r = Data.BMP;
  switch (Pos) {
    case 20: {  // 16-bit signed width and height
      const int32_t w = static_cast<int16_t>(WindowByte(Data, 3) | WindowByte(Data, 2) << 8);
      const int32_t h = static_cast<int16_t>(WindowByte(Data, 1) | WindowByte(Data, 0) << 8);
      // A zero width would give an empty or meaningless row length: given up like a
      // negative one.
      if (w <= 0 || h == 0) return GiveUp(r);
      r.Width = w;
      r.Height = h < 0 ? -h : h;
      return false;
    }
    case 23:  // low byte of the bit count
      r.BPP = B;
      if (B == 1 || B == 4 || B == 8 || B == 24) return Report(Data, FileType, Status, Offset);
      return GiveUp(r);
    default:
      // Nothing to read between the fields; past the last one the header is stale.
      if (Pos > 23) return GiveUp(r);
      return false;
  }
}

bool TBMPParser::ParseInfoHeader(uint8_t B, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                                 uint32_t& Offset) {
  TBMPImage& r = Data.BMP;
  const uint32_t lo = WindowLE32(Data);
  const int64_t limit = r.NoHeader ? 4096 : 65536;
  switch (Pos) {
    case 20: {
      const int64_t w = static_cast<int32_t>(lo);
      if (w < 1 || w > limit) return GiveUp(r);
      r.Width = static_cast<int32_t>(w);
      return false;
    }
    case 24: {
      // Negative heights mark top-down bitmaps; 64 bits keep the absolute value exact.
      int64_t h = static_cast<int32_t>(lo);
      if (h < 0) h = -h;
      if (h < 1 || h > limit) return GiveUp(r);
      r.Height = static_cast<int32_t>(h);
      return false;
    }
    case 27:
      r.BPP = B;
      if (B != 1 && B != 4 && B != 8 && B != 24 && B != 32) return GiveUp(r);
      if (r.NoHeader) {
        if (int64_t{r.Width} * r.Height < 64 || r.Width < 4 || r.Height < 4) return GiveUp(r);
        if (B >= 24) r.Offset = r.HdrType + 14u;  // the pixels follow the info header
      }
      return false;
    case 28:
      if (B != 0) return GiveUp(r);
      return false;
    case 32:  // compression: only uncompressed bitmaps
      if (lo != 0) return GiveUp(r);
      return false;
    case 36:
      r.Size = lo;
      return false;
    case 48: {  // colours used
      const uint32_t n = lo;
      if (n != 0 && (r.BPP > 8 || n > (1u << r.BPP))) return GiveUp(r);
      const int64_t w = r.Width, h = r.Height, bpp = r.BPP, size = r.Size;
      if (r.NoHeader && h == 2 * w && bpp > 1) {
        // An icon: the colour image with its 1-bit mask below it.
        if (size != 0 && size == w * h * (bpp + 1) / 16) {
          r.Height = r.Width;
          Tag = static_cast<uint32_t>(r.Width);
        } else if ((size == 0 || size == w * h * bpp / 8) && IsIconWidth(w)) {
          r.Height = r.Width;
          Tag = static_cast<uint32_t>(r.Width);
        }
      }
      // Header-less: the pixels follow the palette of n (or all 2^BPP) 4-byte entries.
      if (r.NoHeader && r.BPP <= 8) r.Offset = r.HdrType + 14u + (n != 0 ? 4 * n : 4u << r.BPP);
      return Report(Data, FileType, Status, Offset);
    }
    default:
      if (Pos > 48) return GiveUp(r);
      return false;
  }
}

bool TBMPParser::Report(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  TBMPImage& r = Data.BMP;
  // The file starts Pos + 1 bytes before the current byte; the pixel-data offset counts
  // from there. In 64 bits a huge offset cannot wrap to a position behind the parser.
  const int64_t file = int64_t{Data.lastPos} - Pos - 1;
  const uint64_t w = static_cast<uint32_t>(r.Width);
  TBlockReport b{TFileType::BMP, TFilterStatus::Parsing, file + r.Offset, w, static_cast<uint32_t>(r.Height), 0, 0};
  uint32_t chunk = 0;
  switch (r.BPP) {
    case 1:
      b.Status = TFilterStatus::Img1b;
      b.Info = MaskRow(w);
      break;
    case 4:
      b.Status = TFilterStatus::Img4b;
      b.Info = ((w * 4 + 31) >> 5) * 4;
      break;
    case 8:
      b.Status = TFilterStatus::Img8b;
      b.Info = (w + 3) & ~uint64_t{3};
      break;
    case 24:
      b.Status = TFilterStatus::Img24b;
      b.Info = (w * 3 + 3) & ~uint64_t{3};
      chunk = 3;
      break;
    default:  // 32: rows are not padded
      b.Status = TFilterStatus::Img32b;
      b.Info = w * 4;
      chunk = 4;
      break;
  }
  b.Size = b.Info * b.Height;
  if (!ReportBlock(b, false, Data, FileType, Status, Offset)) {
    Tag = 0;
    return GiveUp(r);
  }
  Data.PixelFormat = pfBGR;
  if (chunk != 0) Data.ChunkSize = chunk;
  // The palette: the first byte after the info header (0 when beyond 32-bit positions).
  const int64_t palette = file + 14 + r.HdrType;
  Data.Info2 = palette <= int64_t{0xFFFFFFFF} ? static_cast<uint32_t>(palette) : 0;
  if (Tag != 0) {
    const uint64_t end = static_cast<uint64_t>(b.Start) + b.Size;
    if (end > 0xFFFFFFFFu) Tag = 0;  // no stream reaches past the colour image
    fMaskPos = static_cast<uint32_t>(end);
  }
  return true;
}

}  // namespace tavo
