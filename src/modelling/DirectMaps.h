// SPDX-License-Identifier: MIT
// Direct maps: one adaptive probability per (context, partial byte), no hashing.
// A context owns a block of 256 cells; the first bit of a byte uses cell 0 of the block,
// later bits the cell of the partial byte c0.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/Records.h"
#include "modelling/HashTables.h"
#include "modelling/Mixer.h"
#include "modelling/Numeric.h"
#include "modelling/StateMaps.h"

namespace tavo {

// A table of blocks of 256 cells and the current cell p. p starts at cell 0, since
// several owners predict before their first SetContext.
template <class TCell>
class TBlockMap {
 public:
  // Size: log2 of the table in bytes.
  TBlockMap(uint32_t Size, TCell Initial, const TAllocHints& Hints)
      : Root(MemoryNeeded(Size), Hints),
        Table(reinterpret_cast<TCell*>(Root.Data())),
        Mask(static_cast<uint32_t>(Cells() - 256)),
        p(Table) {
    Fill(Initial);
  }
  static uint64_t MemoryNeeded(uint32_t Size) { return uint64_t{1} << Size; }

  void SetContext(uint32_t ctx) {
    Context = (ctx * 256u) & Mask;
    p = Table + Context;
  }

  TZeroedTable Root;
  TCell* Table = nullptr;
  uint32_t Context = 0;
  uint32_t Mask = 0;
  TCell* p = nullptr;

 protected:
  uint64_t Cells() const { return Root.Bytes() / sizeof(TCell); }
  void Fill(TCell Value) { std::fill_n(Table, Cells(), Value); }
  // The next bit's cell: the partial byte within the current block.
  void Advance(const TGlobalInfo& Info) { p = Table + Context + Info.c0; }
};

// 16-bit probabilities, fixed rate 1/128. Size: log2 of the table in bytes (at least 9).
class TStationaryMap : public TBlockMap<uint16_t> {
 public:
  explicit TStationaryMap(uint32_t Size, const TAllocHints& Hints = {}) : TBlockMap(Size, 0x7FF0, Hints) {}

  void Predict(TMixer& Mixer) { Mixer.AddStretched(Stretch((*p + 8u) / 16u)); }
  void Update(const TGlobalInfo& Info) {
    const int32_t e = static_cast<int32_t>(Info.Bit * 65536u) - *p;
    // Step rounded half away from zero, so the cell settles inside 63..65473.
    const int32_t Step = (e + (e > 0 ? 64 : e < 0 ? -64 : 0)) / 128;
    const int32_t v = *p + Step;
    *p = static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
    Advance(Info);
  }
  void Bypass() {}
};

// 22-bit probability + 10-bit count per cell; count-based rate; two inputs (the stretched
// probability and a linear term). Size: log2 of the table in bytes (at least 10).
class TStationaryMap32 : public TBlockMap<uint32_t> {
 public:
  TStationaryMap32(uint32_t Size, uint32_t InitialRate, const TAllocHints& Hints = {})
      : TBlockMap(Size, 0, Hints), fSize(Size) {
    Reset(InitialRate);
  }

  void Predict(TMixer& Mixer) {
    Mixer.AddStretched(Stretch(cell::Prob12(*p)) / 2);
    Mixer.AddStretched(static_cast<int32_t>(*p >> 21) - 1024);
  }
  void Update(const TGlobalInfo& Info, uint32_t Limit) {
    *p = cell::Update(*p, Info.Bit, std::min(Limit, 1023u), 4194304, RateTable2);
    Advance(Info);
  }
  // Every cell to one half with count min(Rate, 1023): a larger count adapts slower.
  void Reset(uint32_t Rate) { Fill(0x7FF00000u + std::min(Rate, 1023u)); }

  uint32_t fSize = 0;
};

// 12-bit probability in bits 4..15, count 0..15 in bits 0..3; the rate falls as 1/n^2
// and a large error cuts the count by a third. Size: log2 of the table in bytes (>= 9).
class TDirectMap : public TBlockMap<uint16_t> {
 public:
  explicit TDirectMap(uint32_t Size, const TAllocHints& Hints = {}) : TBlockMap(Size, 0x7FF0, Hints) {}

  void Predict(TMixer& Mixer) { Mixer.AddStretched(Stretch(*p / 16u)); }
  void Update(const TGlobalInfo& Info) {
    int32_t q = *p >> 4;
    int32_t n = (*p & 15) + 1;
    const int32_t err = static_cast<int32_t>(Info.Bit * 4096u) - q;
    if (err >= 2560 || err <= -2560) n = std::max(2 * n / 3, 1);
    q += err / (n * n);
    q = q < 0 ? 0 : q > 4095 ? 4095 : q;
    *p = static_cast<uint16_t>(q * 16 + std::min(n, 15));
    Advance(Info);
  }
};

}  // namespace tavo
