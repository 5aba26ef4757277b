// SPDX-License-Identifier: MIT
// Small synthetic image files of the formats the filter detects (BMP and header-less
// bitmaps, TGA, SGI, PBM/PGM/PPM/PAM, PSD), built from a width, a height and the pixel
// bytes, so that parser tables, round trips and differential runs share one source of
// well-formed files and can derive hostile variants from them by patching a field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tavo::test {

using TBytes = std::vector<uint8_t>;

inline void PutLE16(TBytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLE32(TBytes& b, uint32_t v) {
  PutLE16(b, v & 0xFFFF);
  PutLE16(b, v >> 16);
}
inline void PutBE16(TBytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void PutBE32(TBytes& b, uint32_t v) {
  PutBE16(b, v >> 16);
  PutBE16(b, v & 0xFFFF);
}
inline void PutText(TBytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void PutBytes(TBytes& b, const TBytes& s) { b.insert(b.end(), s.begin(), s.end()); }

// Overwrites a field of a built file (for hostile variants).
inline void PatchLE32(TBytes& b, size_t At, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.at(At + k) = static_cast<uint8_t>(v >> (8 * k));
}
inline void PatchBE32(TBytes& b, size_t At, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.at(At + k) = static_cast<uint8_t>(v >> (24 - 8 * k));
}
inline void PatchBE16(TBytes& b, size_t At, uint32_t v) {
  b.at(At) = static_cast<uint8_t>(v >> 8);
  b.at(At + 1) = static_cast<uint8_t>(v);
}

// Deterministic pixel bytes: a smooth ramp with a little noise, something an image model
// can predict but not for free.
inline TBytes TestPixels(size_t n, uint32_t Seed = 1) {
  TBytes p(n);
  uint32_t x = Seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    p[i] = static_cast<uint8_t>(i * 3 + (x >> 28));
  }
  return p;
}

// Random bytes that none of the simple image parsers takes for a header.
inline TBytes Filler(size_t n, uint32_t Seed = 7) {
  TBytes p(n);
  uint32_t x = Seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    p[i] = static_cast<uint8_t>(0x80 | (x >> 25));  // no ASCII, no zero bytes
  }
  return p;
}

// ---- Windows bitmaps -------------------------------------------------------------

struct TBmp {
  uint32_t Width = 10, Height = 6, BPP = 24;
  uint32_t InfoSize = 40;  // 12 (core), 40, 108 or 124
  bool TopDown = false;    // a negative height in the header
  bool Grey = true;        // palette of grey entries, else coloured ones
  uint32_t ColorsUsed = 0;
  TBytes Pixels = {};  // packed rows as stored, without padding; empty: TestPixels
};

inline uint32_t BmpStride(uint32_t Width, uint32_t BPP) { return ((Width * BPP + 31) / 32) * 4; }

inline uint32_t BmpPaletteEntries(const TBmp& s) {
  if (s.BPP > 8) return 0;
  return s.ColorsUsed != 0 ? s.ColorsUsed : 1u << s.BPP;
}

// The info header (no file header).
inline TBytes BmpInfoHeader(const TBmp& s, int32_t Height, uint32_t ImageSize) {
  TBytes b;
  PutLE32(b, s.InfoSize);
  if (s.InfoSize == 12) {
    PutLE16(b, s.Width);
    PutLE16(b, static_cast<uint32_t>(Height) & 0xFFFF);
    PutLE16(b, 1);
    PutLE16(b, s.BPP);
    return b;
  }
  PutLE32(b, s.Width);
  PutLE32(b, static_cast<uint32_t>(Height));
  PutLE16(b, 1);
  PutLE16(b, s.BPP);
  PutLE32(b, 0);  // compression: none
  PutLE32(b, ImageSize);
  PutLE32(b, 2835);  // 72 dpi
  PutLE32(b, 2835);
  PutLE32(b, s.ColorsUsed);
  PutLE32(b, 0);
  b.resize(s.InfoSize, 0);  // the later header versions' fields, zero
  return b;
}

inline TBytes BmpPalette(const TBmp& s) {
  TBytes b;
  const uint32_t n = BmpPaletteEntries(s);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t g = n > 1 ? i * 255 / (n - 1) : 0;
    const uint8_t c[3] = {static_cast<uint8_t>(g), static_cast<uint8_t>(s.Grey ? g : 255 - g),
                          static_cast<uint8_t>(s.Grey ? g : (g * 7) & 255)};
    b.insert(b.end(), c, c + 3);
    if (s.InfoSize != 12) b.push_back(0);
  }
  return b;
}

// Rows padded to four bytes, as stored.
inline TBytes BmpRows(uint32_t Width, uint32_t Height, uint32_t BPP, const TBytes& Pixels, uint32_t Seed) {
  const uint32_t packed = (Width * BPP + 7) / 8, stride = BmpStride(Width, BPP);
  const TBytes p = Pixels.empty() ? TestPixels(size_t{packed} * Height, Seed) : Pixels;
  TBytes b;
  for (uint32_t y = 0; y < Height; ++y) {
    b.insert(b.end(), p.begin() + size_t{y} * packed, p.begin() + size_t{y + 1} * packed);
    b.resize(b.size() + (stride - packed), 0);
  }
  return b;
}

// A "BM" file.
inline TBytes BmpFile(const TBmp& s) {
  const TBytes rows = BmpRows(s.Width, s.Height, s.BPP, s.Pixels, 1);
  const TBytes palette = BmpPalette(s);
  const int32_t h = s.TopDown ? -static_cast<int32_t>(s.Height) : static_cast<int32_t>(s.Height);
  const TBytes info = BmpInfoHeader(s, h, static_cast<uint32_t>(rows.size()));
  const uint32_t offset = static_cast<uint32_t>(14 + info.size() + palette.size());
  TBytes b;
  PutText(b, "BM");
  PutLE32(b, static_cast<uint32_t>(offset + rows.size()));
  PutLE32(b, 0);
  PutLE32(b, offset);
  PutBytes(b, info);
  PutBytes(b, palette);
  PutBytes(b, rows);
  return b;
}

// A header-less bitmap: info header, palette and rows, as stored in icon resources.
inline TBytes BmpDib(const TBmp& s) {
  const TBytes rows = BmpRows(s.Width, s.Height, s.BPP, s.Pixels, 2);
  TBytes b = BmpInfoHeader(s, static_cast<int32_t>(s.Height), 0);
  PutBytes(b, BmpPalette(s));
  PutBytes(b, rows);
  return b;
}

// An icon image: a header-less bitmap of Side x 2*Side (colour image and 1-bit mask),
// image size field 0, then the colour rows and the mask rows.
inline TBytes IconDib(uint32_t Side, uint32_t BPP) {
  TBmp s;
  s.Width = Side;
  s.Height = 2 * Side;
  s.BPP = BPP;
  TBytes b = BmpInfoHeader(s, static_cast<int32_t>(2 * Side), 0);
  PutBytes(b, BmpPalette(s));
  PutBytes(b, BmpRows(Side, Side, BPP, {}, 3));
  TBytes mask((Side + 7) / 8 * Side);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(i % 3 == 0 ? 0xFF : 0x81);
  PutBytes(b, BmpRows(Side, Side, 1, mask, 0));
  return b;
}

// ---- TGA ---------------------------------------------------------------------------

struct TTga {
  uint32_t Width = 8, Height = 4;
  uint32_t ImgType = 2;  // 1 palette, 2 true colour, 3 grey
  uint32_t Depth = 24;   // pixel depth in bits
  uint32_t Descriptor = 0;
  uint32_t IdLength = 0;
  uint32_t MapEntryBits = 24;  // palette images: 16, 24 or 32
  TBytes Pixels = {};          // empty: TestPixels
};

inline TBytes TgaFile(const TTga& s) {
  TBytes b;
  const bool palette = s.ImgType == 1;
  b.push_back(static_cast<uint8_t>(s.IdLength));
  b.push_back(palette ? 1 : 0);
  b.push_back(static_cast<uint8_t>(s.ImgType));
  PutLE16(b, 0);                  // first palette entry
  PutLE16(b, palette ? 256 : 0);  // palette length
  b.push_back(static_cast<uint8_t>(palette ? s.MapEntryBits : 0));
  PutLE32(b, 0);  // origin
  PutLE16(b, s.Width);
  PutLE16(b, s.Height);
  b.push_back(static_cast<uint8_t>(s.Depth));
  b.push_back(static_cast<uint8_t>(s.Descriptor));
  for (uint32_t i = 0; i < s.IdLength; ++i) b.push_back(static_cast<uint8_t>('a' + i % 26));
  if (palette) {
    const uint32_t e = s.MapEntryBits / 8;
    for (uint32_t i = 0; i < 256; ++i)
      for (uint32_t k = 0; k < e; ++k) b.push_back(static_cast<uint8_t>(k == 3 ? 255 : i));
  }
  const size_t n = size_t{s.Width} * s.Height * (s.Depth / 8);
  PutBytes(b, s.Pixels.empty() ? TestPixels(n, 4) : s.Pixels);
  return b;
}

// ---- SGI ---------------------------------------------------------------------------

struct TSgi {
  uint32_t Width = 6, Height = 4, Channels = 3;
  uint32_t Storage = 0;  // 0 verbatim, 1 run-length encoded
  TBytes Pixels = {};    // the channel planes one after the other; empty: TestPixels
};

inline TBytes SgiFile(const TSgi& s) {
  TBytes b;
  PutBE16(b, 474);
  b.push_back(static_cast<uint8_t>(s.Storage));
  b.push_back(1);  // one byte per sample
  PutBE16(b, s.Channels > 1 ? 3 : 2);
  PutBE16(b, s.Width);
  PutBE16(b, s.Height);
  PutBE16(b, s.Channels);
  PutBE32(b, 0);    // minimum
  PutBE32(b, 255);  // maximum
  PutBE32(b, 0);
  PutText(b, "fixture");
  b.resize(104, 0);  // the rest of the name
  PutBE32(b, 0);     // colour map: normal
  b.resize(512, 0);
  const size_t n = size_t{s.Width} * s.Height * s.Channels;
  PutBytes(b, s.Pixels.empty() ? TestPixels(n, 5) : s.Pixels);
  return b;
}

// ---- PBM, PGM, PPM, PAM -----------------------------------------------------------

// Bytes of the samples that follow a header.
inline size_t PnmDataSize(uint32_t Magic, uint32_t Width, uint32_t Height, uint32_t Depth, uint32_t MaxVal) {
  if (Magic == 4) return size_t{(Width + 7) / 8} * Height;
  const size_t channels = Magic == 6 ? 3 : Magic == 7 ? Depth : 1;
  return size_t{Width} * Height * channels * (MaxVal > 255 ? 2 : 1);
}

// "P4", "P5" or "P6" with the given header text after the magic (which must start with
// whitespace and end with the single whitespace before the samples).
inline TBytes PnmWithHeader(uint32_t Magic, const std::string& Header, size_t DataSize) {
  TBytes b;
  b.push_back('P');
  b.push_back(static_cast<uint8_t>('0' + Magic));
  PutText(b, Header);
  PutBytes(b, TestPixels(DataSize, 6));
  return b;
}

inline TBytes PnmFile(uint32_t Magic, uint32_t Width, uint32_t Height, uint32_t MaxVal = 255) {
  // Appended piece by piece: g++ 12 misreads the overlap of chained string additions.
  std::string h = "\n";
  h += std::to_string(Width);
  h += ' ';
  h += std::to_string(Height);
  h += '\n';
  if (Magic != 4) {
    h += std::to_string(MaxVal);
    h += '\n';
  }
  return PnmWithHeader(Magic, h, PnmDataSize(Magic, Width, Height, 1, MaxVal));
}

inline TBytes PamFile(uint32_t Width, uint32_t Height, uint32_t Depth, uint32_t MaxVal,
                      const std::string& TupleType = "GRAYSCALE") {
  TBytes b;
  const std::pair<const char*, uint32_t> fields[] = {
      {"WIDTH", Width}, {"HEIGHT", Height}, {"DEPTH", Depth}, {"MAXVAL", MaxVal}};
  PutText(b, "P7\n");
  for (const auto& [key, value] : fields) {
    PutText(b, key);
    b.push_back(' ');
    PutText(b, std::to_string(value));
    b.push_back('\n');
  }
  PutText(b, "TUPLTYPE ");
  PutText(b, TupleType);
  PutText(b, "\nENDHDR\n");
  PutBytes(b, TestPixels(PnmDataSize(7, Width, Height, Depth, MaxVal), 7));
  return b;
}

// ---- PSD ---------------------------------------------------------------------------

struct TPsd {
  uint32_t Width = 100, Height = 200, Channels = 3;
  uint32_t Depth = 8;
  uint32_t Mode = 3;                                // 1 grey, 2 indexed, 3 RGB, 4 CMYK ...
  uint32_t Compression = 0;                         // 0 raw, 1 RLE
  TBytes Colors = {}, Resources = {}, Layers = {};  // section contents
  bool WithPixels = true;
};

inline TBytes PsdFile(const TPsd& s) {
  TBytes b;
  PutText(b, "8BPS");
  PutBE16(b, 1);
  b.resize(b.size() + 6, 0);
  PutBE16(b, s.Channels);
  PutBE32(b, s.Height);
  PutBE32(b, s.Width);
  PutBE16(b, s.Depth);
  PutBE16(b, s.Mode);
  for (const TBytes* section : {&s.Colors, &s.Resources, &s.Layers}) {
    PutBE32(b, static_cast<uint32_t>(section->size()));
    PutBytes(b, *section);
  }
  PutBE16(b, s.Compression);
  if (s.WithPixels) PutBytes(b, TestPixels(size_t{s.Width} * s.Height * s.Channels * (s.Depth / 8), 8));
  return b;
}

// Joins parts into one stream.
inline TBytes Concat(std::initializer_list<TBytes> Parts) {
  TBytes b;
  for (const TBytes& p : Parts) PutBytes(b, p);
  return b;
}

}  // namespace tavo::test
