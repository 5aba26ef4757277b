// SPDX-License-Identifier: MIT
// The anymap parser. PBM, PGM and PPM headers are whitespace-separated decimal numbers
// with comment lines; a PAM header is a list of keyword lines ending in "ENDHDR". Both are
// read byte by byte, numbers collected in Buffer.
#include "filter/PNMParser.h"

#include <algorithm>
#include <cstring>

#include "filter/ParserWindow.h"

namespace tavo {

namespace {

constexpr uint8_t LF = 10, CR = 13;

constexpr bool IsWhite(uint32_t c) { return (c >= 9 && c <= 13) || c == 32; }
constexpr bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

bool Clear(TPNMImage& r) {
  r = {};
  return false;
}

// A PAM keyword line as it stands in the window before the byte after it: LF, then the
// letters, the last letter in b1. Letters compare without case (bit 5 cleared).
struct TKeyword {
  uint64_t Value, Mask;
};
constexpr TKeyword Keyword(const char* s) {
  uint64_t v = LF, m = 0xFF;
  for (; *s != 0; ++s) {
    v = v << 8 | static_cast<uint8_t>(*s);
    m = m << 8 | 0xDF;
  }
  return {v << 8, m << 8};
}
constexpr bool Matches(uint64_t w, TKeyword k) { return (w & k.Mask) == k.Value; }

constexpr TKeyword kWidth = Keyword("WIDTH"), kHeight = Keyword("HEIGHT"), kDepth = Keyword("DEPTH"),
                   kMaxVal = Keyword("MAXVAL"), kEndHdr = Keyword("ENDHDR");

// A header longer than this is not a header.
constexpr uint32_t kMaxHeader = 1024;

}  // namespace

bool TPNMParser::Parse(uint8_t B, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                       uint32_t& Offset) {
  TPNMImage& r = Data.PNM;
  if (r.Header == 0) {
    const uint32_t b1 = WindowByte(Data, 1);
    if (WindowByte(Data, 2) == 'P' && (b1 >> 4) == 3 && IsWhite(B)) {
      r.HdrNumber = b1 & 15;
      if ((r.HdrNumber >= 4 && r.HdrNumber <= 6) || (r.HdrNumber == 7 && B == LF)) {
        r.Header = Data.lastPos;
        std::memset(Buffer, 0, sizeof(Buffer));
        Pos = 0;
        Tag = 0;
      } else {
        r.HdrNumber = 0;
      }
    }
    return false;
  }
  if (r.HdrNumber == 7) return ParsePAM(B, Data, FileType, Status, Offset);
  return ParseAnymap(B, Data, FileType, Status, Offset);
}

bool TPNMParser::Append(uint8_t B, TPNMImage& r) {
  Buffer[Pos] = B;
  Pos = (Pos + 1) & 255;
  if (Pos == 0) return Clear(r);
  return true;
}

uint32_t TPNMParser::Number() const {
  uint32_t v = 0;
  for (uint32_t k = 0; k < Pos; ++k) {
    v = v * 10 + (Buffer[k] - '0');
    if (v > 65535) return 0;
  }
  return v;
}

bool TPNMParser::ParseAnymap(uint8_t B, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                             uint32_t& Offset) {
  TPNMImage& r = Data.PNM;
  if (WindowByte(Data, 1) == LF && B == '#') r.Comment = true;
  if (!r.Comment) {
    if (Pos > 0 && IsWhite(B)) {
      // The number ends: it fills the first field still missing.
      uint32_t* field = r.Width == 0 ? &r.Width : r.Height == 0 ? &r.Height : nullptr;
      if (field == nullptr && r.MaxColor == 0 && r.HdrNumber != 4) field = &r.MaxColor;
      if (field != nullptr) {
        const uint32_t v = Number();
        if (v == 0) return Clear(r);
        *field = v;
        Pos = 0;
      }
    }
    if (IsDigit(B)) {
      if (!Append(B, r)) return false;
    } else if (!IsWhite(B)) {
      return Clear(r);
    }
  }
  if (Data.lastPos - r.Header > kMaxHeader) return Clear(r);
  if (r.Comment && (B == LF || B == CR)) r.Comment = false;
  if (r.Width != 0 && r.Height != 0 && (r.MaxColor != 0 || r.HdrNumber == 4) && IsWhite(B))
    return Report(Data, FileType, Status, Offset);
  return false;
}

bool TPNMParser::ParsePAM(uint8_t B, TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  TPNMImage& r = Data.PNM;
  if (WindowByte(Data, 1) == LF && B == '#') r.Comment = true;
  if (r.Comment) {
    if (B == LF || B == CR) r.Comment = false;
    return false;
  }
  if (Tag != 0) {
    if (IsDigit(B)) {
      if (!Append(B, r)) return false;
    } else if (B == LF) {
      const uint32_t v = Number();
      uint32_t* fields[4] = {&r.Width, &r.Height, &r.Depth, &r.MaxColor};
      *fields[Tag - 1] = v;
      Tag = 0;
      Pos = 0;
    } else {
      return Clear(r);
    }
  }
  if (Pos == 0 && IsWhite(B)) {
    const uint64_t w = Window64(Data);
    if (Matches(w, kWidth)) {
      Tag = 1;
    } else if (Matches(w, kHeight)) {
      Tag = 2;
    } else if (Matches(w, kDepth)) {
      Tag = 3;
    } else if (Matches(w, kMaxVal)) {
      Tag = 4;
    } else if (B == LF && Matches(w, kEndHdr)) {
      if (r.Width != 0 && r.Height != 0 && r.Depth >= 1 && r.Depth <= 4 && r.MaxColor >= 1 && r.MaxColor <= 65535)
        return Report(Data, FileType, Status, Offset);
      return Clear(r);
    } else {
      Tag = 0;
    }
  }
  return false;
}

bool TPNMParser::Report(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  TPNMImage& r = Data.PNM;
  const uint64_t w = r.Width, h = r.Height;
  // e: the expected sample width - 1, from the highest bit of the maximum value.
  const uint32_t e = std::max(ILog2(r.MaxColor), 8u) - 1;
  // The data starts after the single whitespace that ends the header.
  TBlockReport b{TFileType::PNM, TFilterStatus::Img8b, int64_t{Data.lastPos} + 1, w, h, w, 0};
  bool raw = false;
  TPixelFormat format = pfGrayScale;
  uint32_t chunk = 0;
  const uint32_t channels = r.HdrNumber == 6 ? 3 : r.HdrNumber == 7 ? r.Depth : 1;
  if (r.HdrNumber == 4) {
    b.Status = TFilterStatus::Img1b;
    b.Info = (w + 7) >> 3;
  } else if (r.MaxColor >= 256 || (r.HdrNumber == 7 && channels == 2)) {
    // Raw samples, big-endian, channels interleaved; descriptor bits: 0-3 e, 4-7 bits per
    // sample - 1, 14-15 channels - 1, 16-23 colour indices 0-3, 26-27 pattern width - 1.
    raw = true;
    b.Status = TFilterStatus::ImgRAW;
    const uint32_t c = r.MaxColor > 255 ? 2 : 1;
    b.Info = (((channels - 1) * 0x4004000u) | ((8 * c - 1) << 4) | e) + 0x1B0000;
    b.Width = w * channels;
    b.Size = b.Width * h * c;
  } else if (channels == 3) {
    b.Status = TFilterStatus::Img24b;
    b.Info = 3 * w;
    chunk = 3;
    format = pfRGB;
  } else if (channels == 4) {
    b.Status = TFilterStatus::Img32b;
    b.Info = 4 * w;
    chunk = 4;
    format = pfRGB;
  }
  if (!raw) b.Size = b.Info * h;
  if (!ReportBlock(b, false, Data, FileType, Status, Offset)) return Clear(r);
  if (raw) {
    Data.LittleEndian = false;
  } else if (r.HdrNumber != 4) {
    Data.PixelFormat = format;
  }
  if (chunk != 0) Data.ChunkSize = chunk;
  return true;
}

}  // namespace tavo
