// SPDX-License-Identifier: MIT
// Synthetic camera raw data for the compressed raw models: small encoders of the Sony
// block layout (16 samples of one colour in 128 bits) and of the Panasonic group layout
// (14 pixels in 16 bytes, in chunks whose parts are exchanged), a sensor-like image to
// feed them, and a parser that reports such data the way the camera raw parsers do, with
// the block's record filled. No camera files of these kinds are available, so the tests
// and the fuzz seeds are made with these.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Records.h"
#include "filter/Parser.h"

namespace tavo::test {

using TRawBytes = std::vector<uint8_t>;

// A Bayer-like image of Bits-bit samples: smooth shading with an edge, a level per colour
// of the 2x2 pattern, and a little noise.
inline std::vector<uint16_t> SensorImage(uint32_t Width, uint32_t Height, uint32_t Bits, uint32_t Seed = 1) {
  std::vector<uint16_t> v(size_t{Width} * Height);
  const int32_t top = (1 << Bits) - 1;
  uint32_t x = Seed * 2654435761u + 7;
  for (uint32_t r = 0; r < Height; ++r)
    for (uint32_t c = 0; c < Width; ++c) {
      x = x * 1103515245u + 12345u;
      const int32_t noise = static_cast<int32_t>(x >> 27) - 16;
      const int32_t shade = static_cast<int32_t>((c * 5 + r * 3) % 512) + (c > Width / 2 ? top / 4 : 0);
      const int32_t colour = ((r & 1) * 2 + (c & 1)) * (top / 16);
      v[size_t{r} * Width + c] = static_cast<uint16_t>(std::clamp(shade + colour + noise, 0, top));
    }
  return v;
}

// ---- Sony: 128-bit blocks, fields least significant bit first ----

struct TARWFields {
  uint32_t Max = 0, Min = 0, OffsetMax = 0, OffsetMin = 0;
  std::array<uint32_t, 14> Deltas{};
};

// The 16 bytes of a block: bit k of the block is bit k mod 8 of byte k div 8.
inline TRawBytes PackARWBlock(const TARWFields& F) {
  TRawBytes b(16, 0);
  uint32_t at = 0;
  auto put = [&](uint32_t v, uint32_t bits) {
    for (uint32_t k = 0; k < bits; ++k, ++at) b[at / 8] |= static_cast<uint8_t>(((v >> k) & 1) << (at % 8));
  };
  put(F.Max, 11);
  put(F.Min, 11);
  put(F.OffsetMax, 4);
  put(F.OffsetMin, 4);
  for (uint32_t d : F.Deltas) put(d, 7);
  return b;
}

// Step of a block whose samples span Range: smallest s in 0..4 with Range < 128 shl s.
inline uint32_t ARWStep(uint32_t Range) {
  uint32_t s = 0;
  while (s < 4 && Range >= (128u << s)) ++s;
  return s;
}

// The fields of 16 samples (11 bits each): the deltas lose the bits below the step.
inline TARWFields EncodeARWSamples(const std::array<uint16_t, 16>& s) {
  TARWFields F;
  uint32_t imax = 0, imin = 0;
  for (uint32_t i = 1; i < 16; ++i) {
    if (s[i] > s[imax]) imax = i;
    if (s[i] < s[imin]) imin = i;
  }
  if (imin == imax) imin = imax == 0 ? 1 : 0;  // a flat block: any two places
  F.Max = s[imax];
  F.Min = s[imin];
  F.OffsetMax = imax;
  F.OffsetMin = imin;
  const uint32_t step = ARWStep(F.Max - F.Min);
  uint32_t k = 0;
  for (uint32_t i = 0; i < 16; ++i)
    if (i != imax && i != imin) F.Deltas[k++] = std::min((s[i] - F.Min) >> step, 127u);
  return F;
}

// A Sony image: each row in stretches of 32 pixels, a block of the even pixels then one of
// the odd; a row whose width is not a multiple of 32 repeats its last pixel to fill up.
inline TRawBytes EncodeARW(const std::vector<uint16_t>& Samples, uint32_t Width, uint32_t Height) {
  TRawBytes out;
  for (uint32_t r = 0; r < Height; ++r)
    for (uint32_t c0 = 0; c0 < Width; c0 += 32)
      for (uint32_t colour = 0; colour < 2; ++colour) {
        std::array<uint16_t, 16> s{};
        for (uint32_t i = 0; i < 16; ++i) {
          const uint32_t c = std::min(c0 + 2 * i + colour, Width - 1);
          s[i] = static_cast<uint16_t>(std::min<uint32_t>(Samples[size_t{r} * Width + c], 2047));
        }
        const TRawBytes b = PackARWBlock(EncodeARWSamples(s));
        out.insert(out.end(), b.begin(), b.end());
      }
  return out;
}

// ---- Panasonic: 14 pixels in 128 bits, fields most significant bit first ----

// One group of 12-bit pixels as the model reads it (before the bytes of the unit are
// reversed for storage): shift fields before pixels 2, 5, 8 and 11, first values for
// pixels 0 and 1 (at least 16, so that both have a low part and the group fills exactly
// 128 bits), differences for the rest.
inline TRawBytes EncodeRW2GroupFields(const uint16_t* t) {
  TRawBytes b(16, 0);
  uint32_t at = 0;
  auto put = [&](uint32_t v, uint32_t bits) {
    for (int k = static_cast<int>(bits) - 1; k >= 0; --k, ++at)
      b[at / 8] |= static_cast<uint8_t>(((v >> k) & 1) << (7 - at % 8));
  };
  int32_t pred[2] = {0, 0};
  int32_t shift = 0;
  for (uint32_t i = 0; i < 14; ++i) {
    const uint32_t c = i & 1;
    const int32_t want = std::min<int32_t>(t[i], 4095);
    if (i % 3 == 2) {
      // The smallest shift whose differences reach the next three pixels.
      int32_t span = 0;
      for (uint32_t j = i; j < std::min(i + 3, 14u); ++j) {
        const int32_t before = j >= i + 2 ? std::min<int32_t>(t[j - 2], 4095) : pred[j & 1];
        span = std::max(span, std::abs(std::min<int32_t>(t[j], 4095) - before));
      }
      uint32_t code = 0;
      while (code < 3 && span > (127 << (4 >> (3 - code)))) ++code;
      put(code, 2);
      shift = 4 >> (3 - code);
    }
    if (i < 2) {
      const int32_t v = std::max(want, 16);
      put(static_cast<uint32_t>(v >> 4), 8);
      put(static_cast<uint32_t>(v & 15), 4);
      pred[c] = v;
      continue;
    }
    int32_t q = pred[c] - (128 << shift);
    if (q < 0 || shift == 4) q &= (1 << shift) - 1;
    int32_t j = std::clamp((want - q + (1 << shift >> 1)) >> shift, 1, 255);
    if (std::abs(pred[c] - want) <= std::abs(q + (j << shift) - want)) j = 0;
    put(static_cast<uint32_t>(j), 8);
    if (j != 0) pred[c] = q + (j << shift);
  }
  return b;
}

// Bytes of a Panasonic image of Width x Height pixels: (Width div 14) groups a row, the
// pixels taken in raster order, each group's 16 bytes stored reversed. With Flags (0x2008)
// the stream goes in chunks of 16 KiB, each stored as its bytes from (Flags and 0x3FFF)
// on followed by the bytes before; the data is padded with zeros to whole chunks then.
inline TRawBytes EncodeRW2(const std::vector<uint16_t>& Samples, uint32_t Width, uint32_t Height, uint32_t Flags) {
  const size_t groups = size_t{Width / 14} * Height;
  TRawBytes logical;
  for (size_t g = 0; g < groups; ++g) {
    TRawBytes b = EncodeRW2GroupFields(&Samples[g * 14]);
    std::reverse(b.begin(), b.end());
    logical.insert(logical.end(), b.begin(), b.end());
  }
  if (Flags == 0) return logical;
  constexpr size_t kChunk = 16384;
  logical.resize((logical.size() + kChunk - 1) / kChunk * kChunk, 0);
  const size_t split = Flags & 0x3FFF;
  TRawBytes out;
  for (size_t c = 0; c < logical.size(); c += kChunk) {
    out.insert(out.end(), logical.begin() + c + split, logical.begin() + c + kChunk);
    out.insert(out.end(), logical.begin() + c, logical.begin() + c + split);
  }
  return out;
}

// ---- A parser that reports one camera raw block as the camera raw parsers do ----

struct TCameraRawBlock {
  TFilterStatus Status = TFilterStatus::SONYcRAW;  // or ImgRW2
  uint32_t At = 0;                                 // the byte the report is made on
  uint32_t Offset = 0;                             // where the data starts
  uint32_t Width = 0, Height = 0;
  uint32_t CFAPattern = 0x02010100;
  uint32_t Flags = 0;  // RW2 only: the chunk layout, passed on in Info2
};

class TCameraRawParser final : public TParser {
 public:
  explicit TCameraRawParser(std::vector<TCameraRawBlock> Blocks) : fBlocks(std::move(Blocks)) {}

  bool Parse(uint8_t, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
             uint32_t& Offset) override {
    for (const TCameraRawBlock& b : fBlocks) {
      if (b.At != Data.lastPos) continue;
      Offset = Data.Offset = b.Offset;
      Data.Width = b.Width;
      Data.Height = b.Height;
      Status = b.Status;
      if (b.Status == TFilterStatus::SONYcRAW) {
        FileType = TFileType::ARW;
        Data.ARW = TSonyARWImage{b.Offset, b.Width, b.Height, b.CFAPattern};
        Data.Info = b.Width;
        Data.Size = b.Width * b.Height;
        Data.LittleEndian = true;
      } else {
        FileType = TFileType::RW2;
        Data.RW2 = TRW2Image{b.Offset, b.Width, b.Height, b.CFAPattern, b.Flags};
        Data.Info = b.Width / 14 * 16;
        Data.Size = Data.Info * b.Height;
        Data.LittleEndian = false;
        Data.Info2 = b.Flags;
      }
      return true;
    }
    return false;
  }

 private:
  std::vector<TCameraRawBlock> fBlocks;
};

}  // namespace tavo::test
