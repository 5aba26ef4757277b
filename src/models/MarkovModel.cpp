// SPDX-License-Identifier: MIT
#include "models/MarkovModel.h"

#include <algorithm>
#include <stdexcept>

#include "modelling/GlobalInfo.h"
#include "modelling/Mixer.h"
#include "modelling/StateTable.h"

namespace tavo {

namespace {
// Direct maps of the two highest orders: log2 of their tables in bytes.
constexpr uint32_t kOrderMap0Size = 9, kOrderMap1Size = 17;
// Equals the number of contexts ForEachMapContext visits for each allowed order.
uint32_t ContextCount(uint32_t MaxOrder) { return MaxOrder - 1; }
}  // namespace

TMarkovModel::TMarkovModel(uint32_t Size, uint32_t MaxOrder, bool Slow, const TAllocHints& Hints) {
  // MaxOrder 6, 7, 8, 9 and 10 give mOrder 6, 7, 9, 11 and 13.
  const uint32_t m = MaxOrder <= 6 ? 6 : 7;
  mOrder = 2 * MaxOrder - m;
  // Orders below 6, or an mOrder above kMaxContexts, are rejected before any allocation.
  if (MaxOrder < 6 || mOrder > kMaxContexts) throw std::logic_error("Markov model order outside 6..10");
  Contexts.assign(mOrder, 0);
  if (Slow)
    ContextMap = std::make_unique<TMarkovMap>(Size, ContextCount(MaxOrder), 31, Hints);
  else
    ContextMap = std::make_unique<TContextMap>(Size, ContextCount(MaxOrder), 0, Hints);
  fInputs = InputsFor(MaxOrder, Slow);
  // MaxOrder above 8 is exactly the case where mOrder exceeds 9, so the checks in Predict and
  // Update find these maps present.
  if (MaxOrder > 8) {
    sMap0 = std::make_unique<TStationaryMap>(kOrderMap0Size);
    // sMap0's context is set once here; NextByte sets only sMap1's.
    sMap0->SetContext(0);
    sMap1 = std::make_unique<TStationaryMap>(kOrderMap1Size);
  }
}

uint64_t TMarkovModel::MemoryNeeded(uint32_t Size, uint32_t MaxOrder, bool Slow) {
  const uint64_t Map = Slow ? TMarkovMap::MemoryNeeded(Size, ContextCount(MaxOrder))
                            : TContextMap::MemoryNeeded(Size, ContextCount(MaxOrder));
  const uint64_t OrderMaps =
      MaxOrder > 8 ? TStationaryMap::MemoryNeeded(kOrderMap0Size) + TStationaryMap::MemoryNeeded(kOrderMap1Size) : 0;
  return sizeof(TMarkovModel) + Map + OrderMaps;
}

void TMarkovModel::Predict(TMixer& Mixer) {
  const uint32_t state = *History0;
  Mixer.Add(Map0.Prob1(state));
  ContextMap->Predict(Mixer, state >> 4);
  if (mOrder > 9) {
    sMap0->Predict(Mixer);
    sMap1->Predict(Mixer);
  }
}

void TMarkovModel::Update(const TGlobalInfo& Info, TRingBuffer& /*Ring*/) {
  *History0 = NextState(*History0, Info.Bit);
  ContextMap->Update(Info);
  Map0.Update(Info.Bit);
  if (mOrder > 9) {
    sMap0->Update(Info);
    sMap1->Update(Info);
  }
  if (Info.BitCount < 8) {
    History0 = &Order0[Contexts[0] + Info.c0];
    // With one bit left, both possible next bytes are prefetched.
    if (Info.BitCount == 7) PrefetchNextByte(Info.c0, Info.c4);
    return;
  }
  NextByte(Info.c0, Info.c4);
}

namespace {

// "A".."Z" folded to "a".."z"; the word context and sMap1 see bytes this way.
inline uint32_t FoldCase(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace

void TMarkovModel::NextContexts(uint32_t c, uint32_t c4, uint32_t* Next) const {
  const uint32_t* C = Contexts.data();
  if (mOrder <= 6) {
    Next[0] = c * 256;
    Next[1] = ((c4 & 0xFFFF) * 32) | 0x57000000u;
    Next[2] = c4 * 768;
    Next[3] = c4 * 5;
    Next[4] = (C[4] * 352 + c * 13) & 0x3FFFFFFFu;  // a byte fades out after about six bytes
  } else {
    // Each order extends the old value of the one below; order 0 stays as it is.
    Next[0] = C[0];
    for (uint32_t i = 1; i <= mOrder - 2; ++i) Next[i] = C[i - 1] * 257 + c + 1;
  }
  const uint32_t x = FoldCase(c);
  // Letters, with case folded, extend the word hash; any other byte resets it to 0.
  Next[mOrder - 1] = (x >= 'a' && x <= 'z') ? (C[mOrder - 1] + x) * 56 : 0;
}

template <class TVisit>
void TMarkovModel::ForEachMapContext(const uint32_t* C, TVisit&& Visit) const {
  // Every order up to 5 is visited, and beyond that only odd ones, plus the word context. For
  // example, mOrder 13 visits 1..5, 7, 9, 11 and 12: nine contexts, matching ContextCount(10).
  for (uint32_t j = 1; j <= mOrder - 2; ++j)
    if (j < 6 || mOrder <= 7 || (j & 1)) Visit(C[j]);
  Visit(C[mOrder - 1]);
}

void TMarkovModel::NextByte(uint32_t c, uint32_t c4) {
  uint32_t next[kMaxContexts];
  NextContexts(c, c4, next);
  // New values go to a buffer first because NextContexts reads the old Contexts while computing
  // them.
  std::copy_n(next, mOrder, Contexts.begin());
  ForEachMapContext(Contexts.data(), [this](uint32_t ctx) { ContextMap->SetContext(ctx); });
  if (mOrder > 9) sMap1->SetContext(FoldCase(c));
  History0 = &Order0[Contexts[0] + 1];
}

void TMarkovModel::PrefetchNextByte(uint32_t c0, uint32_t c4) const {
  uint32_t next[kMaxContexts];
  for (uint32_t last = 0; last < 2; ++last) {
    const uint32_t c = ((c0 << 1) | last) & 255;
    NextContexts(c, c4 * 256 + c, next);
    uint32_t n = 0;
    ForEachMapContext(next, [&](uint32_t ctx) { ContextMap->PrefetchContext(ctx, n++); });
  }
}

void TMarkovModel::LoadDic(const TWordList& Dic) {
  for (const std::u16string& entry : Dic) {
    // Entries shorter than two characters are skipped. Each remaining word starts from zeroed
    // contexts and is fed as a space followed by the low byte of each character, training every
    // map as compression would.
    if (entry.size() < 2) continue;
    std::fill(Contexts.begin(), Contexts.end(), 0u);
    History0 = Order0;
    TGlobalInfo li;  // the shared record as it would be for this word alone
    auto feed = [&](uint32_t byte) {
      for (int k = 7; k >= 0; --k) {
        const uint32_t bit = (byte >> k) & 1;
        Map0.Prob1(*History0);
        ContextMap->Bypass();
        AdvanceGlobalInfo(li, bit, nullptr);
        *History0 = NextState(*History0, bit);
        History0 = &Order0[Contexts[0] + li.c0];
        Map0.Update(bit);
        ContextMap->Update(li);
        if (mOrder > 9) {
          sMap0->Update(li);
          sMap1->Update(li);
        }
      }
      NextByte(li.c0, li.c4);
      FinishByte(li);
    };
    feed(32);
    for (char16_t ch : entry) feed(static_cast<uint32_t>(ch) & 0xFF);
  }
  // Contexts are cleared again so that the real data begins from the same state as an empty
  // history.
  std::fill(Contexts.begin(), Contexts.end(), 0u);
  History0 = Order0;
}

}  // namespace tavo
