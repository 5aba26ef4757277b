// SPDX-License-Identifier: MIT
// Dynamic Markov model: the initial graph, when a state is cloned and how the weights are
// shared, the capped weights and the rebuild that waits for a byte boundary.
#include <gtest/gtest.h>

#include <string>

#include "modelling/Mixer.h"
#include "modelling/Numeric.h"
#include "modelling/StateTable.h"
#include "models/DMCModel.h"
#include "support/ModelDriver.h"

using namespace tavo;

namespace {

constexpr uint32_t kSize = 22;  // the smallest graph: 349525 nodes

uint32_t Counts(uint32_t w0, uint32_t w1, uint32_t state = 0) { return (state << 24) | (w1 << 12) | w0; }

struct Driver {
  TGlobalInfo g;
  TRingBuffer ring{16};
  void Byte(TDMCModel& m, uint32_t byte) {
    for (int k = 7; k >= 0; --k) test::TeachBit(m, g, ring, (byte >> k) & 1);
  }
};

// One Update at a chosen place in a byte, with the model's fields set up by the caller.
void UpdateMidByte(TDMCModel& m, uint32_t bit, uint32_t bitCount = 3) {
  TGlobalInfo g;
  TRingBuffer ring(16);
  g.Bit = bit;
  g.BitCount = bitCount;
  m.Update(g, ring);
}

}  // namespace

TEST(DMCModel, InitialGraphIsAnOrderOneByteModel) {
  InitTables();
  TDMCModel m(kSize);
  EXPECT_EQ(m.Len, 349525u);
  EXPECT_EQ(m.Top, 65536u);
  EXPECT_EQ(m.Threshold, 128u);
  struct Case {
    uint32_t node, next0, next1;
  } cases[] = {
      {0, 1, 2},  // root of block 0
      {256 * 3 + 5, 256 * 3 + 11, 256 * 3 + 12},
      {256 * 3 + 126, 256 * 3 + 253, 256 * 3 + 254},  // last inner node
      {256 * 2 + 127, 0, 256 * 128},                  // first leaf: bytes 0 and 1
      {256 * 2 + 254, 256 * 127, 256 * 255},          // last leaf: bytes FE and FF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.Nodes[c.node].Next[0], c.next0) << c.node;
    EXPECT_EQ(m.Nodes[c.node].Next[1], c.next1) << c.node;
    EXPECT_EQ(m.Nodes[c.node].Counts, 0x1001u) << c.node;
  }
  // Both inputs start at one half: the second is (1 + 5) 4095 / 12 = 2047.
  TMixer mixer(2, 1, 1, false);
  m.Predict(mixer);
  EXPECT_EQ(mixer.InputIndex(), m.InputCount());
  EXPECT_EQ(mixer.pInputs()[1], Stretch(2047));
}

TEST(DMCModel, ResetPutsEveryInitialWeightBackToOne) {
  InitTables();
  TDMCModel m(kSize);
  Driver d;
  for (int i = 0; i < 400; ++i) d.Byte(m, "bacaxyz"[i % 7]);
  ASSERT_GT(m.Top, 65536u);
  m.Reset();
  EXPECT_EQ(m.Top, 65536u);
  EXPECT_EQ(m.Cur, 0u);
  EXPECT_EQ(m.Threshold, 128u);
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(m.Nodes[i].Counts, 0x1001u) << i;
}

// Bytes b a c a repeated: the root R of the block entered after "a" is the one state
// reached from two predecessors (the leaves of "a" in the blocks of b and of c), so it is
// the first to be cloned. Before the m-th take of the transition from c's leaf, R has
// been left 2m - 1 times by a 0 bit, so n = 1 + 7(m - 1) and e + f = 2 + 7(2m - 1);
// e + f - n = 7m + 1 first reaches 2 x 128 at m = 37 (n = 253, well past the 19 takes
// that make n >= 128). That take ends byte 4 x 36 + 3 = 147.
TEST(DMCModel, FirstCloneNeedsTheTargetsWeightToExceedTheTransitionsBy256) {
  InitTables();
  TDMCModel m(kSize);
  Driver d;
  const std::string cycle = "baca";
  const uint32_t R = 256 * (('a' >> 1) + 128);
  const uint32_t leafC = 256 * (('c' >> 1) + 128) + 127 + ('a' >> 1);
  for (uint32_t i = 0; i < 147; ++i) d.Byte(m, static_cast<uint8_t>(cycle[i % 4]));
  EXPECT_EQ(m.Top, 65536u) << "cloned too early";
  EXPECT_EQ(m.Nodes[leafC].Counts & 0xFFF000u, uint32_t{1 + 7 * 36} << 12);
  EXPECT_EQ(TDMCModel::W0(m.Nodes[R].Counts), 1u + 7 * 73);
  const uint32_t stateR = TDMCModel::StateOf(m.Nodes[R].Counts);

  d.Byte(m, 'a');  // byte 147
  ASSERT_EQ(m.Top, 65537u);
  EXPECT_EQ(m.Nodes[leafC].Next[1], 65536u);
  EXPECT_EQ(m.Cur, 65536u) << "the clone is entered at once";
  // r = 253 x 4096 div 513 = 2020; the clone takes 512 x 2020 >> 12 = 252 of w0 and
  // 1 x 2020 >> 12 = 0 of w1, with R's state and successors.
  EXPECT_EQ(m.Nodes[65536].Counts, Counts(252, 0, stateR));
  EXPECT_EQ(m.Nodes[R].Counts, Counts(260, 1, stateR));
  EXPECT_EQ(m.Nodes[65536].Next[0], m.Nodes[R].Next[0]);
  EXPECT_EQ(m.Nodes[65536].Next[1], m.Nodes[R].Next[1]);
}

// Shares worked by hand: n = 134, e + f = 390: r = 548864 div 390 = 1407, the clone gets
// 300 x 1407 >> 12 = 103 and 90 x 1407 >> 12 = 30; n = 200, e + f = 500: r = 1638, the
// clone gets 655200 >> 12 = 159 and 163800 >> 12 = 39.
TEST(DMCModel, CloneTestAtItsEdges) {
  InitTables();
  struct Case {
    const char* what;
    uint32_t bit, n, e, f;
    bool clones;
    uint32_t cloneW0, cloneW1;
  } cases[] = {
      {"18 takes are not enough", 1, 1 + 7 * 18, 1000, 1000, false, 0, 0},
      {"19 takes with e + f - n = 256", 1, 1 + 7 * 19, 300, 90, true, 103, 30},
      {"19 takes with e + f - n = 255", 1, 1 + 7 * 19, 300, 89, false, 0, 0},
      {"the 0 transition counts w0", 0, 200, 400, 100, true, 159, 39},
      // Unsigned, 100 - 200 would wrap to a huge value and clone a nearly empty target.
      {"target lighter than the transition", 1, 200, 60, 40, false, 0, 0},
  };
  for (const Case& c : cases) {
    TDMCModel m(kSize);
    const uint32_t cur = 1000, t = 2000;
    m.Cur = cur;
    m.Nodes[cur].Counts = c.bit ? Counts(1, c.n) : Counts(c.n, 1);
    m.Nodes[cur].Next[c.bit] = t;
    m.Nodes[t].Counts = Counts(c.e, c.f, 9);
    UpdateMidByte(m, c.bit);
    EXPECT_EQ(m.Top, c.clones ? 65537u : 65536u) << c.what;
    if (!c.clones) {
      EXPECT_EQ(m.Cur, t) << c.what;
      continue;
    }
    EXPECT_EQ(m.Cur, 65536u) << c.what;
    EXPECT_EQ(m.Nodes[65536].Counts, Counts(c.cloneW0, c.cloneW1, 9)) << c.what;
    EXPECT_EQ(m.Nodes[t].Counts, Counts(c.e - c.cloneW0, c.f - c.cloneW1, 9)) << c.what;
  }
}

TEST(DMCModel, ThresholdGrowsAtAQuarterAndAtHalfTheGraph) {
  InitTables();
  TDMCModel m(kSize);
  const uint32_t steps[] = {m.Len / 4, m.Len / 2};
  uint32_t expected = 128;
  for (uint32_t top : steps) {
    m.Top = top - 1;
    m.Cur = 1000;
    m.Nodes[1000].Counts = Counts(1, 400);
    m.Nodes[1000].Next[1] = 2000;
    m.Nodes[2000].Counts = Counts(2000, 2095);
    UpdateMidByte(m, 1);
    expected += 128;
    EXPECT_EQ(m.Top, top);
    EXPECT_EQ(m.Threshold, expected);
  }
}

TEST(DMCModel, WeightsSaturateAt4095AndAreNeverHalved) {
  InitTables();
  struct Case {
    uint32_t bit, w0, w1, after0, after1;
  } cases[] = {
      {1, 10, 4090, 10, 4095},  // 4097 is capped
      {1, 10, 4095, 10, 4095},  // stays
      {0, 4089, 4095, 4095, 4095},
      {0, 4095, 3, 4095, 3},
  };
  for (const Case& c : cases) {
    TDMCModel m(kSize);
    m.Top = m.Len;  // no cloning
    m.Cur = 1000;
    m.Nodes[1000].Counts = Counts(c.w0, c.w1);
    UpdateMidByte(m, c.bit);
    EXPECT_EQ(m.Nodes[1000].Counts, Counts(c.after0, c.after1, NextState(0, c.bit))) << c.w0 << " " << c.w1;
  }
}

// A clone that fills the graph in the middle of a byte stops cloning; the rebuild comes
// with the byte's last bit, and that bit then moves on from the fresh root.
TEST(DMCModel, FullGraphRebuildsAtTheNextByteBoundary) {
  InitTables();
  TDMCModel m(kSize);
  auto heavyTransition = [&] {
    m.Cur = 1000;
    m.Nodes[1000].Counts = Counts(1, 400);
    m.Nodes[1000].Next[1] = 2000;
    m.Nodes[2000].Counts = Counts(2000, 2095);
  };
  m.Nodes[5].Counts = Counts(50, 50);
  m.Top = m.Len - 1;
  heavyTransition();
  UpdateMidByte(m, 1, 3);
  ASSERT_EQ(m.Top, m.Len);
  EXPECT_EQ(m.Cur, m.Len - 1);
  // A full graph clones nothing, and nothing is rebuilt before the byte ends.
  for (uint32_t bitCount = 4; bitCount <= 7; ++bitCount) {
    heavyTransition();
    UpdateMidByte(m, 1, bitCount);
    EXPECT_EQ(m.Cur, 2000u);
  }
  EXPECT_EQ(m.Top, m.Len);
  EXPECT_EQ(m.Nodes[5].Counts, Counts(50, 50));

  m.Cur = 3000;
  m.Nodes[3000].Counts = Counts(1, 400);
  UpdateMidByte(m, 1, 8);
  EXPECT_EQ(m.Top, 65536u);
  EXPECT_EQ(m.Threshold, 128u);
  EXPECT_EQ(m.Nodes[5].Counts, 0x1001u);
  EXPECT_EQ(m.Nodes[3000].Counts, 0x1001u);
  // The rebuild leaves node 0 current, so the byte's last bit is learned there and moves
  // on from it: the stated order of the steps, kept as files rely on it.
  EXPECT_EQ(m.Nodes[0].Counts, Counts(1, 8, NextState(0, 1)));
  EXPECT_EQ(m.Cur, 2u);
}
