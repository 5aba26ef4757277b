// SPDX-License-Identifier: MIT
// The sparse, indirect and distance models: contexts worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/DistanceModel.h"
#include "models/IndirectModel.h"
#include "models/SparseModel.h"
#include "support/ModelDriver.h"

using namespace tavo;
using tavo::test::TeachBytes;

namespace {

// The raw contexts the model handed to its map for the next byte.
void ExpectContexts(const TContextModel& m, const std::vector<uint32_t>& Want, const std::string& Name) {
  auto* map = dynamic_cast<const TContextMap*>(m.ContextMap.get());
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->Index, Want.size()) << Name;
  for (uint32_t i = 0; i < Want.size(); ++i)
    EXPECT_EQ(map->Contexts[i], ContextHash(Want[i], i)) << Name << ", context " << i + 1;
}

template <class TM, class... A>
void Check(const std::string& Data, const std::vector<uint32_t>& Want, A... Args) {
  TM m(16, Args...);
  TGlobalInfo g;
  TRingBuffer ring(16);
  TeachBytes(m, g, ring, Data);
  ExpectContexts(m, Want, Data);
}

}  // namespace

// After "0123456789ABCDEF": b1..b4 = 'F' 'E' 'D' 'C', b5..b8 = 'B' 'A' '9' '8',
// B(12) = '4', B(16) = '0'.
TEST(SparseModel, ContextsOfAChosenByteMatchTheirHandWorkedValues) {
  Check<TSparseModel>("0123456789ABCDEF",
                      {
                          0x42424444,  // c4 & E0E0E0C0 = 40404040 | (c8 >> 4) & 0E0E0E0E = 02020404
                          0x43404540,  // c4 & FFC0FFC0
                          0x4440,      // (c4 >> 8) & FFF0
                          0x404540,    // c4 & F8FFE0
                          0x45,        // b2
                          0x404040,    // c4 & F8F8F8
                          0x30343843,  // b4, b8, B(12), B(16)
                          0x4144,      // b3, b6
                          0x43384541,  // b6, b2, b8, b4
                      },
                      1u);
  Check<TSparseModel>("0123456789ABCDEF", {0x42424444, 0x43404540, 0x4440, 0x404540}, 0u);
}

// The tables learn the byte before the predictions are read, so a repeat is seen at
// once; a pair seen for the first time reads 0 and the equality flags compare with 0.
// T2 and T3 keep two bytes: the fifth 'a' reads 6161, not 616161.
TEST(IndirectModel, StartOfStreamAndRepeats) {
  struct Case {
    std::string Data;
    std::vector<uint32_t> Want;
  } cases[] = {
      {"a", {0, 0, 0, 0x10061, 0x03000001, 0x4000, 0x6000, 0x4000, 0}},
      {"aa", {0, 0x61, 0x61, 0x6161, 0x0101, 0x604000, 0x6061, 0x4061, 0x6100}},
      {"aaa", {0x61, 0x6161, 0, 0x16161, 0x01610101, 0x604061, 0x6061, 0x614000, 0x6100}},
      {"aaaaa", {0x6161, 0x616161, 0x6161, 0x16161, 0x03610101, 0x604061, 0x606061, 0x614061, 0x6100}},
  };
  for (const Case& c : cases) Check<TIndirectModel>(c.Data, c.Want, 1u);
  Check<TIndirectModel>("aaaaa", {0x6161, 0x616161, 0x6161, 0x16161, 0x03610101}, 0u);
}

// Distances are Position minus the landmark's position, capped at 2047; at the start
// every landmark reads position 0.
TEST(DistanceModel, StartOfStreamLandmarksAndCap) {
  const uint32_t M = 65536;
  struct Case {
    std::string Name, Data;
    std::vector<uint32_t> Want;
  } cases[] = {
      {"first byte", "x", {M + 0x78, M + 0x78, M + 0x78, M + 0x78}},
      // FF ends a line: it is not taken as a high byte.
      {"FF first", "\xFF", {0xFF, M + 0x7F, M + 0x7F, M + 0x7F}},
      {"80 first", "\x80", {M + 0x80, M, M, 0}},
      // Line end at 1, high byte at 2, space at 3, capital at 0; 'z' completes position 5.
      // w = 'z' + 128 ' ' + 16384 ((90 >> 5) & 3).
      {"landmarks", "Q\n\x90 z", {3 * M + 0x207A, 2 * M + 0x107A, 4 * M + 0x107A, 2 * M + 0x107A}},
      {"capped", std::string(3000, 'x'), {2047 * M + 0x7878, 2047 * M + 0xFC78, 2047 * M + 0xFC78, 2047 * M + 0xFC78}},
  };
  for (const Case& c : cases) {
    TDistanceModel m(16, false);
    TGlobalInfo g;
    TRingBuffer ring(16);
    TeachBytes(m, g, ring, c.Data);
    ExpectContexts(m, c.Want, c.Name);
  }
}
