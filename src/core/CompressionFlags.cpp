// SPDX-License-Identifier: MIT
#include "core/CompressionFlags.h"

namespace tavo {

// Word w fills bytes 4w to 4w+3, lowest byte first: Data[0] = 0x01020304 gives 04 03 02 01.
std::array<uint8_t, TCompressionFlags::kSize> TCompressionFlags::ToBytes() const {
  std::array<uint8_t, kSize> b{};
  for (int w = 0; w < 2; ++w)
    for (int k = 0; k < 4; ++k) b[4 * w + k] = static_cast<uint8_t>(Data[w] >> (8 * k));
  b[8] = Extra;
  return b;
}

// Needs 9 readable bytes; the inverse of ToBytes, so the round trip gives an equal record.
TCompressionFlags TCompressionFlags::FromBytes(const uint8_t* bytes) {
  TCompressionFlags f;
  for (int w = 0; w < 2; ++w) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | bytes[4 * w + k];
    f.Data[w] = v;
  }
  f.Extra = bytes[8];
  return f;
}

}  // namespace tavo
