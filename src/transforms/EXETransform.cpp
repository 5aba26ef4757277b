// SPDX-License-Identifier: MIT
#include "transforms/EXETransform.h"

namespace tavo {

namespace exe_tables {

namespace {

constexpr uint8_t F = 0xF, C = 0xC, D = 0xD, E = 0xE;

// Builds a 256-entry table that is `Rest` except for the listed ranges set to `Value`.
constexpr TTable Ranges(uint8_t Value, uint8_t Rest, std::initializer_list<std::pair<uint8_t, uint8_t>> List) {
  TTable t{};
  for (auto& v : t) v = Rest;
  for (const auto& [lo, hi] : List)
    for (uint32_t b = lo; b <= hi; ++b) t[b] = Value;
  return t;
}

}  // namespace

// clang-format off
const TTable T1 = {
  2, 2, 2, 2, 4, C, 0, 0, 2, 2, 2, 2, 4, C, 0, 0,  // 00
  2, 2, 2, 2, 4, C, 0, 0, 2, 2, 2, 2, 4, C, 0, 0,  // 10
  2, 2, 2, 2, 4, C, 0, 0, 2, 2, 2, 2, 4, C, 0, 0,  // 20
  2, 2, 2, 2, 4, C, 0, 0, 2, 2, 2, 2, 4, C, 0, 0,  // 30
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 40
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 50
  0, 0, 2, 2, 0, 0, 0, 0, C, E, 4, 6, 0, 0, 0, 0,  // 60
  9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,  // 70
  6, E, 6, 6, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 80
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0,  // 90
  1, 1, 1, 1, 0, 0, 0, 0, 4, C, 0, 0, 0, 0, 0, 0,  // A0
  4, 4, 4, 4, 4, 4, 4, 4, C, C, C, C, C, C, C, C,  // B0
  6, 6, 8, 0, 2, 2, 6, E, 4, 0, 8, 0, 0, 4, F, 0,  // C0
  2, 2, 2, 2, 4, 4, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2,  // D0
  9, 9, 9, 9, 4, 4, 4, 4, D, D, 1, 9, 0, 0, 0, 0,  // E0
  0, F, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 3, 3,  // F0
};

const TTable T0F = {
  F, F, F, F, F, F, 0, F, 0, 0, F, F, F, F, F, F,  // 00
  2, 2, 2, 2, 2, 2, 2, 2, 2, F, F, F, F, F, F, F,  // 10
  2, 2, 2, 2, F, F, F, F, 2, 2, 2, 2, 2, 2, 2, 2,  // 20
  0, 0, 0, 0, 0, 0, F, 0, F, F, F, F, F, F, F, F,  // 30
  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 40
  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 50
  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 60
  6, 6, 6, 6, 2, 2, 2, 0, F, F, F, F, F, F, 2, 2,  // 70
  D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,  // 80
  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 90
  0, 0, 0, 2, 6, 2, 2, 2, F, F, F, 2, 6, 2, F, 2,  // A0
  2, 2, 2, 2, 2, 2, 2, 2, F, F, F, 2, 2, 2, 2, 2,  // B0
  2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0,  // C0
  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // D0
  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // E0
  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, F,  // F0
};
// clang-format on

const TTable T0F38 = Ranges(2, F,
                            {{0x00, 0x0B},
                             {0x10, 0x10},
                             {0x14, 0x15},
                             {0x17, 0x17},
                             {0x1C, 0x1E},
                             {0x20, 0x25},
                             {0x28, 0x2B},
                             {0x30, 0x35},
                             {0x37, 0x41},
                             {0x80, 0x81},
                             {0xF0, 0xF1}});

const TTable T0F3A = Ranges(6, F, {{0x08, 0x0F}, {0x14, 0x17}, {0x20, 0x22}, {0x40, 0x42}, {0x60, 0x63}});

const std::array<uint8_t, 32> TGroup = {6, F, 2, 2, 2, 2, 2, 2, E, F, 2, 2, 2, 2, 2, 2,
                                        2, 2, F, F, F, F, F, F, 2, 2, 2, F, 2, F, 2, F};

bool InS1(uint8_t b) {
  switch (b) {
    case 0x06:
    case 0x07:
    case 0x16:
    case 0x17:
    case 0x1E:
    case 0x1F:
    case 0x27:
    case 0x2F:
    case 0x37:
    case 0x3F:
    case 0x60:
    case 0x61:
    case 0x62:
    case 0x82:
    case 0x9A:
    case 0xD4:
    case 0xD5:
    case 0xD6:
    case 0xEA:
      return true;
    default:
      return false;
  }
}

bool InS2(uint8_t b) {
  if ((b & 0xF0) == 0x40) return true;
  switch (b) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0x9B:
    case 0xF0:
    case 0xF2:
    case 0xF3:
      return true;
    default:
      return false;
  }
}

}  // namespace exe_tables

TEXETransform::TEXETransform(TIOMode Mode, bool ConditionalJumps) : TTransform(Mode), cJumps(ConditionalJumps) {
  fPriority = -1;
  fExclusive = true;
}

void TEXETransform::Process(TBufferHandler& Buffer) {
  if (!EnterUnit(Buffer)) return;
  DecodeInstruction(Buffer, Buffer.Position());
  Buffer.PopOffset();
}

void TEXETransform::DecodeInstruction(TBufferHandler& B, uint32_t p) {
  using namespace exe_tables;
  // An instruction is at most 15 bytes and every read below stays within it (plus a
  // four-byte peek), well inside the buffers' 64-byte slack.
  auto skip = [&B](uint32_t n) { B.MoveForward(n); };
  auto stop = [&](bool clearX64) {
    if (clearX64) x64 = false;
    NextPos = p + 1;
    OpCount = 0;
  };

  uint8_t ch = B.FetchByte();
  x64 = x64 && !InS1(ch);
  if (ch == 0xC4 || ch == 0xC5) {
    const bool v = (B.LoadByte() & 0xC0) == 0xC0;
    x64 = x64 && v;
    if (v && !x64) return stop(false);
  }
  const bool op66 = ch == 0x66;
  if (op66) ch = B.FetchByte();
  if ((ch & 0xF0) == 0x40) {
    const uint8_t n = B.LoadByte();
    x64 = !InS1(n) && !InS2(n);
    if (x64) ch = B.FetchByte();  // it was a REX prefix
  }
  uint8_t c = 0, d;
  if (ch == 0x0F) {
    c = B.FetchByte();
    if (c == 0x38)
      d = T0F38[B.FetchByte()];
    else if (c == 0x3A)
      d = T0F3A[B.FetchByte()];
    else
      d = T0F[c];
  } else {
    d = T1[ch];
  }
  if (d == 3) d = TGroup[((B.LoadByte() >> 3) & 7) + 8 * (ch & 1) + 2 * (ch & 8)];
  if (d == 0xF) return stop(true);

  ++OpCount;
  if (ch == 0x9A || ch == 0xEA || ch == 0xC8) skip(2);
  const uint32_t shape = d & 3, k = d & 0xC;
  if (shape == 2) {
    const uint8_t m = B.FetchByte();
    uint8_t s = 0;
    if ((m & 7) == 4 && m < 0xC0) s = B.FetchByte();
    if ((m & 0xC0) == 0x40)
      skip(1);
    else if ((m & 0xC0) == 0x80 || (m & 0xC7) == 5 || (m < 0x40 && (s & 7) == 5))
      skip(4);
  }
  if (shape == 1) {
    if (k == 0 || k == 4) {
      skip(4);
    } else if (k == 8) {
      skip(1);
    } else {
      // A 32-bit relative operand: rewritten once the code looks real, if it is a CALL,
      // a JMP or (when asked) a conditional jump with a near target.
      const uint32_t e = B.LoadDword(), q = B.Position();
      const uint32_t top = e >> 24;
      const bool branch = ch == 0xE8 || ch == 0xE9 || (cJumps && ch == 0x0F && (c & 0xF0) == 0x80);
      if (OpCount >= 8 && (top == 0x00 || top == 0xFF) && branch) {
        if (pMode == mdInput) {
          const uint32_t t = Sext25(e + q);
          if (static_cast<int32_t>(t) < 0) {
            OpCount = 0;
            x64 = false;
          }
          B.StoreDword(Swap(t));
        } else {
          const uint32_t g = Swap(e);
          if (static_cast<int32_t>(g) < 0) {
            OpCount = 0;
            x64 = false;
          }
          B.StoreDword(Sext25(g - q));
        }
      } else {
        skip(4);
      }
    }
  } else if (k == 4) {
    skip(1);
  } else if (k == 8) {
    skip(2);
  } else if (k == 12) {
    skip(op66 ? 2 : 4);
  }
  NextPos = B.Position();
}

}  // namespace tavo
