// SPDX-License-Identifier: MIT
// The shared image window and helpers, against values worked out by hand.
#include "filtermodels/ImageContext.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// Builds a window in which only N, W, NE, NW, deltaH, deltaV and the thresholds are set; the cases
// below read thresholds 0 to 2 as the edge, half and quarter limits on deltaH - deltaV, and
// threshold 3 as the upper clamp.
TImageContext Window(int32_t N, int32_t W, int32_t NE, int32_t NW, int32_t dH, int32_t dV, uint8_t T3 = 255) {
  TImageContext I;
  I.Thresholds[0] = 80, I.Thresholds[1] = 32, I.Thresholds[2] = 8, I.Thresholds[3] = T3;
  I.N = static_cast<uint8_t>(N), I.W = static_cast<uint8_t>(W), I.NE = static_cast<uint8_t>(NE);
  I.NW = static_cast<uint8_t>(NW), I.deltaH = dH, I.deltaV = dV;
  return I;
}

// Each case lands on one branch or on its boundary. For example, dH 30 and dV 10 differ by 20,
// which is above 8 and at most 32, so the result is (3 * 80 + 100) div 4 = 85.
TEST(ImageContext, GapPredictionTakesEachBranch) {
  // N = 100, W = 50, NE = 90, NW = 70 give p = 75 + 20 div 4 = 80.
  struct Case {
    const char* Name;
    int32_t N, W, NE, NW, dH, dV;
    uint8_t T3;
    int32_t Expected;
  } cases[] = {
      {"strong horizontal edge: N", 200, 10, 0, 0, 100, 10, 255, 200},
      {"strong vertical edge: W", 200, 10, 0, 0, 10, 100, 255, 10},
      {"difference exactly T0 is not an edge", 100, 50, 90, 70, 90, 10, 255, 90},
      {"(p + N) div 2", 100, 50, 90, 70, 60, 10, 255, 90},
      {"(p + W) div 2", 100, 50, 90, 70, 10, 60, 255, 65},
      {"(3p + N) div 4", 100, 50, 90, 70, 30, 10, 255, 85},
      {"(3p + W) div 4 truncates", 100, 50, 90, 70, 10, 30, 255, 72},
      {"flat: p", 100, 50, 90, 70, 10, 10, 255, 80},
      {"difference exactly T2 gives p", 100, 50, 90, 70, 18, 10, 255, 80},
      // (NE - NW) div 4 = -7 div 4 = -1 (toward zero, not -2): p = 10 - 1.
      {"negative quarter truncates toward zero", 10, 11, 0, 7, 0, 0, 255, 9},
      {"clamped to 255", 255, 255, 255, 0, 0, 0, 255, 255},
      {"clamped to T3", 200, 200, 200, 200, 0, 0, 100, 100},
      {"clamped to 0", 0, 0, 0, 40, 0, 0, 255, 0},
  };
  // The case name is streamed so that a failure shows which branch broke.
  for (const Case& c : cases) {
    EXPECT_EQ(GapPrediction(Window(c.N, c.W, c.NE, c.NW, c.dH, c.dV, c.T3)), c.Expected) << c.Name;
  }
}

// The cases cover the minimum, the maximum and the N + W - NW branch, with NW tied to the maximum
// and to the minimum, since ties pick the branch a strict test would miss.
TEST(ImageContext, LocoPredictionTakesEachBranch) {
  struct Case {
    const char* Name;
    int32_t N, W, NW, Expected;
  } cases[] = {
      {"NW above both: min", 50, 80, 90, 50},     {"NW equal to the max: min", 50, 80, 80, 50},
      {"NW below both: max", 50, 80, 10, 80},     {"NW equal to the min: max", 50, 80, 50, 80},
      {"NW between: N + W - NW", 50, 80, 60, 70}, {"all equal", 7, 7, 7, 7},
  };
  // NE and both deltas are 0 here, so the expected values follow from N, W and NW alone.
  for (const Case& c : cases) EXPECT_EQ(LocoPrediction(Window(c.N, c.W, 0, c.NW, 0, 0)), c.Expected) << c.Name;
}

TEST(ImageContext, UpdateShiftsTheWindowAndRecomputesThePredictions) {
  TImageContext I;
  I.Thresholds[0] = 80, I.Thresholds[1] = 32, I.Thresholds[2] = 8, I.Thresholds[3] = 255;
  // Fills the window with 127 so that the first update has a known left side and known rows above.
  InitImageContext(I, 127);
  EXPECT_EQ(I.Thresholds[0], 80) << "initialisation keeps the thresholds";

  // The field checks below show where the arguments go: the first becomes W, the second NEE, the
  // third NNEE and the fourth NNN.
  UpdateImageContext(I, 10, 20, 30, 40);
  // deltaH = deltaV = |10 - 127| = 117, so p = (127 + 10) div 2 = 68.
  EXPECT_EQ(I.deltaH, 117);
  EXPECT_EQ(I.deltaV, 117);
  EXPECT_EQ(I.Ctx, 68);
  EXPECT_EQ(I.LOCO, 10);        // NW = 127 >= max(N, W): min(N, W)
  EXPECT_EQ(I.Vector, 0x82);    // W < 68 and 2W - WW = -107 < 68
  EXPECT_EQ(I.VectorN, 0x006);  // N = NN = 127, NNN = 40: only 2N < 3NN and 3N < 4NN
  EXPECT_EQ(I.VectorW, 0x0DF);  // W = 10 below WW = 127 on all five; WW = WWW: bits 6, 7

  // Two more updates shift each row one column, so the first call's values move to WWW, N and NN.
  UpdateImageContext(I, 50, 60, 70, 80);
  UpdateImageContext(I, 1, 2, 3, 4);
  const struct {
    const char* Name;
    uint8_t Got, Expected;
  } fields[] = {
      {"W", I.W, 1},    {"WW", I.WW, 50},    {"WWW", I.WWW, 10},    {"NEE", I.NEE, 2},   {"NE", I.NE, 60},
      {"N", I.N, 20},   {"NW", I.NW, 127},   {"NWW", I.NWW, 127},   {"NNEE", I.NNEE, 3}, {"NNE", I.NNE, 70},
      {"NN", I.NN, 30}, {"NNW", I.NNW, 127}, {"NNWW", I.NNWW, 127}, {"NNN", I.NNN, 4},
  };
  for (const auto& f : fields) EXPECT_EQ(f.Got, f.Expected) << f.Name;
  // The 20 that entered as NEE has passed through NE, N and NW, so these two updates bring it to
  // NWW; the 30 reaches NNWW the same way.
  UpdateImageContext(I, 0, 0, 0, 0);
  UpdateImageContext(I, 0, 0, 0, 0);
  EXPECT_EQ(I.NWW, 20);
  EXPECT_EQ(I.NNWW, 30);

  // Re-initialising clears the derived Ctx and vectors as well as the window.
  InitImageContext(I, 127);
  EXPECT_EQ(I.Ctx, 0);
  EXPECT_EQ(I.VectorW, 0);
  EXPECT_EQ(I.NNWW, 127);
}

TEST(ImageContext, Helpers) {
  struct Case {
    const char* Name;
    // Got is int64_t so that helpers of different return types, from the uint8_t Clip to the
    // 32-bit Hash, compare in one table.
    int64_t Got, Expected;
  } cases[] = {
      {"Clip below", Clip(-1), 0},
      {"Clip above", Clip(256), 255},
      {"Clip inside", Clip(7), 7},
      {"ClampToNeighbours above", ClampToNeighbours(300, 10, 200, 50), 200},
      {"ClampToNeighbours below", ClampToNeighbours(-5, 10, 200), 10},
      {"ClampToNeighbours inside", ClampToNeighbours(100, uint8_t{10}, uint8_t{200}), 100},
      {"LogMeanDiff equal", LogMeanDiff(9, 9), 0},
      {"LogMeanDiff a > b: 8 + ILog2(150 div 100 + 1)", LogMeanDiff(100, 50), 9},
      {"LogMeanDiff a < b", LogMeanDiff(50, 100), 1},
      {"LogMeanDiff close and large: 8 + ILog2(399 div 2 + 1)", LogMeanDiff(200, 199), 15},
      {"LogMeanDiff 10, 14: ILog2(24 div 8 + 1)", LogMeanDiff(10, 14), 2},
      {"LogMeanDiff 1, 0", LogMeanDiff(1, 0), 8},
      {"LogMeanDiff 0, 255", LogMeanDiff(0, 255), 0},
      {"PackBits, first flag on top", PackBits(true, false, true), 5},
      {"PackBits one flag", PackBits(true), 1},
      {"Lsr of a negative value is logical", Lsr(-1, 28), 15},
      {"Lsr of -8 by 1", Lsr(-8, 1), 0x7FFFFFFC},
      {"Is", Is(3 > 2) + Is(2 > 3), 1},
      {"Hash without c and d uses 0xFFFFFFFF", Hash(5, 6), Hash(5, 6, 0xFFFFFFFF, 0xFFFFFFFF)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Expected) << c.Name;
}

}  // namespace
}  // namespace tavo
