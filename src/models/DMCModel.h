// SPDX-License-Identifier: MIT
// Dynamic Markov coding: a graph of bit-level states that starts as an order-1 byte model
// and grows by cloning states reached often from one predecessor, so that contexts seen
// often get states of their own. No hashing and no byte contexts.
#pragma once

#include <cstdint>

#include "modelling/HashTables.h"
#include "modelling/StateMaps.h"
#include "models/Model.h"

namespace tavo {

// 12 bytes: the nodes reached after a 0 and a 1 bit, then the two transition weights
// (bits 0-11 and 12-23) and a bit-history state (bits 24-31).
struct TDMCNode {
  uint32_t Next[2];
  uint32_t Counts;
};
static_assert(sizeof(TDMCNode) == 12);

class TDMCModel final : public TModel {
 public:
  // Size: log2 of the node array's bytes, at least 22 so that the initial graph fits.
  explicit TDMCModel(uint32_t Size);
  static uint64_t MemoryNeeded(uint32_t Size);

  void Predict(TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TRingBuffer& Ring) override;
  uint32_t InputCount() const override { return 2; }
  // Rebuilds the initial graph: weights, states and threshold back to their start.
  void Reset();

  static uint32_t W0(uint32_t Counts) { return Counts & 4095; }
  static uint32_t W1(uint32_t Counts) { return (Counts >> 12) & 4095; }
  static uint32_t StateOf(uint32_t Counts) { return Counts >> 24; }

  TZeroedTable Table;
  TDMCNode* Nodes = nullptr;
  uint32_t Top = 0;
  uint32_t Cur = 0;
  uint32_t Len = 0;
  uint32_t Threshold = 0;
  TStateMap8b Map;
};

}  // namespace tavo
