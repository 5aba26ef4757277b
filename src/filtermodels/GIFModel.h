// SPDX-License-Identifier: MIT
// Block model for the LZW data of a GIF image. The bytes are coded as they are; an LZW
// decoder runs in step with the coder, places every decoded pixel on the logical screen
// and predicts the bits of the next code from the codes and pixels around the next pixel.
#pragma once

#include <array>
#include <cstdint>

#include "filtermodels/FilterModel.h"
#include "filtermodels/GroupMapWalk.h"
#include "filtermodels/ImageContext.h"  // TContextsSeen
#include "modelling/ContextMaps.h"
#include "modelling/StateMaps.h"

namespace tavo {

// The decoder's string table, with a hash index so that the model can ask whether a
// string is already known.
class TLZWDictionary {
 public:
  struct TLZWEntry {
    int16_t prevCode;  // the string without its last pixel, -1 for a single pixel
    int16_t Child;     // the string without its first pixel where known, else prevCode's
    uint8_t Code;      // the last pixel
    uint16_t Length;   // pixels in the string
  };
  static constexpr uint32_t kEntries = 4096;
  static constexpr int32_t kSlots = 9221;

  TLZWDictionary();

  // The entry of Prefix + Suffix, or the complement of the free slot where it would go.
  int32_t Find(int32_t Prefix, uint32_t Suffix) const;
  // Single pixels 0 .. 2^CodeSize - 1; the clear and end codes get no entries.
  void Reset(uint32_t CodeSize);
  void AddItem(int32_t Prefix, uint32_t Suffix);
  // Writes the string of Item (a valid entry) first pixel first, and per pixel the code
  // of the rest of the string from there; returns the first pixel.
  uint32_t OutputEntry(int32_t Item, uint8_t* PixelStack, int16_t* CodeStack, uint32_t& Length) const;

  std::array<TLZWEntry, kEntries> Dictionary;
  std::array<int16_t, kSlots> Hash;
  uint32_t Index = 0;  // the next free entry, at most 4096
};

class TGIFModel final : public TFilterModel {
 public:
  // The neighbourhood of the next pixel on the screen.
  struct TGIFContext {
    uint8_t WW, W, NW, N, NE, NEE, NEEE, NN, NNE, NNEE, S;
    int16_t Ctx, cdNW, cdN, cdNE;
  };
  static constexpr uint32_t kPixels = 1u << 17, kCodes = 1u << 16;

  // Size: log2 of the context map's table in bytes; Complexity 0 or 1.
  TGIFModel(uint32_t Size, uint32_t Complexity);
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) override;
  void Reset() override;

  uint32_t InputCount() const { return 3 * (nCtxs - 1) + 2; }

  TLZWDictionary Dictionary;
  std::array<uint8_t, 4096> PixelStack{};
  std::array<int16_t, 4096> CodeStack{};
  std::array<uint8_t, kPixels> Pixels{};
  std::array<int16_t, kCodes> Codes{};
  T3bitContextMap ContextMap;
  TGroupMapWalk<T3bitContextMap> Walk{ContextMap};
  TStateMap Map;
  TGIFContext Context{};
  int16_t ClearCode = 0, EOICode = 0;
  int16_t pCode = -1;
  int16_t Code = 0;
  uint32_t BlockIndex = 0;
  uint32_t BlockLength = 0, pBlockLength = 0;
  uint32_t CodeSize = 0;
  uint32_t BitIndex = 0;
  uint32_t bCount = 0;
  uint32_t X = 0, Y = 0;
  uint32_t nCtxs = 0;
  uint32_t Len = 0;
  uint32_t lc = 0;
  uint32_t Mask = 0;
  uint32_t Pos = 0;
  bool Done = false;
  bool Start = true;
  // The block's geometry and LZW minimum code size, copied at its set-up.
  TGIFImage fImage;
  uint32_t fMinSize = 0;
  // For tests: the context values last given to the map (20, unused ones 0), copied only
  // while attached.
  TContextsSeen* Seen = nullptr;

 private:
  void SetUp(TParseData& Data);
  // Expands code i into the stacks and places it; false when the block must end.
  bool Decode(int32_t i, TParseData& Data);
  bool Place(TParseData& Data);
  void Neighbourhood(const TParseData& Data);
  void SetContexts(const TGlobalInfo& Info);
  uint32_t T(uint32_t k) const;
  uint32_t Shifted(int16_t s, uint32_t k) const;
  uint8_t P(uint32_t i) const { return Pixels[(Pos + i) & (kPixels - 1)]; }
  int16_t C(uint32_t i) const { return Codes[(Pos + i) & (kCodes - 1)]; }
};

}  // namespace tavo
