// SPDX-License-Identifier: MIT
// Model of fixed-length records (tables, fixed-width text, database files, raw images):
// it finds the record length from the distances between repeats of a byte value, keeps
// the column of the coding position and predicts from the bytes above it. The filter
// imposes a length through Length and reads the column through Status.
#pragma once

#include <algorithm>
#include <cstdint>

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
  // directions alike. A length so set is held: the detector promotes no candidate over it
  // until the parser releases it (ReleaseAt, at the end of the table that gave it), since
  // a table's header knows its record size better than repeats of a byte do. Pending
  // changes are kept in position order; a full queue drops its oldest entry (both
  // directions drop the same one).
  void SetLengthAt(uint32_t At, uint32_t v) { Schedule(At, std::max(v, 1u)); }
  void ReleaseAt(uint32_t At) { Schedule(At, 0); }
  // The coder is about to code the byte at stream position Position: every pending change
  // due by then takes effect, in the order they were set.
  void Reach(uint32_t Position) {
    while (fPendingCount != 0 && fPending[0].At <= Position) {
      const uint32_t v = fPending[0].Length;
      if (v != 0) SetLength(v);
      fHeld = v != 0;
      for (uint32_t k = 1; k < fPendingCount; ++k) fPending[k - 1] = fPending[k];
      --fPendingCount;
    }
  }
  bool Held() const { return fHeld; }

  // The column, scaled into 0..31 for long records.
  uint32_t Status() const {
    // col was counted with the length in force at the last byte: an imposed shorter length
    // must not carry it past the 32 columns (a mixer context).
    if (rLength[0] <= 32) return std::min<uint32_t>(col, 31);
    return std::min<uint32_t>(static_cast<uint32_t>(uint64_t{32} * col / rLength[0]), 31);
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
    uint32_t At = 0, Length = 0;  // Length 0: release the held length
  };
  // A table's three changes and the next table's fit: the parse step runs at most 64
  // bytes ahead, and a table with its header spans more than that.
  static constexpr uint32_t kMaxPending = 8;
  void Schedule(uint32_t At, uint32_t v) {
    if (fPendingCount == kMaxPending) {
      for (uint32_t k = 1; k < kMaxPending; ++k) fPending[k - 1] = fPending[k];
      --fPendingCount;
    }
    fPending[fPendingCount++] = {At, v};
  }
  TPendingLength fPending[kMaxPending] = {};
  uint32_t fPendingCount = 0;
  bool fHeld = false;

  void ByteStep(const TGlobalInfo& Info, const TRingBuffer& Ring);
  void DetectPeriod(uint32_t c, const TRingBuffer& Ring);
  void PromoteCandidates();
  // min(floor(16 col / R), 15): the mixer context of the map and one of its contexts.
  uint32_t Column16() const { return std::min<uint32_t>(static_cast<uint32_t>(uint64_t{16} * col / rLength[0]), 15); }
};

}  // namespace tavo
