// SPDX-License-Identifier: MIT
// The PSD parser: the file header is read at fixed distances from the signature, then each
// section's 32-bit length is read and the section skipped, until the compression word in
// front of the image data.
#include "filter/PSDParser.h"

#include "filter/ParserWindow.h"

namespace tavo {

namespace {

constexpr uint32_t kMaxSide = 30000;

// Giving up once the sections are being followed also ends the restoring.
bool Abandon(TPSDImage& r, uint32_t& Tag) {
  r.Header = 0;
  Tag = 0;
  return false;
}

constexpr bool IsColourMode(uint32_t m) { return m <= 9 && ((1u << m) & 0x39E) != 0; }  // 1-4, 7-9

}  // namespace

bool TPSDParser::Parse(uint8_t, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                       uint32_t& Offset) {
  TPSDImage& r = Data.PSD;
  if (Tag != 0 && r.Header == 0) r = BackupData;
  const uint32_t lo = WindowLo(Data);
  if (r.Header == 0) {
    if (WindowHi(Data) == 0x38425053 && lo == 0x00010000) {  // "8BPS", version 1
      r.Header = Data.lastPos;
      State = PSD_ReadHeader;
    }
    return false;
  }
  switch (State) {
    case PSD_ReadHeader:
      return ReadHeader(Data);
    case PSD_ReadColors:
    case PSD_ReadResources:
    case PSD_ReadLayers:
      Length = Data.lastPos - Pos;
      if (Length == 4) {
        // The section's length; Pos becomes the position of its last byte.
        Length = lo;
        const auto next = static_cast<TPSDState>(State + 1);
        if (Length == 0) {
          State = next;
        } else {
          Next = next;
          State = PSD_SkipLength;
        }
        // Wraps like every position; a section end past 2^32 is then behind, and the
        // skip below gives up on it.
        Pos = Data.lastPos + Length;
      }
      return false;
    case PSD_SkipLength:
      // Within four bytes of the section end, so that a block ending there is allowed for.
      if (Data.lastPos >= Pos && uint64_t{Data.lastPos} < uint64_t{Pos} + 4) {
        State = Next;
      } else if (Data.lastPos >= Pos) {
        return Abandon(r, Tag);  // the end was passed inside another block
      }
      return false;
    case PSD_ReadImage:
      Length = Data.lastPos - Pos;
      if (Length == 2) {
        if ((lo & 0xFFFF) != 0) return Abandon(r, Tag);  // compressed image data
        return Report(Data, FileType, Status, Offset);
      }
      return false;
    default:
      return Abandon(r, Tag);
  }
}

bool TPSDParser::ReadHeader(TParseData& Data) {
  TPSDImage& r = Data.PSD;
  const uint32_t lo = WindowLo(Data);
  Pos = Data.lastPos - static_cast<uint32_t>(r.Header);
  switch (Pos) {
    case 4:  // reserved
      if (lo != 0) r.Header = 0;
      break;
    case 6:
      r.Channels = static_cast<uint16_t>(lo);
      if (r.Channels < 1 || r.Channels > 4) r.Header = 0;
      break;
    case 14:
      r.Height = WindowHi(Data);
      r.Width = lo;
      // A zero side would make an empty block: given up like an oversized one.
      if (r.Height < 1 || r.Height > kMaxSide || r.Width < 1 || r.Width > kMaxSide) r.Header = 0;
      break;
    case 18:
      r.Depth = static_cast<uint16_t>(lo >> 16);
      r.Mode = static_cast<uint16_t>(lo);
      // Bitmap (mode 0) needs depth 1, so it never passes.
      if ((r.Depth == 8 || r.Depth == 16) && IsColourMode(r.Mode)) {
        State = PSD_ReadColors;
        Tag = static_cast<uint32_t>(r.Header);
        BackupData = r;
        Pos = Data.lastPos;
      } else {
        r.Header = 0;
      }
      break;
    default:
      if (Pos > 18) return Abandon(r, Tag);
      break;
  }
  return false;
}

bool TPSDParser::Report(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  TPSDImage& r = Data.PSD;
  Tag = 0;  // after the image block the parser searches again
  const uint64_t w = r.Width, h = uint64_t{r.Height} * r.Channels;
  TBlockReport b{TFileType::PSD, TFilterStatus::Img8b, int64_t{Data.lastPos} + 1, w, h, w, w * h};
  if (r.Depth == 16) {
    // 16-bit big-endian samples, one channel, one-pixel pattern of colour index 0.
    b.Status = TFilterStatus::ImgRAW;
    b.Info = 0xFF;
    b.Size = w * h * 2;
  }
  if (!ReportBlock(b, false, Data, FileType, Status, Offset)) return Abandon(r, Tag);
  if (r.Depth == 8 && r.Mode != 2) Data.PixelFormat = pfGrayScale;  // indexed keeps its palette colours
  return true;
}

}  // namespace tavo
