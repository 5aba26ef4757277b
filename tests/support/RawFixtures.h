// SPDX-License-Identifier: MIT
// Writers for raw sample blocks: descriptors, sensor-like samples (a colour filter
// mosaic of a photograph, or a smooth synthetic scene, with noise), bit packing of
// samples of any width in either bit order with optional control bytes, and the "TVBK"
// header that the test signature parser (ParseTrace.h) turns into a raw block report.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/RawDescriptor.h"

namespace tavo::test {

struct TRawLayout {
  uint32_t Bits = 12, Expected = 12;  // bits a sample occupies, significant bits
  bool LittleEndian = false, Control = false;
  uint32_t Channels = 1;
  int32_t Table = -1;  // a predefined colour filter (0-2), or -1 for the pattern below
  uint32_t CfaWidth = 1, CfaHeight = 1;
  uint8_t Cells[4] = {0, 0, 0, 0};  // colours of the pattern's first four cells
};

inline uint32_t Descriptor(const TRawLayout& l) {
  uint32_t d = ((l.Expected - 1) << raw::kExpectedBpsShift) | ((l.Bits - 1) << raw::kBpsShift) |
               ((l.Channels - 1) << raw::kChannelsShift);
  if (l.Control) d |= raw::kControl;
  if (l.LittleEndian) d |= raw::kLittleEndian;
  if (l.Table >= 0) return d | raw::kPredefinedCfa | (static_cast<uint32_t>(l.Table) << raw::kCfaShift);
  for (uint32_t i = 0; i < 4; ++i) d |= uint32_t{l.Cells[i] & 3u} << (raw::kCfaShift + 6 - 2 * i);
  return d | ((l.CfaHeight - 1) << raw::kCfaHeightShift) | ((l.CfaWidth - 1) << raw::kCfaWidthShift);
}

// Deterministic noise in -Amp..Amp.
class TNoise {
 public:
  explicit TNoise(uint32_t Seed) : fX(Seed * 2654435761u + 1) {}
  int32_t Next(int32_t Amp) {
    fX = fX * 1103515245u + 12345u;
    return Amp == 0 ? 0 : static_cast<int32_t>((fX >> 8) % static_cast<uint32_t>(2 * Amp + 1)) - Amp;
  }

 private:
  uint32_t fX;
};

// Bits-wide samples of a photograph seen through a 2 x 2 colour filter (red, green / green,
// blue): each sample is one channel of its pixel scaled up to the sample range, plus noise.
// Rgb: Width * Height pixels of three bytes, rows top to bottom.
inline std::vector<uint16_t> MosaicSamples(const std::vector<uint8_t>& Rgb, uint32_t Width, uint32_t Height,
                                           uint32_t Bits, int32_t NoiseAmp, uint32_t Seed = 1) {
  std::vector<uint16_t> s(size_t{Width} * Height);
  TNoise noise(Seed);
  const int32_t top = static_cast<int32_t>((1u << Bits) - 1);
  for (uint32_t y = 0; y < Height; ++y)
    for (uint32_t x = 0; x < Width; ++x) {
      const uint32_t channel = (y & 1) + (x & 1);  // 0 red, 1 green, 2 blue
      const int32_t v = Rgb[(size_t{y} * Width + x) * 3 + channel] * top / 255 + noise.Next(NoiseAmp);
      s[size_t{y} * Width + x] = static_cast<uint16_t>(std::clamp(v, 0, top));
    }
  return s;
}

// A smooth synthetic scene (gradients and a soft disc) with noise.
inline std::vector<uint16_t> SmoothSamples(uint32_t Width, uint32_t Height, uint32_t Bits, int32_t NoiseAmp = 2,
                                           uint32_t Seed = 1) {
  std::vector<uint16_t> s(size_t{Width} * Height);
  TNoise noise(Seed);
  const int32_t top = static_cast<int32_t>((1u << Bits) - 1);
  for (uint32_t y = 0; y < Height; ++y)
    for (uint32_t x = 0; x < Width; ++x) {
      const int32_t dx = static_cast<int32_t>(x) - static_cast<int32_t>(Width / 2);
      const int32_t dy = static_cast<int32_t>(y) - static_cast<int32_t>(Height / 2);
      const int32_t disc = dx * dx + dy * dy < static_cast<int32_t>(Width * Width / 16) ? top / 8 : 0;
      const int32_t v = top / 4 + (top / 3) * static_cast<int32_t>(x) / static_cast<int32_t>(Width) +
                        (top / 5) * static_cast<int32_t>(y) / static_cast<int32_t>(Height) + disc +
                        noise.Next(NoiseAmp);
      s[size_t{y} * Width + x] = static_cast<uint16_t>(std::clamp(v, 0, top));
    }
  return s;
}

// Samples as a bit stream: most significant bit first into the high bits of each byte
// (big-endian), or least significant bit first into the low bits (little-endian, as the
// raw parsers find such data). With Control, every sixteenth byte is a control byte
// (filled with noise) that carries no sample bits. The last byte is padded with zeros.
inline std::vector<uint8_t> PackSamples(const std::vector<uint16_t>& Samples, uint32_t Bits, bool BigEndian,
                                        bool Control = false) {
  std::vector<uint8_t> out;
  uint32_t acc = 0, n = 0;
  TNoise noise(99);
  auto put = [&](uint8_t b) {
    out.push_back(b);
    if (Control && out.size() % 16 == 15) out.push_back(static_cast<uint8_t>(noise.Next(127) + 128));
  };
  for (uint16_t v : Samples) {
    for (uint32_t k = 0; k < Bits; ++k) {
      const uint32_t bit = BigEndian ? (v >> (Bits - 1 - k)) & 1 : (v >> k) & 1;
      acc |= BigEndian ? bit << (7 - n) : bit << n;
      if (++n == 8) {
        put(static_cast<uint8_t>(acc));
        acc = n = 0;
      }
    }
  }
  if (n != 0) put(static_cast<uint8_t>(acc));
  return out;
}

inline void PutLE(std::vector<uint8_t>& v, uint32_t x, int Bytes) {
  for (int k = 0; k < Bytes; ++k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
}

// A "TVBK" header for ParseTrace.h's TSignatureParser: an ImgRAW block of Size bytes
// right after it, with its descriptor, sample range and row pitch. Width and Height are
// below 256.
inline std::vector<uint8_t> RawBlockHeader(uint32_t Width, uint32_t Height, uint32_t Size, uint32_t Info,
                                           uint32_t Info2 = 0, bool LittleEndian = false, uint32_t Pitch = 0) {
  std::vector<uint8_t> h = {'T',
                            'V',
                            'B',
                            'K',
                            9 /* ImgRAW */,
                            static_cast<uint8_t>(16 | (LittleEndian ? 2 : 0)),
                            static_cast<uint8_t>(Width),
                            static_cast<uint8_t>(Height)};
  PutLE(h, 0, 2);  // no palette
  PutLE(h, 0, 4);  // the block starts right after the header
  PutLE(h, Size, 4);
  PutLE(h, Info, 4);
  PutLE(h, Info2, 4);
  PutLE(h, Pitch, 4);
  return h;
}

}  // namespace tavo::test
