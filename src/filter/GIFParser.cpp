// SPDX-License-Identifier: MIT
// The GIF parser: a small state machine over the blocks of a GIF file. It reads only what
// the GIF model needs (screen and image geometry, interlacing, background, a grey palette,
// the frame number) and gives up on anything that does not look like a GIF.
#include "filter/GIFParser.h"

#include "filter/ParserWindow.h"

namespace tavo {

namespace {

constexpr uint32_t kSignature = 0x47494638;  // "GIF8"

// Bytes of a colour table whose size field (low three bits of a packed byte) is Bits.
uint32_t TableBytes(uint32_t Bits) { return 3u << ((Bits & 7) + 1); }

uint32_t LE16(const TParseData& Data, unsigned Newer) {
  return WindowByte(Data, Newer + 1) | (WindowByte(Data, Newer) << 8);
}

}  // namespace

bool TGIFParser::GiveUp(TGIFImage& r) {
  BackupData = TGIFImage{};
  r.Header = 0;
  return false;
}

void TGIFParser::EndExtension(const TGIFImage& r, uint32_t p) {
  // The next byte then lies at distance Length + 8 from the header, where an introducer
  // must follow.
  Length = p - r.Header - 7;
  State = kBetween;
}

bool TGIFParser::Parse(uint8_t B, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                       uint32_t& Offset) {
  TGIFImage& r = Data.GIF;
  const uint32_t p = Data.lastPos;
  if (r.Header == 0 && BackupData.Header != 0 && (B == kImage || B == kExtension)) {
    // The next frame of the file whose image was coded last.
    r = BackupData;
    r.Frame += 1;
    State = B;
    Start = p;
    Length = 0;
    return false;
  }
  if (r.Header == 0) {
    // Any other byte leaves a saved record as it is, unless a new file starts here: its
    // header discards the saved record, so that the new file's images are read on their
    // own screen as frames 0, 1, ... rather than as further frames of the old file.
    const uint32_t b3 = WindowByte(Data, 3);
    if (WindowHi(Data) == kSignature && WindowByte(Data, 2) == 'a' && (b3 == '7' || b3 == '9')) {
      r = TGIFImage{};
      r.Width = LE16(Data, 0);
      r.Version = 0x50 + (b3 & 15);
      r.Frame = 0;
      BackupData = TGIFImage{};
      Length = 0;
      Tag = 0;
      State = kBetween;
      fTableSeen = false;
      if (r.Width != 0) r.Header = p - 2;
    }
    return false;
  }

  switch (State) {
    case kBetween: {
      Pos = p - r.Header;
      if (Pos == 6) {  // the background colour byte, file byte 11
        r.Height = LE16(Data, 2);
        if (r.Height == 0) {
          r.Header = 0;
          return false;
        }
        const uint32_t flags = WindowByte(Data, 1);
        if (flags & 0x80) {
          Length = TableBytes(flags);
          Tag = 256;
        }
        r.Background = B + ((flags & 0x80) ? 256u : 0u);
        return false;
      }
      if (Length != 0 && Pos >= 8 && Pos < Length + 8) {  // the global colour table
        if ((Pos - 8) % 3 == 0)
          Tag = (Tag & 256) + B;
        else
          Tag = B == (Tag & 255) ? Tag & 511 : 0;
        return false;
      }
      if (Pos == Length + 8) {
        if (!fTableSeen && r.Background >= 256) r.GrayScale = Tag >> 8;
        fTableSeen = true;
        Tag = 0;
        if (B != kImage && B != kExtension) return GiveUp(r);
        State = B;
        Start = p;
        Length = 0;
      }
      return false;
    }
    case kExtension:
      Pos = p - Start;
      if (Pos == 1) {
        Ext = B;
        if (B == 0x01 || B == 0xFE || B == 0xFF) State = kSubBlocks;
        return false;
      }
      if (Ext != 0xF9) return GiveUp(r);
      if (Pos == 7) {  // graphic control extension: size 4, packed, delay, index, 0
        if (WindowByte(Data, 5) != 4 || B != 0) return GiveUp(r);
        r.Transparency = WindowByte(Data, 1) + ((WindowByte(Data, 4) & 1) ? 256u : 0u);
        EndExtension(r, p);
      }
      return false;
    case kImage: {
      Pos = p - Start;
      if (Pos == 8) {
        r.BlockX = LE16(Data, 6);
        r.BlockY = LE16(Data, 4);
        r.BlockWidth = LE16(Data, 2);
        r.BlockHeight = LE16(Data, 0);
        // An image of no rows: the GIF model, finishing a row, would look for the next one
        // for ever. (No columns is harmless: the first row just never ends.)
        if (r.BlockHeight == 0) return GiveUp(r);
        if (r.BlockX + r.BlockWidth > r.Width || r.BlockY + r.BlockHeight > r.Height) return GiveUp(r);
        return false;
      }
      if (Pos != 9) return false;
      r.Interlaced = (B >> 6) & 1;
      Length = (B & 0x80) ? TableBytes(B) : 0;
      // The data start behind the local colour table and the LZW code-size byte.
      const TStreamReport s{TFileType::GIF, TFilterStatus::GIF8x, int64_t{p} + Length + 2, 0, 0};
      if (!ReportStream(s, false, Data, FileType, Status, Offset)) return GiveUp(r);
      Data.LittleEndian = true;
      BackupData = r;
      return true;
    }
    case kSubBlocks:
      if (Length != 0) {
        Length -= 1;
      } else {
        Length = B;
        if (B == 0) EndExtension(r, p);
      }
      return false;
    default:
      return GiveUp(r);
  }
}

}  // namespace tavo
