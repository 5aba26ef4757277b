// SPDX-License-Identifier: MIT
// The 9-byte options record stored in every compressed file. Its bit layout is a
// file format: only the accessors below read or write option bits.
#pragma once

#include <array>
#include <cstdint>

namespace tavo {

// Packed: the record is exactly the 9 bytes stored in a file.
#pragma pack(push, 1)
class TCompressionFlags {
 public:
  static constexpr int kSize = 9;

  TCompressionFlags() = default;
  TCompressionFlags(uint32_t word0, uint32_t word1, uint8_t extra) : Data{word0, word1}, Extra(extra) {}

  uint32_t Word0() const { return Data[0]; }
  uint32_t Word1() const { return Data[1]; }
  uint8_t ExtraByte() const { return Extra; }
  void SetWord0(uint32_t v) { Data[0] = v; }
  void SetWord1(uint32_t v) { Data[1] = v; }
  void SetExtraByte(uint8_t v) { Extra = v; }

  // Little-endian words, then Extra: exactly as stored in the container.
  std::array<uint8_t, kSize> ToBytes() const;
  static TCompressionFlags FromBytes(const uint8_t* bytes);

  bool operator==(const TCompressionFlags&) const = default;

#define TAVO_FLAG_FIELD(Name, word, shift, width)           \
  uint32_t Name() const { return Get(word, shift, width); } \
  void Set##Name(uint32_t v) { Put(word, shift, width, v); }

  // Word 0
  TAVO_FLAG_FIELD(MarkovMem, 0, 0, 2)
  TAVO_FLAG_FIELD(MarkovOrder, 0, 2, 2)
  TAVO_FLAG_FIELD(MixerComplexity, 0, 4, 2)
  TAVO_FLAG_FIELD(AdaptiveRate, 0, 6, 1)
  TAVO_FLAG_FIELD(SSELevel, 0, 7, 2)
  TAVO_FLAG_FIELD(RingBuffer, 0, 9, 2)
  TAVO_FLAG_FIELD(MatchMem, 0, 11, 2)
  TAVO_FLAG_FIELD(MatchComplex, 0, 13, 2)  // index + 1; 0 = match model off
  TAVO_FLAG_FIELD(BypassMode, 0, 15, 1)
  TAVO_FLAG_FIELD(TextMem, 0, 16, 2)
  TAVO_FLAG_FIELD(TextComplex, 0, 18, 1)
  TAVO_FLAG_FIELD(SparseMem, 0, 19, 2)
  TAVO_FLAG_FIELD(SparseComplex, 0, 21, 1)
  TAVO_FLAG_FIELD(ExeMem, 0, 22, 2)
  TAVO_FLAG_FIELD(ExeComplex, 0, 24, 2)
  TAVO_FLAG_FIELD(ImageMem, 0, 26, 2)
  TAVO_FLAG_FIELD(ImageComplex, 0, 28, 1)
  TAVO_FLAG_FIELD(IndirectMem, 0, 29, 2)
  TAVO_FLAG_FIELD(IndirectComplex, 0, 31, 1)
  // Word 1
  TAVO_FLAG_FIELD(DistanceMem, 1, 0, 2)
  TAVO_FLAG_FIELD(RecordMem, 1, 2, 2)
  TAVO_FLAG_FIELD(RecordComplex, 1, 4, 1)
  TAVO_FLAG_FIELD(DMCMem, 1, 5, 2)
  TAVO_FLAG_FIELD(AudioMem, 1, 7, 2)
  TAVO_FLAG_FIELD(AudioComplex, 1, 9, 1)
  TAVO_FLAG_FIELD(GIFMem, 1, 10, 2)
  TAVO_FLAG_FIELD(GIFComplex, 1, 12, 1)
  TAVO_FLAG_FIELD(JPEGMem, 1, 13, 2)
  TAVO_FLAG_FIELD(JPEGComplex, 1, 15, 1)
  TAVO_FLAG_FIELD(XMLMem, 1, 16, 2)
  TAVO_FLAG_FIELD(RAWMem, 1, 18, 2)
  TAVO_FLAG_FIELD(Ludicrous, 1, 20, 1)
  TAVO_FLAG_FIELD(Unused21, 1, 21, 1)
  TAVO_FLAG_FIELD(DicItalian, 1, 22, 1)
  TAVO_FLAG_FIELD(DicGerman, 1, 23, 1)
  TAVO_FLAG_FIELD(DicSpanish, 1, 24, 1)
  TAVO_FLAG_FIELD(DicFrench, 1, 25, 1)
  TAVO_FLAG_FIELD(DicEnglish, 1, 26, 1)
  TAVO_FLAG_FIELD(DicPortuguese, 1, 27, 1)
  TAVO_FLAG_FIELD(RGBTransform, 1, 28, 1)
  TAVO_FLAG_FIELD(Delta, 1, 29, 1)
  TAVO_FLAG_FIELD(EXECondJumps, 1, 30, 1)
  TAVO_FLAG_FIELD(EXE, 1, 31, 1)
  // Extra (word index 2 addresses the Extra byte)
  TAVO_FLAG_FIELD(PPMdMem, 2, 0, 2)
  TAVO_FLAG_FIELD(PPMdOrder, 2, 2, 2)
#undef TAVO_FLAG_FIELD

  // Extra bits 4-7 belong to the file's layout, not to the models: bit 4 says that padding
  // and a trailer follow the coded stream, bits 5-7 are kept for later layouts. Only the
  // compression job sets them, in the header it writes; a decoder reads them and clears
  // them before the record is used for anything else.
  static constexpr uint8_t kContainerBits = 0xF0;
  static constexpr uint8_t kTrailerBit = 0x10;
  static constexpr uint8_t kReservedContainerBits = 0xE0;
  bool HasTrailerBit() const { return (Extra & kTrailerBit) != 0; }
  bool HasReservedContainerBits() const { return (Extra & kReservedContainerBits) != 0; }
  bool HasContainerBits() const { return (Extra & kContainerBits) != 0; }
  // The record as the header of a file with padding and trailer stores it.
  TCompressionFlags WithTrailerBit() const {
    TCompressionFlags f = *this;
    f.Extra = static_cast<uint8_t>(f.Extra | kTrailerBit);
    return f;
  }
  // The options alone, as the models and the front ends see them.
  TCompressionFlags WithoutContainerBits() const {
    TCompressionFlags f = *this;
    f.Extra = static_cast<uint8_t>(f.Extra & ~kContainerBits);
    return f;
  }

 private:
  uint32_t Get(int word, int shift, int width) const {
    const uint32_t v = word < 2 ? Data[word] : Extra;
    return (v >> shift) & ((1u << width) - 1u);
  }
  void Put(int word, int shift, int width, uint32_t v) {
    const uint32_t mask = ((1u << width) - 1u) << shift;
    if (word < 2) {
      Data[word] = (Data[word] & ~mask) | ((v << shift) & mask);
    } else {
      Extra = static_cast<uint8_t>((Extra & ~mask) | ((v << shift) & mask));
    }
  }

  uint32_t Data[2] = {0, 0};
  uint8_t Extra = 0;
};
#pragma pack(pop)
static_assert(sizeof(TCompressionFlags) == TCompressionFlags::kSize);

}  // namespace tavo
