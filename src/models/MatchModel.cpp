// SPDX-License-Identifier: MIT
#include "models/MatchModel.h"

#include <algorithm>

#include "modelling/Mixer.h"
#include "modelling/Numeric.h"

namespace tavo {

TMatchModel::TMatchModel(uint32_t Size, uint32_t Complexity, bool BypassAllowed, uint32_t MaxLength,
                         const TAllocHints& Hints)
    : MaxLen(MaxLength),
      Complex(Complexity),
      fBypassAllowed(BypassAllowed),
      Root(uint64_t{1} << Size, Hints),  // zeroed pages: a small file touches only a few of them
      Hashes(reinterpret_cast<uint32_t*>(Root.Data())) {
  // Root holds 2^Size bytes, that is 2^(Size-2) uint32 slots, so this is the slot mask: Size 20
  // gives 262144 slots and mask 262143.
  hashSize = static_cast<uint32_t>((uint64_t{1} << (Size - 2)) - 1);
  if (Complex >= 1) AltMap = std::make_unique<TStateMapN>(kStates);
  if (Complex == 2) DeltaMap = std::make_unique<TStateMapN>(kDeltaStates);
}

uint64_t TMatchModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  const uint64_t Alt = Complexity >= 1 ? sizeof(TStateMapN) + TStateMapN::MemoryNeeded(kStates) : 0;
  const uint64_t Delta = Complexity == 2 ? sizeof(TStateMapN) + TStateMapN::MemoryNeeded(kDeltaStates) : 0;
  // StateMap is a member, so only its table is added; AltMap and DeltaMap live on the heap, so
  // their object sizes are counted too.
  return sizeof(TMatchModel) + (uint64_t{1} << Size) + TStateMapN::MemoryNeeded(kStates) + Alt + Delta;
}

void TMatchModel::Predict(TMixer& Mixer) {
  // After a long match breaks at complexity 2, the rest of the byte is predicted from where it
  // broke (bDelta, lDelta) and from the pair of mispredicted byte and partial byte.
  if (Delta) {
    Mixer.AddStretched(0);
    Mixer.AddStretched(0);
    Mixer.AddStretched(Stretch(Map.Prob1(8 * (bDelta + 1) + 64 * lDelta)));
    Mixer.AddStretched(Stretch(DeltaMap->Prob1(256 * matchCh + Ch)));
    // Their next update trains the entry of the current partial byte.
    StateMap.Index = Ch;
    if (AltMap) AltMap->Index = Ch;
    return;
  }
  const uint32_t L = std::min(Len, MaxLen);
  uint32_t s1 = Ch, s2 = Ch;
  if (Len > 0) {
    const uint32_t e = ExpectedBit();
    if (Expected() == Ch) {
      // The context joins the clamped length with the expected bit: Len 10, e 1 gives a = 21; Len
      // 20, L 20, e 0 gives 2*5+24 = 34.
      const uint32_t a = Len < 16 ? 2 * L + e : 2 * (L / 4) + e + 24;
      s1 = 256 * a + prevCh;
      if (Complex >= 1) s2 = 256 * a + matchCh;
    } else {
      // The match breaks at this bit.
      Delta = Len > 5 && Complex == 2;
      // L 40 gives lDelta (40-6)>>5 = 1.
      lDelta = (L - 6) >> 5;
      Len = 0;
      bDelta = bCount;
    }
  }
  Mixer.AddStretched(Stretch(StateMap.Prob1(s1)));
  if (Complex >= 1) Mixer.AddStretched(Stretch(AltMap->Prob1(s2)));
  if (Complex == 2) {
    Mixer.AddStretched(Stretch(Map.Prob1((L + 7) >> 3)));
    Mixer.AddStretched(0);
    DeltaMap->Index = 0;
  }
}

void TMatchModel::Update(const TGlobalInfo& Info, TRingBuffer& Ring) {
  Ch = Info.c0;
  bCount += 1;
  if (!fBypass) {
    StateMap.Update(Info.Bit, 255);
    if (Complex >= 1) AltMap->Update(Info.Bit, 1023);
    if (Complex == 2) {
      Map.Update(Info.Bit);
      if (Delta) DeltaMap->Update(Info.Bit, 1023);
    }
  }
  // Everything below runs once per byte.
  if (bCount < 8) return;

  const uint32_t c = Ch;
  bCount = bDelta = lDelta = 0;
  Delta = false;
  if (Len == 0) fBypass = false;
  Hash1 = (Hash1 * 24 + c) & hashSize;
  Hash2 = (Hash2 * 160 + c) & hashSize;
  prevCh = c;
  Ch = 1;
  if (Len > 0) {
    MatchIndex += 1;
    // Past MaxLen the length only keeps growing when bypass is allowed.
    if (Len < MaxLen || fBypassAllowed) Len += 1;
  }
  if (Len == 0) Search(Hash1, Ring);
  // A match shorter than 2 found through Hash1 is dropped and the Hash2 slot is tried instead.
  if (Len < 2 && Complex >= 1) {
    Len = 0;
    Search(Hash2, Ring);
  }
  matchCh = Ring.Read(MatchIndex);
  // Both slots now point at the current position, so the next lookup of either context predicts
  // the byte that follows it.
  Hashes[Hash1] = Ring.uOffset;
  Hashes[Hash2] = Ring.uOffset;
}

void TMatchModel::Search(uint32_t h, const TRingBuffer& Ring) {
  MatchIndex = Hashes[h];
  if (MatchIndex == Ring.uOffset) return;
  // Verify backwards, never through the current write position.
  while (Len < MaxLen && ((MatchIndex - Len - 1) & Ring.Size) != Ring.uOffset &&
         Ring.Read(MatchIndex - Len - 1) == Ring.ReadBack(Len + 1))
    Len += 1;
}

}  // namespace tavo
