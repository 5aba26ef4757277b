// SPDX-License-Identifier: MIT
// Model of x86/x64 machine code. After every byte a small instruction decoder advances
// (prefixes, opcode maps, ModRM and SIB bytes, displacements, immediates), so the model
// knows where in an instruction the next byte lies and what the last instructions were;
// its contexts come from that. The predictor reads Status as a mixer context.
#pragma once

#include <cstdint>

#include "models/ContextModel.h"

namespace tavo {

class TExeModel final : public TContextModel {
 public:
  // What the next byte is to the decoder. PARSE_FLAGS only names the operand step.
  enum TExeParserStatus : uint8_t {
    START = 0,
    PREF_OP_SIZE = 1,
    PREF_MULTIBYTE_OP = 2,
    PARSE_FLAGS = 3,
    EXTRA_FLAGS = 4,
    READ_OP3_38 = 5,
    READ_OP3_3A = 6,
    READ_8 = 7,
    READ_8_modRM = 8,
    READ_16 = 9,
    READ_16_f = 10,
    READ_32 = 11,
    READ_32_modRM = 12,
    READ_ModRM = 13,
    READ_SIB = 14,
    ERROR = 15,
  };

  // Size: log2 of the context map's table in bytes. Complexity 0..3 chooses 3, 7, 11 or
  // 15 contexts; 4 and above the same counts on the slow map.
  TExeModel(uint32_t Size, uint32_t Complexity);
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  void Predict(TMixer& Mixer) override { ContextMap->Predict(Mixer, state); }
  void Update(const TGlobalInfo& Info, TRingBuffer& Ring) override;

  // Decoder state, bytes read of the current field, REX.W and the opcode class.
  uint32_t Status() const { return state + 16 * bytesRead + 64 * ((REX >> 3) & 1) + 128 * OpType; }

  // One decoder step on the byte just completed.
  void Decode(uint32_t x);

  uint32_t Complex = 0;
  uint32_t DecodedOps[16] = {};
  uint32_t OpMask = 0;
  uint32_t OpIndex = 0;
  uint32_t OpType = 0;
  uint32_t prevOp = 0;
  uint32_t bytesRead = 0;
  TExeParserStatus pState = START;
  TExeParserStatus state = START;
  bool MustCheckREX = false;
  bool decoding = false;
  bool o16 = false;
  uint8_t prefix = 0;
  uint8_t code = 0;
  uint8_t modRM = 0;
  uint8_t SIB = 0;
  uint8_t REX = 0;
  uint8_t flags = 0;

 private:
  // The k-th most recent completed instruction word.
  uint32_t Op(uint32_t k) const { return DecodedOps[(OpIndex - k) & 15]; }
  void NewOpcode();
  void FlagStep();
  void OperandStep();
  void ModRMCheck();
  void DisplacementStep();
  void ImmediateStep();
  void SetContexts(const TGlobalInfo& Info, const TRingBuffer& Ring);
};

}  // namespace tavo
