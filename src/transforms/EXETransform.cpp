// SPDX-License-Identifier: MIT
#include "transforms/EXETransform.h"

#include "core/X86Opcodes.h"

namespace tavo {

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
  using namespace x86;
  // An instruction is at most 15 bytes and every read below stays within it (plus a
  // four-byte peek), well inside the buffers' 64-byte slack.
  auto skip = [&B](uint32_t n) { B.MoveForward(n); };
  auto stop = [&](bool clearX64) {
    if (clearX64) x64 = false;
    NextPos = p + 1;
    OpCount = 0;
  };

  uint8_t ch = B.FetchByte();
  x64 = x64 && !kInvalidIn64BitMode[ch];
  if (ch == 0xC4 || ch == 0xC5) {
    const bool v = (B.LoadByte() & 0xC0) == 0xC0;
    x64 = x64 && v;
    if (v && !x64) return stop(false);
  }
  const bool op66 = ch == 0x66;
  if (op66) ch = B.FetchByte();
  if ((ch & 0xF0) == 0x40) {
    const uint8_t n = B.LoadByte();
    x64 = !kInvalidIn64BitMode[n] && !kPrefixBytes[n];
    if (x64) ch = B.FetchByte();  // it was a REX prefix
  }
  uint8_t c = 0, d;
  if (ch == 0x0F) {
    c = B.FetchByte();
    if (c == 0x38)
      d = kFlags0F38[B.FetchByte()];
    else if (c == 0x3A)
      d = kFlags0F3A[B.FetchByte()];
    else
      d = kFlagsTwoByte[c];
  } else {
    d = kFlagsOneByte[ch];
  }
  if (d == kGroup) d = kFlagsGroup[((B.LoadByte() >> 3) & 7) + 8 * (ch & 1) + 2 * (ch & 8)];
  if (d == kInvalid) return stop(true);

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
