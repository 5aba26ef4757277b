// SPDX-License-Identifier: MIT
#include "models/PPMdEngine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "modelling/Numeric.h"

namespace tavo {

// A context: its symbols, the context one byte shorter, and its order. 16 bytes.
struct TPPMdEngine::TContext {
  uint32_t Stats;     // arena offset of the symbol array
  uint32_t Suffix;    // arena offset of the context one byte shorter; 0 at the root
  uint32_t SummFreq;  // sum of the symbols' counts
  uint16_t NumStats;
  uint8_t Order;
  uint8_t CapLog;  // the symbol array holds 1 << CapLog entries
};

// A symbol of a context: its count and the context this symbol leads to (0: not yet made).
struct TPPMdEngine::TStat {
  uint8_t Symbol;
  uint8_t Unused;
  uint16_t Freq;
  uint32_t Successor;
};

namespace {

constexpr uint32_t kMass = 1u << 26;                 // probability mass shared out per byte
constexpr uint32_t kIncrement = 2;                   // count added when a symbol is seen again
constexpr uint32_t kMaxFreq = 1020;                  // counts halve beyond this
constexpr uint32_t kInherit = 24;                    // a new symbol's count: 1 + kInherit x its share where found
constexpr uint32_t kCells = 2048 + 28 * 16 * 8 * 8;  // escape estimators
constexpr uint32_t kCellLimit = 100;                 // their adaptation slows down to 1 / (limit + 2)
constexpr uint32_t kFirstOffset = 16;                // offset 0 stands for "none"

}  // namespace

TPPMdEngine::~TPPMdEngine() = default;

uint64_t TPPMdEngine::MemoryNeeded(uint64_t MemoryBytes) { return MemoryBytes + kCells * 3; }

TPPMdEngine::TContext* TPPMdEngine::Ctx(uint32_t Offset) const { return reinterpret_cast<TContext*>(fArena + Offset); }

TPPMdEngine::TStat* TPPMdEngine::Stats(const TContext* C) const { return reinterpret_cast<TStat*>(fArena + C->Stats); }

namespace {
// Bytes an update may need at most: a new context and a grown symbol array per order.
uint64_t Headroom(uint32_t Order) { return uint64_t{Order + 2} * (16 + 2 * 8 * 256); }
}  // namespace

bool TPPMdEngine::Init(uint32_t Order, uint64_t MemoryBytes, uint32_t /*WhenFull*/) {
  Quit();
  if (Order < kMinOrder || Order > kMaxOrder) return false;
  if (MemoryBytes < std::max(kMinMemory, 4 * Headroom(Order)) || MemoryBytes > kMaxMemory) return false;
  try {
    fTable = std::make_unique<TZeroedTable>(MemoryBytes);
    fSEE = std::make_unique<uint16_t[]>(kCells);
    fSEECount = std::make_unique<uint8_t[]>(kCells);
  } catch (const std::bad_alloc&) {
    Quit();
    return false;
  }
  fArena = fTable->Data();
  fEnd = MemoryBytes;
  fOrder = Order;
  fHitTop = 0;
  Restart();
  fRestarts = 0;
  BuildDistribution();
  return true;
}

void TPPMdEngine::Quit() {
  fTable.reset();
  fSEE.reset();
  fSEECount.reset();
  fArena = nullptr;
  fEnd = fTop = 0;
}

void TPPMdEngine::Restart() {
  // The arena's use, and so the byte at which the model restarts, follows from these
  // sizes (Headroom spells them out too): another layout would change stored files.
  static_assert(sizeof(TContext) == 16 && alignof(TContext) == 4);
  static_assert(sizeof(TStat) == 8 && alignof(TStat) == 4);
  fTop = kFirstOffset;
  std::fill(std::begin(fFree), std::end(fFree), 0u);
  fRoot = NewContext(0, 0);
  fCurrent = fRoot;
  fRestarts += 1;
}

uint32_t TPPMdEngine::Allocate(uint32_t Bytes) {
  // The caller made sure of the headroom before the update began.
  const uint32_t at = static_cast<uint32_t>(fTop);
  fTop += Bytes;
  return at;
}

uint32_t TPPMdEngine::AllocateStats(uint32_t CapLog) {
  if (const uint32_t at = fFree[CapLog]) {
    uint32_t next;
    std::memcpy(&next, fArena + at, 4);
    fFree[CapLog] = next;
    return at;
  }
  return Allocate(sizeof(TStat) << CapLog);
}

void TPPMdEngine::FreeStats(uint32_t Offset, uint32_t CapLog) {
  std::memcpy(fArena + Offset, &fFree[CapLog], 4);
  fFree[CapLog] = Offset;
}

uint32_t TPPMdEngine::NewContext(uint32_t Order, uint32_t Suffix) {
  const uint32_t at = Allocate(sizeof(TContext));
  TContext* C = new (fArena + at) TContext{};
  C->Suffix = Suffix;
  C->Order = static_cast<uint8_t>(Order);
  C->CapLog = 0;
  C->Stats = AllocateStats(0);
  return at;
}

TPPMdEngine::TStat* TPPMdEngine::Find(TContext* C, uint32_t Symbol) const {
  TStat* s = Stats(C);
  for (uint32_t i = 0; i < C->NumStats; ++i)
    if (s[i].Symbol == Symbol) return &s[i];
  return nullptr;
}

TPPMdEngine::TStat* TPPMdEngine::AddSymbol(TContext* C, uint32_t Symbol, uint32_t Freq) {
  if (C->NumStats == (1u << C->CapLog)) {
    const uint32_t grown = AllocateStats(C->CapLog + 1u);
    std::memcpy(fArena + grown, fArena + C->Stats, sizeof(TStat) * C->NumStats);
    FreeStats(C->Stats, C->CapLog);
    C->Stats = grown;
    C->CapLog += 1;
  }
  TStat* s = Stats(C) + C->NumStats;
  *s = TStat{static_cast<uint8_t>(Symbol), 0, static_cast<uint16_t>(Freq), 0};
  C->NumStats += 1;
  C->SummFreq += Freq;
  return s;
}

void TPPMdEngine::Rescale(TContext* C) {
  TStat* s = Stats(C);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < C->NumStats; ++i) {
    s[i].Freq = static_cast<uint16_t>((s[i].Freq + 1) / 2);
    sum += s[i].Freq;
  }
  C->SummFreq = sum;
}

uint32_t TPPMdEngine::CurrentOrder() const { return fArena ? Ctx(fCurrent)->Order : 0; }

uint32_t TPPMdEngine::EscapeCell(const TContext* C, uint32_t Count, uint32_t Total, bool Top) const {
  const uint32_t Order = C->Order;
  const uint32_t ob = Order < 4 ? Order : Order < 8 ? 4 + (Order - 4) / 2 : Order < 12 ? 6 : 7;
  const uint32_t run = fHitTop;
  if (Top && Count == 1) {
    // One symbol and nothing excluded, the usual case in long contexts: by its count,
    // how many symbols the context a byte shorter knows, and how long predictions from
    // the longest context have held.
    const uint32_t fb = Total < 16 ? Total : std::min<uint32_t>(27, 12 + ILog2(Total));
    uint32_t sb = 0;
    if (C->Suffix) {
      TContext* S = Ctx(C->Suffix);
      if (const TStat* x = Find(S, Stats(C)->Symbol)) sb = 1 + std::min<uint32_t>(14, (x->Freq * 15) / S->SummFreq);
    }
    const uint32_t rb = run < 3 ? run : run < 5 ? 3 : run < 9 ? 4 : run < 17 ? 5 : run < 33 ? 6 : 7;
    return 2048 + ((fb * 16 + sb) * 8 + rb) * 8 + ob;
  }
  const uint32_t nb = Count <= 4 ? Count - 1 : Count <= 6 ? 4 : Count <= 9 ? 5 : Count <= 15 ? 6 : 7;
  const uint32_t tb = std::min<uint32_t>(7, ILog2(Total / Count));
  return ((((ob * 8 + nb) * 8 + tb) * 2 + (Top ? 1 : 0)) * 2) + (run > 0 ? 1 : 0);
}

void TPPMdEngine::BuildDistribution() {
  uint32_t mass[256] = {};
  bool excluded[256] = {};
  uint32_t nExcluded = 0;
  uint32_t R = kMass;
  fVisited = 0;
  for (uint32_t c = fCurrent; c != 0; c = Ctx(c)->Suffix) {
    const TContext* C = Ctx(c);
    const TStat* s = Stats(C);
    uint32_t n = 0, T = 0;
    for (uint32_t i = 0; i < C->NumStats; ++i)
      if (!excluded[s[i].Symbol]) n += 1, T += s[i].Freq;
    TVisit& v = fVisits[fVisited++];
    v.Context = c;
    v.Cell = kNoCell;
    if (n == 0) continue;
    const uint32_t cell = EscapeCell(C, n, T, nExcluded == 0);
    if (fSEECount[cell] == 0 && fSEE[cell] == 0) {
      // First use: method D's estimate, n / 2 escapes in T / kIncrement occurrences.
      const uint64_t d = (uint64_t{n} * kIncrement * 32768) / T;
      fSEE[cell] = static_cast<uint16_t>(std::clamp<uint64_t>(d, 64, 65536 - 64));
    }
    v.Cell = cell;
    const uint32_t esc = static_cast<uint32_t>((uint64_t{R} * fSEE[cell]) >> 16);
    const uint32_t share = R - esc;
    uint32_t given = 0;
    for (uint32_t i = 0; i < C->NumStats; ++i) {
      const uint32_t sym = s[i].Symbol;
      if (excluded[sym]) continue;
      const uint32_t m = static_cast<uint32_t>((uint64_t{share} * s[i].Freq) / T);
      mass[sym] += m;
      given += m;
      excluded[sym] = true;
      nExcluded += 1;
    }
    R -= given;
  }
  // Order -1: what is left, shared evenly by the symbols never seen in these contexts.
  if (nExcluded < 256) {
    const uint32_t each = R / (256 - nExcluded);
    for (uint32_t i = 0; i < 256; ++i)
      if (!excluded[i]) mass[i] += each;
  }
  // One more for every symbol: none is ever impossible.
  fCum[0] = 0;
  for (uint32_t i = 0; i < 256; ++i) fCum[i + 1] = fCum[i] + mass[i] + 1;
  fLo = 0;
  fHi = 256;
  fBits = 0;
  fPartial = 0;
}

uint32_t TPPMdEngine::Predict(uint32_t Scale) const {
  if (!fArena || Scale < 2) return Scale / 2;
  const uint32_t mid = (fLo + fHi) / 2;
  const uint64_t zero = fCum[mid] - fCum[fLo], all = fCum[fHi] - fCum[fLo];
  const uint64_t p = (zero * Scale) / all;
  return static_cast<uint32_t>(std::clamp<uint64_t>(p, 1, Scale - 1));
}

void TPPMdEngine::SetBit(uint32_t Bit) {
  if (!fArena) return;
  const uint32_t mid = (fLo + fHi) / 2;
  if (Bit)
    fLo = mid;
  else
    fHi = mid;
  fPartial = fPartial * 2 + (Bit & 1);
  if (++fBits < 8) return;
  UpdateByte(fPartial & 255);
  BuildDistribution();
}

void TPPMdEngine::UpdateByte(uint32_t Symbol) {
  const uint32_t L = fVisited;
  uint32_t fi = 0;
  while (fi < L && !Find(Ctx(fVisits[fi].Context), Symbol)) ++fi;

  // Escape estimators learn from every context the symbol was looked for in.
  for (uint32_t i = 0; i <= fi && i < L; ++i) {
    const uint32_t cell = fVisits[i].Cell;
    if (cell == kNoCell) continue;
    const int32_t target = i < fi ? 65535 : 0;
    const int32_t p = fSEE[cell];
    const int32_t n = fSEECount[cell];
    fSEE[cell] = static_cast<uint16_t>(std::clamp(p + (target - p) / (n + 2), 32, 65535 - 32));
    if (n < static_cast<int32_t>(kCellLimit)) fSEECount[cell] = static_cast<uint8_t>(n + 1);
  }
  fHitTop = fi == 0 ? std::min(fHitTop + 1, 255u) : 0;

  if (fEnd - fTop < Headroom(fOrder)) {
    // The arena is full: forget the contexts and start again from the empty model.
    Restart();
    return;
  }

  // Counts: the symbol in the context it was found in, and (new) in every longer one,
  // starting from its share in the context that knew it.
  uint32_t inherit = 1;
  if (fi < L) {
    TContext* F = Ctx(fVisits[fi].Context);
    TStat* stats = Stats(F);
    uint32_t k = static_cast<uint32_t>(Find(F, Symbol) - stats);
    inherit = 1 + (kInherit * stats[k].Freq) / F->SummFreq;
    stats[k].Freq = static_cast<uint16_t>(stats[k].Freq + kIncrement);
    F->SummFreq += kIncrement;
    // Keep frequent symbols near the front, where lookups start.
    if (k > 0 && stats[k - 1].Freq < stats[k].Freq) std::swap(stats[k - 1], stats[k]), --k;
    if (stats[k].Freq > kMaxFreq) Rescale(F);
  }
  for (uint32_t i = 0; i < fi; ++i) AddSymbol(Ctx(fVisits[i].Context), Symbol, inherit);

  if (fi == L) {
    fCurrent = fRoot;
    return;
  }
  // The next longest context: the found one extended by the symbol (it has now occurred
  // twice), or at the order limit the one a byte shorter. Contexts are made from the
  // shortest missing one up, so that each finds its suffix already made.
  const uint32_t t = Ctx(fVisits[fi].Context)->Order == fOrder ? fi + 1 : fi;
  auto statIn = [&](uint32_t k) {
    TContext* C = Ctx(fVisits[k].Context);
    TStat* s = Find(C, Symbol);
    // Shorter contexts know every symbol a longer one does; should one not, it learns it.
    return s ? s : AddSymbol(C, Symbol, 1);
  };
  uint32_t j = t;
  while (j < L && statIn(j)->Successor == 0) ++j;
  while (j > t) {
    --j;
    const uint32_t suffix = j + 1 < L ? statIn(j + 1)->Successor : fRoot;
    const uint32_t child = NewContext(Ctx(fVisits[j].Context)->Order + 1u, suffix);
    statIn(j)->Successor = child;
  }
  fCurrent = statIn(t)->Successor;
}

}  // namespace tavo
