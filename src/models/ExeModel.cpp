// SPDX-License-Identifier: MIT
#include "models/ExeModel.h"

#include <array>
#include <initializer_list>

#include "core/X86Opcodes.h"
#include "modelling/HashTables.h"
#include "modelling/Numeric.h"

namespace tavo {

namespace {

// The opcode flags (operand forms and immediate sizes) are those of the decoder the
// branch transform shares; the opcode classes below are this model's own.
using x86::kFlags0F38;
using x86::kFlags0F3A;
using x86::kFlagsGroup;
using x86::kFlagsOneByte;
using x86::kFlagsTwoByte;
using x86::kInvalidIn64BitMode;
using x86::kPrefixBytes;

// The decoder's opcode classes 0..31, from which the contexts are built. Like the
// opcode flags (core/X86Opcodes.h), these values define every context: stored files
// depend on each entry.
constexpr uint8_t kTypesOneByte[256] = {
    8,  8,  8,  8,  8,  8,  5,  5,  9,  9,  9,  9,  9,  9,  5,  2,   // 0x
    8,  8,  8,  8,  8,  8,  5,  5,  8,  8,  8,  8,  8,  8,  5,  5,   // 1x
    9,  9,  9,  9,  9,  9,  1,  7,  8,  8,  8,  8,  8,  8,  1,  7,   // 2x
    9,  9,  9,  9,  9,  9,  1,  7,  8,  8,  8,  8,  8,  8,  1,  7,   // 3x
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 4x
    5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,   // 5x
    5,  5,  14, 6,  1,  1,  2,  2,  5,  8,  5,  8,  16, 16, 16, 16,  // 6x
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 7x
    8,  8,  8,  8,  8,  8,  4,  4,  4,  4,  4,  4,  4,  4,  4,  5,   // 8x
    4,  4,  4,  4,  4,  4,  4,  4,  6,  6,  12, 3,  5,  5,  4,  4,   // 9x
    4,  4,  4,  4,  15, 15, 15, 15, 9,  9,  15, 15, 15, 15, 15, 15,  // Ax
    4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,   // Bx
    10, 10, 12, 12, 4,  4,  4,  4,  5,  5,  12, 12, 14, 14, 14, 14,  // Cx
    10, 10, 10, 10, 7,  7,  4,  4,  22, 21, 22, 21, 22, 21, 22, 21,  // Dx
    13, 13, 13, 13, 16, 16, 16, 16, 12, 12, 12, 12, 16, 16, 16, 16,  // Ex
    2,  14, 2,  2,  20, 17, 8,  8,  17, 17, 17, 17, 17, 17, 8,  12,  // Fx
};
constexpr uint8_t kTypesTwoByte[256] = {
    20, 20, 20, 20, 0,  20, 20, 20, 20, 20, 0,  19, 0,  19, 0,  0,   // 0x
    31, 31, 31, 31, 30, 30, 31, 31, 30, 19, 19, 19, 19, 19, 19, 19,  // 1x
    20, 20, 20, 20, 20, 0,  20, 0,  31, 31, 30, 30, 30, 30, 30, 30,  // 2x
    20, 20, 20, 20, 20, 20, 0,  0,  2,  0,  2,  0,  0,  0,  0,  0,   // 3x
    4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,   // 4x
    31, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30,  // 5x
    29, 29, 29, 29, 29, 29, 29, 29, 29, 29, 29, 29, 0,  0,  29, 29,  // 6x
    30, 29, 29, 29, 29, 29, 29, 29, 0,  0,  0,  0,  0,  0,  29, 29,  // 7x
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 8x
    4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,   // 9x
    5,  5,  19, 11, 10, 10, 0,  0,  5,  5,  20, 11, 10, 10, 28, 8,   // Ax
    4,  4,  4,  11, 4,  4,  6,  6,  0,  19, 11, 11, 11, 11, 6,  6,   // Bx
    4,  4,  30, 30, 30, 30, 30, 4,  4,  4,  4,  4,  4,  4,  4,  4,   // Cx
    0,  29, 29, 29, 30, 29, 0,  30, 29, 29, 30, 29, 29, 29, 30, 29,  // Dx
    30, 29, 30, 29, 30, 29, 0,  30, 29, 29, 30, 29, 29, 29, 30, 29,  // Ex
    0,  29, 29, 29, 30, 29, 30, 30, 29, 29, 29, 30, 29, 29, 29, 0,   // Fx
};

constexpr std::array<uint8_t, 256> kTypes0F38 = [] {
  std::array<uint8_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) t[i] = kFlags0F38[i] == 2 ? 30 : 0;
  t[0x80] = t[0x81] = 0;
  t[0xF0] = t[0xF1] = 4;
  return t;
}();
constexpr std::array<uint8_t, 256> kTypes0F3A = [] {
  std::array<uint8_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) t[i] = kFlags0F3A[i] == 6 ? 30 : 0;
  return t;
}();

// Groups F6, F7, FE, FF, eight entries each by the ModRM reg field.
constexpr uint8_t kTypesGroup[32] = {
    9, 9, 9,  8,  8,  8,  8, 8,  // F6
    9, 9, 9,  8,  8,  8,  8, 8,  // F7
    8, 8, 0,  0,  0,  0,  0, 0,  // FE
    8, 8, 12, 12, 12, 12, 5, 0,  // FF
};

// Prefix code of a byte; 0x66 has none (it has its own state).
constexpr uint8_t PrefixCode(uint32_t x) {
  switch (x) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
      return 1;
    case 0x64:
      return 2;
    case 0x65:
      return 3;
    case 0x67:
      return 4;
    case 0x9B:
      return 5;
    case 0xF0:
      return 6;
    case 0xF2:
    case 0xF3:
      return 7;
    default:
      return 0;
  }
}

// Operand-size, address-size and two-byte escape bytes, as a 2-bit code.
constexpr uint32_t P(uint32_t y) { return y == 0x0F ? 1 : y == 0x66 ? 2 : y == 0x67 ? 3 : 0; }

// Conditions packed into a number, the first in the most significant bit.
uint32_t Pack(std::initializer_list<bool> Bits) {
  uint8_t b[32] = {};
  int32_t n = 0;
  for (bool v : Bits) b[n++] = v ? 1 : 0;
  return PackBits(b, n - 1);
}

// The ModRM mod field kept in an instruction word.
constexpr uint32_t Mod(uint32_t Op) { return (Op >> 24) & 3; }

}  // namespace

// The low two bits of Complexity become Complex and set the context count 4*Complex+3, i.e. 3, 7,
// 11 or 15; values of 4 and above also set CreateMap's third argument. SetContexts must issue
// exactly that many contexts for each Complex level.
TExeModel::TExeModel(uint32_t Size, uint32_t Complexity) : Complex(Complexity & 3) {
  const uint32_t n = 4 * Complex + 3;
  CreateMap(Size, n, Complexity >= 4);
}

// Repeats the constructor's arithmetic so the memory estimate matches the map that is actually
// built.
uint64_t TExeModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  return ContextMapBytes(Size, 4 * (Complexity & 3) + 3, Complexity >= 4);
}

// The context map is updated on every bit. The decoder and the new contexts only run once a byte
// is complete. Decode must come first because SetContexts reads the state it leaves.
void TExeModel::Update(const TGlobalInfo& Info, TRingBuffer& Ring) {
  ContextMap->Update(Info);
  if (Info.BitCount != 8) return;
  Decode(Info.c0);
  SetContexts(Info, Ring);
}

void TExeModel::Decode(uint32_t x) {
  // Keeps the state from before this byte; SetContexts mixes it into one context.
  pState = state;
  switch (state) {
    case START:
    case ERROR:
      // A byte 0x40..0x4F seen at an instruction start is held as a possible REX prefix. The byte
      // after it decides: if that byte is neither marked invalid in 64-bit mode nor a prefix, the
      // earlier byte is taken as REX.
      if (MustCheckREX) {
        MustCheckREX = false;
        if (!kInvalidIn64BitMode[x] && !kPrefixBytes[x]) {
          // The byte before was a REX prefix of this instruction: the word it started is
          // taken over, not stored.
          REX = code;
          code = static_cast<uint8_t>(x);
          // Keeps the prefix code in bits 0..2 and puts the opcode in bits 3..10. The 0x2000 bit
          // is set only on this REX path.
          prevOp = x * 8 + (prevOp & 7) + 0x2000;
          NewOpcode();
          return;
        }
      }
      code = static_cast<uint8_t>(x);
      // No REX candidate is held when a prefix with code 1 is pending.
      MustCheckREX = (x & 0xF0) == 0x40 && !(decoding && (prevOp & 7) == 1);
      prefix = PrefixCode(x);
      // Not decoding means a new instruction starts here. The finished word goes into a ring of 16
      // entries, so Op(1) reads it back once OpIndex has advanced. OpMask shifts in 1 when that
      // instruction did not end in ERROR.
      if (!decoding) {
        DecodedOps[OpIndex & 15] = prevOp;
        OpMask = OpMask * 2 + (state != ERROR ? 1 : 0);
        REX = 0;
        OpIndex += 1;
        // A prefix byte stores only its code and keeps decoding set, so the next byte is read as
        // the opcode or as another prefix.
        if (prefix != 0) {
          prevOp = prefix;
          OpType = kTypesOneByte[x];
          decoding = true;
          return;
        }
        prevOp = x * 8;
      } else {
        // A further prefix replaces the stored code, so only the last prefix code survives.
        // Otherwise the opcode is ORed in beside it. For example, F3 gives prevOp 7, then 0F gives
        // 7 | 0x78 = 0x7F, and NewOpcode moves to PREF_MULTIBYTE_OP.
        if (prefix != 0) {
          prevOp = prefix;
          OpType = kTypesOneByte[x];
          return;
        }
        prevOp |= x * 8;
        decoding = false;
      }
      NewOpcode();
      return;
    case PREF_OP_SIZE:
      code = static_cast<uint8_t>(x);
      // Clears bits 3..10, writes the real opcode there, and sets 0x800 for the 0x66 prefix. For
      // example, 66 leaves prevOp 0x330, and a following 89 gives 0 | 0x448 | 0x800 = 0xC48.
      prevOp = (prevOp & 0xFFFFF807u) | (x * 8) | 0x800;
      flags = kFlagsOneByte[x];
      OpType = kTypesOneByte[x];
      FlagStep();
      return;
    case PREF_MULTIBYTE_OP:
      // The 0x1000 bit marks the 0F escape. For 0F38 and 0F3A the opcode field is filled only by
      // the third byte.
      prevOp += 0x1000;
      code = static_cast<uint8_t>(x);
      if (x == 0x38) {
        state = READ_OP3_38;
      } else if (x == 0x3A) {
        state = READ_OP3_3A;
      } else {
        flags = kFlagsTwoByte[x];
        prevOp = (prevOp & 0xFFFFF807u) | (x * 8);
        OpType = kTypesTwoByte[x];
        FlagStep();
      }
      return;
    case READ_OP3_38:
    case READ_OP3_3A: {
      const bool is38 = state == READ_OP3_38;
      code = static_cast<uint8_t>(x);
      // 0x4000 marks the 0F38 map and 0x8000 the 0F3A map. The third byte goes into bits 3..10.
      prevOp = (prevOp & 0xFFFFF807u) | (is38 ? 0x4000u : 0x8000u) | (x * 8);
      flags = is38 ? kFlags0F38[x] : kFlags0F3A[x];
      OpType = is38 ? kTypes0F38[x] : kTypes0F3A[x];
      FlagStep();
      return;
    }
    case EXTRA_FLAGS:
    case READ_ModRM:
      modRM = static_cast<uint8_t>(x);
      // ModRM is kept in bits 18..25, so Mod() reads its top two bits from bits 24..25. The
      // 0x20000 bit records that a ModRM byte was present.
      prevOp |= (x << 18) | 0x20000;
      SIB = 0;
      if (flags == 3) {
        // Group opcode: the reg field picks the real flags; no SIB or displacement is
        // read for these.
        prevOp += 0x10000;
        // Index into kTypesGroup built from the reg field plus bits 0 and 3 of the opcode. F6
        // gives 0..7, F7 gives 8..15, FE gives 16..23 and FF gives 24..31. For example, FF with
        // reg 2 gives 2 + 8 + 16 = 26.
        const uint32_t g = ((x >> 3) & 7) | ((code & 1u) << 3) | ((code & 8u) << 1);
        flags = kFlagsGroup[g];
        OpType = kTypesGroup[g];
        // An invalid group entry ends the instruction with a zeroed word, as FlagStep does.
        if (flags == 15) {
          prevOp = 0;
          state = ERROR;
        } else {
          OperandStep();
        }
      } else if ((x & 7) == 4 && x < 0xC0) {
        state = READ_SIB;
      } else {
        DisplacementStep();
      }
      return;
    case READ_SIB:
      SIB = static_cast<uint8_t>(x);
      // Puts the SIB scale bits into bits 26..27 of the word.
      prevOp += (x & 0xC0) << 20;
      DisplacementStep();
      return;
    case READ_8_modRM:
      ImmediateStep();
      return;
    case READ_32_modRM:
      // Each of the four displacement bytes adds to the high bits of the word before the immediate
      // step.
      prevOp += 0x10000000;
      if (++bytesRead == 4) {
        bytesRead = 0;
        ImmediateStep();
      }
      return;
    case READ_16_f:
      // This two-byte field is read before the ModRM check, which then runs as usual.
      if (++bytesRead == 2) {
        bytesRead = 0;
        ModRMCheck();
      }
      return;
    case READ_8:
      state = START;
      return;
    case READ_16:
    case READ_32:
      // Immediates are counted off byte by byte. After 2 or 4 bytes the next byte starts a new
      // instruction.
      if (++bytesRead == (state == READ_16 ? 2u : 4u)) {
        bytesRead = 0;
        state = START;
      }
      return;
    case PARSE_FLAGS:
      // Never stored: names the operand step only.
      return;
  }
}

void TExeModel::NewOpcode() {
  flags = 0;
  modRM = 0;
  SIB = 0;
  // o16 stays set through PREF_OP_SIZE, because that path never calls NewOpcode. ImmediateStep
  // uses it to shorten the immediate.
  o16 = code == 0x66;
  if (code == 0x66) {
    state = PREF_OP_SIZE;
  } else if (code == 0x0F) {
    state = PREF_MULTIBYTE_OP;
  } else {
    flags = kFlagsOneByte[code];
    OpType = kTypesOneByte[code];
    FlagStep();
  }
}

void TExeModel::FlagStep() {
  // A flags value of 3 sends the next byte to the group branch of Decode, where the ModRM reg
  // field supplies the real flags. A value of 15 ends the instruction with a zeroed word.
  if (flags == 3) {
    state = EXTRA_FLAGS;
  } else if (flags == 15) {
    prevOp = 0;
    state = ERROR;
  } else {
    OperandStep();
  }
}

void TExeModel::OperandStep() {
  if (code == 0x9A || code == 0xEA || code == 0xC8) {
    // A 16-bit field comes first.
    bytesRead = 0;
    state = READ_16_f;
  } else {
    ModRMCheck();
  }
}

void TExeModel::ModRMCheck() {
  // A ModRM byte is only requested when one was not already read in EXTRA_FLAGS. In that state the
  // group branch reaches this point with its ModRM in hand.
  if ((flags & 3) == 2 && state != EXTRA_FLAGS)
    state = READ_ModRM;
  else
    ImmediateStep();
}

void TExeModel::DisplacementStep() {
  // Mod 1 gives an 8-bit displacement. Mod 2, mod 0 with rm 5, and mod 0 with SIB base 5 give 32
  // bits. SIB is zeroed when no SIB byte was read, so that last test is then false.
  if ((modRM & 0xC0) == 0x40) {
    state = READ_8_modRM;
  } else if ((modRM & 0xC0) == 0x80 || (modRM & 0xC7) == 5 || (modRM < 0x40 && (SIB & 7) == 5)) {
    state = READ_32_modRM;
    bytesRead = 0;
  } else {
    ImmediateStep();
  }
}

void TExeModel::ImmediateStep() {
  // Bits 2..3 of flags choose the field length. The word records the choice in bits 30..31, with
  // 0x20000000 marking this branch. For example, flags & 12 == 8 reads one byte and adds
  // 0x80000000.
  if ((flags & 3) == 1) {
    prevOp += 0x20000000;
    switch (flags & 12) {
      case 0:
        state = READ_32;
        break;
      case 4:
        state = READ_32;
        prevOp += 0x40000000;
        break;
      case 8:
        state = READ_8;
        prevOp += 0x80000000u;
        break;
      default:
        state = READ_32;
        prevOp += 0xC0000000u;
        break;
    }
    bytesRead = 0;
    return;
  }
  // In this branch 0 ends the instruction, 4 reads one byte and 8 reads two. Any other value reads
  // two bytes under a 0x66 prefix and four without it.
  switch (flags & 12) {
    case 0:
      state = START;  // the instruction is complete
      break;
    case 4:
      state = READ_8;
      break;
    case 8:
      state = READ_16;
      prevOp += 0x40000000;
      bytesRead = 0;
      break;
    default:
      if (o16) {
        state = READ_16;
        prevOp += 0xC0000000u;
      } else {
        state = READ_32;
        prevOp += 0x80000000u;
      }
      bytesRead = 0;
      break;
  }
}

void TExeModel::SetContexts(const TGlobalInfo& Info, const TRingBuffer& Ring) {
  uint32_t B[14];  // B[k]: the byte k back, B[1] the byte just completed; Pair(12) reads B[13]
  for (uint32_t k = 1; k <= 13; ++k) B[k] = Ring.ReadBack(k);
  const uint32_t x = B[1];
  // Pair(k) is a 4-bit code for bytes k and k+1 back. For example, 0x0F followed one byte further
  // back by 0x66 gives 1 + 4*2 = 9.
  auto Pair = [&B](uint32_t k) { return P(B[k]) + 4 * P(B[k + 1]); };
  // S combines the state (0..15) with the field byte count in steps of 16.
  const uint32_t S = state + 16 * bytesRead;
  const bool W = (REX & 8) != 0;
  const uint32_t op1 = Op(1), op2 = Op(2), op3 = Op(3), op4 = Op(4);
  const uint32_t pos = Info.Position;
  TBaseMap& m = *ContextMap;

  m.SetContext(Hash(op1 & 0x3E0D7F7, S, prevOp & 0xE0D7F7, REX & 0x47u));
  m.SetContext(Hash(Hash(op1 & 0xE0D7F4, op2 & 0xE0D7F4, op3 & 0xE0D7F4),
                    S + 64 * Pack({W, (OpMask & 3) == 0, Mod(op3) == 3, Mod(op2) == 3, Mod(op1) == 3, modRM >= 0xC0}),
                    prevOp & 0xE0F7F4));
  m.SetContext(Hash(S, prevOp & 0xD7E4, 8 * OpType + (OpMask & 7),
                    Pack({(SIB & 7) == 5, (modRM & 0x38) == 0x38, modRM < 0x40})));
  // Each complexity level adds exactly four contexts to the first three, matching the count
  // 4*Complex+3 passed to CreateMap.
  if (Complex < 1) return;

  // Unhashed layout: 8*(pos&7) + (x&0xC7) is at most 56 + 199 = 255, so it fills bits 0..7. The
  // five conditions take bits 8..12, and bytesRead starts at bit 13.
  m.SetContext(8 * (pos & 7) + (x & 0xC7) +
               256 * Pack({x == B[5], B[2] >= 0x80, pos - Info.PosOf[0] < 3, B[2] == 0, (flags & 3) == 1}) +
               8192 * bytesRead);
  m.SetContext(S);
  m.SetContext(Hash(Hash(op1 & 0x7FC, op2 & 0x7FC), Hash(op3 & 0x7FC, op4 & 0x7FC), S, prevOp & 0x7FC));
  m.SetContext(Hash(prevOp & 0x31FFFFF, S, flags, REX));
  if (Complex < 2) return;

  // Pair(12) needs B[13], which is why B holds 14 entries.
  m.SetContext(Hash(Pair(12) | B[11] << 4 | (B[10] & 0xC7) << 12,
                    Pack({B[12] == 0xFF, x == 0xFF, B[2] == 0xFF, B[6] == 0xFF, x == 0, B[2] == 0, B[3] == 0, B[4] == 0,
                          B[5] == 0, B[6] == 0, B[7] == 0, B[8] == 0, B[9] == 0, B[12] == 0, (B[10] & 0x38) != 0})));
  m.SetContext(Hash(op1 & 0x3DFFF, state, 2 * bytesRead + (W ? 1 : 0), prevOp & 0xD7FF));
  m.SetContext(Hash(Pair(10) | B[9] << 4 | (B[8] & 0xC7) << 12,
                    256 * Pack({B[6] == 0xFF, B[2] == 0xFF, B[2] >= 0x80, B[2] == 0x48, B[10] == 0, B[7] == 0,
                                B[6] == 0, B[5] == 0, B[4] == 0, B[3] == 0, B[2] == 0, (B[8] & 0x38) != 0}) +
                        x));
  // Unhashed layout: Pair in bits 0..3, B[4] in bits 4..11, masked B[3] in bits 12..19, and the
  // seven conditions from bit 20.
  m.SetContext(Pair(5) | B[4] << 4 | (B[3] & 0xC7) << 12 |
               Pack({x == 0x89 || x == 0x8B, (B[3] & 0x38) != 0, x >= 0x10, x >= 0x80, x == 0xFF, B[2] == 0, x == 0})
                   << 20);
  if (Complex < 3) return;

  // The previous state pState enters here next to the current one. The byte itself is used only
  // while inside a multi-byte field.
  m.SetContext((bytesRead > 0 ? x : 0) + (4 * state + bytesRead + 64 * pState) * 16384 +
               256 * Pack({W, o16, bytesRead > 1 && (B[2] == 0 || B[2] == 0xFF), (flags & 3) == 1,
                           (prevOp & 0x1000) != 0 && (code & 0xF0) == 0x80, (code & 0xFE) != 0xE8}));
  m.SetContext(Hash(op1 & 0xE0D7F4, op2 & 0x3FCD7F4, S, prevOp & 0x3E0D7FF));
  // Same packing as above for the last three bytes, with the low three bits of the position at bit
  // 20.
  m.SetContext(Pair(3) | B[2] << 4 | (x & 0xC7) << 12 | (pos & 7) << 20);
  m.SetContext(Hash(Pair(7) | B[6] << 4 | (B[5] & 0xC7) << 12,
                    256 * Pack({(B[5] & 0x38) != 0, B[2] == 0xFF, B[4] == 0, B[3] == 0, B[2] >= 0x80, B[2] == 0,
                                B[2] == 0x48, B[2] == 0x89 || B[2] == 0x8B}) +
                        x));
}

}  // namespace tavo
