// SPDX-License-Identifier: MIT
// Model of fixed-length records (tables, fixed-width text, database files, raw images):
// it finds the record length from the distances between repeats of a byte value, keeps
// the column of the coding position and predicts from the bytes above it. The filter
// imposes a length through Length and reads the column through Status.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/Error.h"
#include "modelling/DirectMaps.h"
#include "models/ContextModel.h"

namespace tavo {

class TRecordModel final : public TContextModel {
 public:
  // Size: log2 of the context map's table in bytes. Complexity bit 0 adds nine contexts,
  // 2 and above choose the slow map.
  TRecordModel(uint32_t Size, uint32_t Complexity);
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  void Predict(TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TRingBuffer& Ring) override;
  // The map's inputs and two per direct map.
  uint32_t InputCount() const override { return nMapInputs + 8; }

  // The record length in use.
  uint32_t Length() const { return rLength[0]; }
  // Imposes a record length; the detector may later promote a candidate over it. A length
  // of 0 is taken as 1 (a column needs a non-zero length).
  void SetLength(uint32_t v) {
    rLength[0] = std::max(v, 1u);
    rCount[0] = rCount[1] = 0;
  }
  // A length a parser found for a later stream position: the filter parses ahead of the
  // coder by different distances in the two directions, so the parser only names the
  // position, and the filter applies it (Reach) when the coder gets there, in both
  // directions alike. Like any imposed length, the detector may promote a candidate over
  // it. Pending lengths are kept in the order they were set.
  void SetLengthAt(uint32_t At, uint32_t v) {
    // Never reached (see kMaxPending); dropping an entry would part the two directions.
    Require(fPendingCount < kMaxPending, TErrorKind::Internal, "Too many pending record lengths");
    fPending[fPendingCount++] = {At, std::max(v, 1u)};
  }
  // The coder is about to code the byte at stream position Position: every pending length
  // due by then takes effect, in the order they were set.
  void Reach(uint32_t Position) {
    while (fPendingCount != 0 && fPending[0].At <= Position) {
      SetLength(fPending[0].Length);
      for (uint32_t k = 1; k < fPendingCount; ++k) fPending[k - 1] = fPending[k];
      --fPendingCount;
    }
  }
  uint32_t PendingLengths() const { return fPendingCount; }

  // The column, scaled into 0..31 for long records.
  uint32_t Status() const {
    // col was counted with the length in force at the last byte: an imposed shorter length
    // must not carry it past the 32 columns (a mixer context).
    if (rLength[0] <= 32) return std::min<uint32_t>(col, 31);
    return std::min<uint32_t>(32 * col / rLength[0], 31);  // 32 col wraps at 2^32
  }

  uint32_t Complex = 0;
  uint32_t pos = 0;
  uint32_t col = 0;
  uint32_t prev = 0;
  uint32_t maskN = 0;
  uint32_t maskW = 0;
  uint32_t bPosLUT[256][4] = {};
  uint32_t rLength[3] = {2, 3, 4};
  uint32_t rCount[2] = {};
  uint8_t T2[65536] = {};
  TStationaryMap32 Map, Map2, Map3, Map4;

 private:
  struct TPendingLength {
    uint32_t At = 0, Length = 0;
  };
  // The dBASE parser sets at most two lengths per table, each due no later than the
  // table's end, and finds the next table only after that end, at least 34 bytes after
  // the last (a header is at least 65 bytes). The coder at p has applied everything due
  // by p, and the parse step has reached p + 63 at most: what is pending belongs to the
  // last table found by p and to at most two found in (p, p + 63], so six entries.
  static constexpr uint32_t kMaxPending = 6;
  TPendingLength fPending[kMaxPending] = {};
  uint32_t fPendingCount = 0;

  void ByteStep(const TGlobalInfo& Info, const TRingBuffer& Ring);
  void DetectPeriod(uint32_t c, const TRingBuffer& Ring);
  void PromoteCandidates();
  // min(floor(16 col / R), 15): the mixer context of the map and one of its contexts.
  uint32_t Column16() const { return std::min<uint32_t>(16 * col / rLength[0], 15); }  // 16 col wraps at 2^32
};

}  // namespace tavo
