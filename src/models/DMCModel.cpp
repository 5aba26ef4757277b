// SPDX-License-Identifier: MIT
#include "models/DMCModel.h"

#include <algorithm>
#include <stdexcept>

#include "modelling/Mixer.h"
#include "modelling/StateTable.h"

namespace tavo {

namespace {

uint32_t NodeCount(uint32_t Size) { return static_cast<uint32_t>((uint64_t{4} << (Size - 4)) / 3); }

constexpr uint32_t kInitialNodes = 65536;
constexpr uint32_t kStartCounts = 0x1001;  // w0 = w1 = 1, state 0

}  // namespace

uint64_t TDMCModel::MemoryNeeded(uint32_t Size) { return uint64_t{NodeCount(Size)} * sizeof(TDMCNode); }

TDMCModel::TDMCModel(uint32_t Size) : Table(Size >= 22 && Size <= 32 ? MemoryNeeded(Size) : 0) {
  if (Size < 22 || Size > 32) throw std::invalid_argument("DMC model size out of range");
  Len = NodeCount(Size);
  Nodes = reinterpret_cast<TDMCNode*>(Table.Data());
  Reset();
}

void TDMCModel::Reset() {
  for (uint32_t j = 0; j < 256; ++j) {
    for (uint32_t i = 0; i < 256; ++i) {
      TDMCNode& n = Nodes[256 * j + i];
      if (i < 127) {
        n.Next[0] = 256 * j + 2 * i + 1;
        n.Next[1] = 256 * j + 2 * i + 2;
      } else {
        // The eighth bit leads to the root of the block of the byte just completed.
        n.Next[0] = 256 * (i - 127);
        n.Next[1] = 256 * (i + 1);
      }
      n.Counts = kStartCounts;
    }
  }
  Top = kInitialNodes;
  Cur = 0;
  Threshold = 128;
}

void TDMCModel::Predict(TMixer& Mixer) {
  const uint32_t c = Nodes[Cur].Counts;
  Mixer.Add(Map.Prob1(StateOf(c)));
  const uint32_t w0 = W0(c), w1 = W1(c);
  Mixer.Add(((w1 + 5) * 4095) / (w0 + w1 + 10));
}

void TDMCModel::Update(const TGlobalInfo& Info, TRingBuffer& /*Ring*/) {
  const uint32_t b = Info.Bit;
  Map.Update(b);

  if (Top < Len) {
    const uint32_t cc = Nodes[Cur].Counts;
    const uint32_t n = b ? W1(cc) : W0(cc);
    if (n >= Threshold) {
      const uint32_t t = Nodes[Cur].Next[b];
      const uint32_t tc = Nodes[t].Counts;
      const uint32_t e = W0(tc), f = W1(tc);
      // Signed: a target with less weight than the transition into it is never cloned.
      if (static_cast<int32_t>(e + f) - static_cast<int32_t>(n) >= static_cast<int32_t>(2 * Threshold)) {
        const uint32_t r = (n * 4096) / (e + f);
        const uint32_t ce = (e * r) >> 12, cf = (f * r) >> 12;
        TDMCNode& clone = Nodes[Top];
        clone.Counts = (tc & 0xFF000000u) | (cf << 12) | ce;
        Nodes[t].Counts = (tc & 0xFF000000u) | ((f - cf) << 12) | (e - ce);
        clone.Next[0] = Nodes[t].Next[0];
        clone.Next[1] = Nodes[t].Next[1];
        Nodes[Cur].Next[b] = Top;
        Top += 1;
        if (Top == Len / 4 || Top == Len / 2) Threshold += 128;
      }
    }
  }

  // The rebuild waits for a byte boundary. Cur is then node 0, which the steps below
  // update and leave like any other node, as they always have.
  if (Top == Len && Info.BitCount == 8) Reset();

  TDMCNode& node = Nodes[Cur];
  uint32_t w0 = W0(node.Counts), w1 = W1(node.Counts);
  if (b)
    w1 = std::min(w1 + 7, 4095u);
  else
    w0 = std::min(w0 + 7, 4095u);
  node.Counts = (uint32_t{NextState(StateOf(node.Counts), b)} << 24) | (w1 << 12) | w0;
  Cur = node.Next[b];
}

}  // namespace tavo
