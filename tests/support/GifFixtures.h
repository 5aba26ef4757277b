// SPDX-License-Identifier: MIT
// Small GIF files made here: an LZW encoder that writes codes the way GIF encoders do
// (clear code first, code width growing with the table, optional clears once the table
// is full), packing into data sub-blocks, and a file writer with colour tables, graphic
// control and comment extensions, several frames and interlaced rows. Tests can also hand
// the writer codes of their own to build broken streams.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "support/ImageFixtures.h"

namespace tavo::test {

struct TLzwCode {
  uint32_t Code = 0, Width = 0;
};

struct TLzwOptions {
  // After the table fills, a clear code follows this many codes later (0: never).
  uint32_t ClearAfterFull = 0;
  bool EndCode = true;  // end with the end-of-information code
};

// The codes of Pixels (values below 2^MinSize), with the widths a decoder reads them at.
inline std::vector<TLzwCode> LzwCodes(const TBytes& Pixels, uint32_t MinSize, const TLzwOptions& o = {}) {
  const uint32_t clear = 1u << MinSize, end = clear + 1;
  std::vector<TLzwCode> out;
  std::map<uint32_t, uint32_t> table;  // prefix * 256 + pixel -> code
  uint32_t width = MinSize + 1, next = clear + 2;
  // The decoder's view: its next free entry, one code behind the encoder's table.
  uint32_t index = clear + 2, sinceFull = 0;
  bool first = true;
  auto emit = [&](uint32_t Code) {
    out.push_back({Code, width});
    if (!first && index < 4096) ++index;
    first = false;
    if (index == (1u << width) && width < 12) ++width;
  };
  auto restart = [&] {
    out.push_back({clear, width});
    table.clear();
    width = MinSize + 1;
    next = index = clear + 2;
    first = true;
    sinceFull = 0;
  };
  out.push_back({clear, width});
  int32_t w = -1;
  for (const uint8_t p : Pixels) {
    if (w < 0) {
      w = p;
      continue;
    }
    const auto it = table.find(static_cast<uint32_t>(w) * 256 + p);
    if (it != table.end()) {
      w = static_cast<int32_t>(it->second);
      continue;
    }
    emit(static_cast<uint32_t>(w));
    if (next < 4096)
      table[static_cast<uint32_t>(w) * 256 + p] = next++;
    else if (o.ClearAfterFull != 0 && ++sinceFull >= o.ClearAfterFull)
      restart();
    w = p;
  }
  if (w >= 0) emit(static_cast<uint32_t>(w));
  if (o.EndCode) out.push_back({end, width});
  return out;
}

// Codes packed from the least significant bit of each byte, as GIF stores them.
inline TBytes PackCodes(const std::vector<TLzwCode>& Codes) {
  TBytes b;
  uint64_t acc = 0;
  uint32_t bits = 0;
  for (const TLzwCode& c : Codes) {
    acc |= uint64_t{c.Code} << bits;
    bits += c.Width;
    while (bits >= 8) {
      b.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) b.push_back(static_cast<uint8_t>(acc));
  return b;
}

// Data sub-blocks of at most MaxSize bytes; Terminator adds the empty one that ends them.
inline TBytes SubBlocks(const TBytes& Data, uint32_t MaxSize = 255, bool Terminator = true) {
  TBytes b;
  for (size_t at = 0; at < Data.size(); at += MaxSize) {
    const size_t n = std::min<size_t>(MaxSize, Data.size() - at);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), Data.begin() + static_cast<std::ptrdiff_t>(at),
             Data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  if (Terminator) b.push_back(0);
  return b;
}

// Rows of an interlaced image in the order they are stored.
inline std::vector<uint32_t> InterlacedRows(uint32_t Height) {
  std::vector<uint32_t> rows;
  for (const auto& [start, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}})
    for (uint32_t r = start; r < Height; r += step) rows.push_back(r);
  return rows;
}

struct TGifFrame {
  uint32_t X = 0, Y = 0, Width = 8, Height = 4;
  bool Interlaced = false;
  TBytes Pixels;  // Width * Height, rows top to bottom; empty: a pattern below 2^MinSize
  uint32_t MinSize = 8;
  int32_t Transparent = -1;  // >= 0: a graphic control extension with this index
  uint32_t LocalBits = 0;    // > 0: a local colour table of 2^LocalBits entries
  TLzwOptions Lzw;
  std::vector<TLzwCode> Codes;  // given: written instead of the encoded pixels
  uint32_t SubBlockSize = 255;

  TBytes Image() const {
    if (!Pixels.empty()) return Pixels;
    TBytes p(size_t{Width} * Height);
    for (size_t i = 0; i < p.size(); ++i)
      p[i] = static_cast<uint8_t>(((i % Width) / 2 + (i / Width)) % (1u << MinSize));
    return p;
  }
  // The pixels in the order they are stored.
  TBytes Stored() const {
    const TBytes p = Image();
    if (!Interlaced) return p;
    TBytes s;
    for (const uint32_t r : InterlacedRows(Height))
      s.insert(s.end(), p.begin() + static_cast<std::ptrdiff_t>(r * Width),
               p.begin() + static_cast<std::ptrdiff_t>((r + 1) * Width));
    return s;
  }
  // The code-size byte, then the sub-blocks and their terminator.
  TBytes Data() const {
    TBytes b{static_cast<uint8_t>(MinSize)};
    PutBytes(b, SubBlocks(PackCodes(Codes.empty() ? LzwCodes(Stored(), MinSize, Lzw) : Codes), SubBlockSize));
    return b;
  }
};

struct TGif {
  uint32_t Width = 8, Height = 4;
  bool Gif89 = true;
  uint32_t GlobalBits = 8;  // a global colour table of 2^GlobalBits entries; 0: none
  bool GreyPalette = false;
  uint32_t Background = 0;
  bool Comment = false;  // a comment and an application extension before the first frame
  std::vector<TGifFrame> Frames{TGifFrame{}};
  bool Trailer = true;
};

inline TBytes GifPalette(uint32_t Entries, bool Grey) {
  TBytes b;
  for (uint32_t i = 0; i < Entries; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / std::max(Entries - 1, 1u));
    b.push_back(v);
    b.push_back(Grey ? v : static_cast<uint8_t>(255 - v));
    b.push_back(Grey ? v : static_cast<uint8_t>(v * 7));
  }
  return b;
}

// Offsets of what a GIF file holds, for patching hostile variants: the header is 13
// bytes, the global colour table follows.
inline constexpr size_t kGifScreenWidth = 6, kGifScreenHeight = 8, kGifFlags = 10;

inline TBytes GifFile(const TGif& g) {
  TBytes b;
  PutText(b, g.Gif89 ? "GIF89a" : "GIF87a");
  PutLE16(b, g.Width);
  PutLE16(b, g.Height);
  b.push_back(static_cast<uint8_t>(g.GlobalBits ? 0x80 | 0x70 | (g.GlobalBits - 1) : 0x70));
  b.push_back(static_cast<uint8_t>(g.Background));
  b.push_back(0);
  if (g.GlobalBits) PutBytes(b, GifPalette(1u << g.GlobalBits, g.GreyPalette));
  if (g.Comment) {
    PutBytes(b, {0x21, 0xFE});
    PutBytes(b, SubBlocks({'m', 'a', 'd', 'e', ' ', 'h', 'e', 'r', 'e'}));
    PutBytes(b, {0x21, 0xFF});
    PutBytes(b, SubBlocks({'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, 255, false));
    PutBytes(b, SubBlocks({1, 0, 0}));
  }
  for (const TGifFrame& f : g.Frames) {
    if (f.Transparent >= 0) PutBytes(b, {0x21, 0xF9, 4, 1, 10, 0, static_cast<uint8_t>(f.Transparent), 0});
    b.push_back(0x2C);
    PutLE16(b, f.X);
    PutLE16(b, f.Y);
    PutLE16(b, f.Width);
    PutLE16(b, f.Height);
    b.push_back(static_cast<uint8_t>((f.LocalBits ? 0x80 | (f.LocalBits - 1) : 0) | (f.Interlaced ? 0x40 : 0)));
    if (f.LocalBits) PutBytes(b, GifPalette(1u << f.LocalBits, false));
    PutBytes(b, f.Data());
  }
  if (g.Trailer) b.push_back(0x3B);
  return b;
}

}  // namespace tavo::test
