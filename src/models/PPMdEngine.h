// SPDX-License-Identifier: MIT
// Our own order-N PPM engine behind the PPMd model adapter. A context tree with suffix
// links holds symbol counts for every context of up to Order bytes that has occurred at
// least twice; escapes to shorter contexts are estimated by an adaptive table (secondary
// escape estimation, starting from method D's estimate) and symbols seen in a longer
// context are excluded from the shorter ones. Once per byte the whole 256-symbol
// distribution is computed into a cumulative table, so that each bit costs O(1).
//
// Its behaviour is part of the format of every file that uses the PPMd model: any change
// to what it computes needs a new golden file and a format decision.
#pragma once

#include <cstdint>
#include <memory>

#include "modelling/HashTables.h"

namespace tavo {

class TPPMdEngine {
 public:
  static constexpr uint32_t kMinOrder = 2;
  static constexpr uint32_t kMaxOrder = 64;
  static constexpr uint64_t kMinMemory = 1 << 16;
  static constexpr uint64_t kMaxMemory = uint64_t{1} << 31;

  TPPMdEngine() = default;
  ~TPPMdEngine();
  TPPMdEngine(const TPPMdEngine&) = delete;
  TPPMdEngine& operator=(const TPPMdEngine&) = delete;

  // The six entry points of the adapter's contract. Alloc never returns null (allocation
  // failure throws); Init takes the model order, the arena's bytes, and the behaviour
  // when the arena is full (1: forget everything and start again; no other value is
  // defined, all act as 1). Init returns false, leaving the engine unusable, when the
  // arguments are out of range or the arena cannot be had.
  static std::unique_ptr<TPPMdEngine> Alloc() { return std::make_unique<TPPMdEngine>(); }
  bool Init(uint32_t Order, uint64_t MemoryBytes, uint32_t WhenFull);
  // Probability that the next bit is 0, scaled to Scale and clamped to 1..Scale - 1.
  uint32_t Predict(uint32_t Scale) const;
  void SetBit(uint32_t Bit);
  void Quit();
  // Free is the destructor.

  bool Ready() const { return fArena != nullptr; }
  // Arena bytes in use (at most the Init argument) and restarts so far.
  uint64_t UsedBytes() const { return fTop; }
  uint64_t ArenaBytes() const { return fEnd; }
  uint32_t Restarts() const { return fRestarts; }
  // Order of the longest context the next byte is predicted from.
  uint32_t CurrentOrder() const;
  static uint64_t MemoryNeeded(uint64_t MemoryBytes);

 private:
  struct TContext;
  struct TStat;
  struct TVisit {
    uint32_t Context;
    uint32_t Cell;  // escape estimator used, or kNoCell when the context had nothing left
  };
  static constexpr uint32_t kNoCell = 0xFFFFFFFF;

  TContext* Ctx(uint32_t Offset) const;
  TStat* Stats(const TContext* C) const;
  uint32_t Allocate(uint32_t Bytes);
  uint32_t AllocateStats(uint32_t CapLog);
  void FreeStats(uint32_t Offset, uint32_t CapLog);
  uint32_t NewContext(uint32_t Order, uint32_t Suffix);
  TStat* Find(TContext* C, uint32_t Symbol) const;
  TStat* AddSymbol(TContext* C, uint32_t Symbol, uint32_t Freq);
  void Rescale(TContext* C);
  void Restart();
  void BuildDistribution();
  void UpdateByte(uint32_t Symbol);
  uint32_t EscapeCell(const TContext* C, uint32_t Count, uint32_t Total, bool Top) const;

  std::unique_ptr<TZeroedTable> fTable;
  uint8_t* fArena = nullptr;
  uint64_t fEnd = 0;
  uint64_t fTop = 0;
  uint32_t fFree[9] = {};  // free stat arrays by log2 capacity, linked through their first word
  uint32_t fOrder = 0;
  uint32_t fRoot = 0;
  uint32_t fCurrent = 0;  // the longest context of the next byte
  uint32_t fRestarts = 0;
  uint32_t fHitTop = 0;  // bytes in a row found in the longest context (at most 255)
  // Escape estimators: probability of an escape in 16 bits, and a count that slows it.
  std::unique_ptr<uint16_t[]> fSEE;
  std::unique_ptr<uint8_t[]> fSEECount;
  // The byte's distribution and where it stands.
  uint32_t fCum[257] = {};
  uint32_t fLo = 0, fHi = 256;
  uint32_t fBits = 0, fPartial = 0;
  TVisit fVisits[kMaxOrder + 2] = {};
  uint32_t fVisited = 0;
};

}  // namespace tavo
