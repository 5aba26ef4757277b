// SPDX-License-Identifier: MIT
// The raw-sample descriptor: how the parsers that find uncompressed sensor data (and 9- to
// 16-bit images) tell the raw image model the layout of the samples, in the block's Info.
// It is part of the format: a parser writes it, the filter checks it when the block is
// reported, and the model reads it.
#pragma once

#include <cstdint>

namespace tavo::raw {

inline constexpr uint32_t kExpectedBpsShift = 0;  // bits 0-3: significant bits - 1
inline constexpr uint32_t kBpsShift = 4;          // bits 4-7: bits a sample occupies - 1
inline constexpr uint32_t kControl = 1u << 8;     // every sixteenth byte is a control byte
inline constexpr uint32_t kLittleEndian = 1u << 9;
inline constexpr uint32_t kLeftAlign = 1u << 10;      // recorded only
inline constexpr uint32_t kPredefinedCfa = 1u << 11;  // bits 16-23 name a predefined table
inline constexpr uint32_t kChannelsShift = 14;        // bits 14-15: colours - 1
inline constexpr uint32_t kCfaShift = 16;             // bits 16-23: pattern or table number
inline constexpr uint32_t kCfaHeightShift = 24;       // bits 24-25: pattern rows - 1
inline constexpr uint32_t kCfaWidthShift = 26;        // bits 26-27: pattern columns - 1
inline constexpr uint32_t kPredefinedTables = 3;      // table numbers 0..2

constexpr uint32_t ExpectedBps(uint32_t Info) { return ((Info >> kExpectedBpsShift) & 15) + 1; }
constexpr uint32_t Bps(uint32_t Info) { return ((Info >> kBpsShift) & 15) + 1; }
constexpr uint32_t Channels(uint32_t Info) { return ((Info >> kChannelsShift) & 3) + 1; }
constexpr uint32_t CfaField(uint32_t Info) { return (Info >> kCfaShift) & 0xFF; }
constexpr uint32_t CfaHeight(uint32_t Info) { return ((Info >> kCfaHeightShift) & 3) + 1; }
constexpr uint32_t CfaWidth(uint32_t Info) { return ((Info >> kCfaWidthShift) & 3) + 1; }
// Colour of cell i (0..3) of an explicit pattern; cell 0 sits in bits 22-23.
constexpr uint32_t CfaCell(uint32_t Info, uint32_t i) { return (Info >> (kCfaShift + 6 - 2 * i)) & 3; }

// The sample range in Info2: 0 means all of 0 .. 2^Bits - 1, else maximum in the high
// half and minimum in the low half.
constexpr uint32_t RangeMax(uint32_t Info2, uint32_t Bits) { return Info2 == 0 ? (1u << Bits) - 1 : Info2 >> 16; }
constexpr uint32_t RangeMin(uint32_t Info2) { return Info2 & 0xFFFF; }

// What the raw image model relies on: a known predefined table, samples of 4 to 16 bits
// of which at most all are significant, and a row of at least one sample.
constexpr bool DescriptorSound(uint32_t Info, uint32_t Width) {
  if (Width == 0) return false;
  if ((Info & kPredefinedCfa) != 0 && ((Info >> kCfaShift) & 0xFF) >= kPredefinedTables) return false;
  return Bps(Info) >= 4 && ExpectedBps(Info) <= Bps(Info);
}

}  // namespace tavo::raw
