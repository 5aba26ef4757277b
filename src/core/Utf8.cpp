// SPDX-License-Identifier: MIT
#include "core/Utf8.h"

#include <cstdint>

namespace tavo {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0.
size_t SequenceLength(std::string_view s, size_t i, uint32_t& CodePoint) {
  // Decodes UTF-8 into UTF-16 one sequence at a time. SequenceLength checks the lead byte's range,
  // each continuation byte, overlong forms, surrogates and the U+10FFFF limit. Utf8ToUtf16 emits
  // one UTF-16 unit per valid sequence, or two when the code point lies above the BMP. A byte that
  // starts no valid sequence yields a single unit and decoding resumes at the very next byte.
  const uint8_t b = static_cast<uint8_t>(s[i]);
  size_t n;
  uint32_t cp, min;
  if (b < 0x80) {
    CodePoint = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    n = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const uint8_t c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The min test rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  CodePoint = cp;
  return n;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view Text, TInvalidUtf8 Invalid) {
  std::u16string out;
  // The output never has more units than the input has bytes, since a four-byte sequence becomes
  // only two units.
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    uint32_t cp = 0;
    const size_t n = SequenceLength(Text, i, cp);
    if (n == 0) {
      out.push_back(Invalid == TInvalidUtf8::Replace ? char16_t{0xFFFD}
                                                     : static_cast<char16_t>(static_cast<uint8_t>(Text[i])));
      ++i;
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600. The high unit is 0xD800 + 0x3D = 0xD83D and the
    // low unit is 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

}  // namespace tavo
