// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modelling/HashTables.h"
#include "models/RecordModel.h"
#include "support/ModelDriver.h"

using namespace tavo;
using tavo::test::TeachBytes;

namespace {

struct Fed {
  TGlobalInfo g;
  TRingBuffer ring{16};
};

// Lines of spaces ending in a line feed: only the line feed recurs at a distance above 1.
std::string SpaceLines(size_t Bytes, size_t Width = 80) {
  std::string s;
  for (size_t i = 0; i < Bytes; ++i) s += (i % Width == Width - 1) ? '\n' : ' ';
  return s;
}

}  // namespace

// Worked out by hand from the detection rules; see the notes in each row.
TEST(RecordModel, DetectsTheRecordLength) {
  struct Case {
    const char* Name;
    std::string Data;
    uint32_t Imposed;  // a length written before the data, 0 for none
    uint32_t R, Cand1, Count1;
  } cases[] = {
      // d = 1 is never a period.
      {"identical bytes", std::string(3000, 'a'), 0, 2, 3, 0},
      // The 4th line feed gives the first evidence for 80; the 10th brings the count to
      // 7 > 12 - ILog2(80) = 6, one byte too few here.
      {"80-byte lines, 799 bytes", SpaceLines(799), 0, 2, 80, 6},
      {"80-byte lines, 800 bytes", SpaceLines(800), 0, 80, 80, 0},
      // Above 4096 the evidence needed, max(12 - ILog2(r), 0), is 0: the first count
      // (the 4th line feed) adopts the length.
      {"8200-byte lines", SpaceLines(4 * 8200, 8200), 0, 8200, 8200, 0},
      // Twice a length above 32 is refused: the counts halve (7 -> 3) instead.
      {"twice an imposed 40", SpaceLines(800), 40, 40, 80, 3},
      {"twice an imposed 40, later", SpaceLines(1120), 40, 40, 80, 3},
      // A period of 3 (at most 10) needs the byte 5 and 6 periods back too, so the
      // evidence starts at byte 18 and reaches 12 > 12 - ILog2(3) = 11 at byte 29.
      {"period 3, 29 bytes", std::string("xyzxyzxyzxyzxyzxyzxyzxyzxyzxy"), 0, 2, 3, 11},
      {"period 3, 30 bytes", std::string("xyzxyzxyzxyzxyzxyzxyzxyzxyzxyz"), 0, 3, 3, 0},
      // A period of 3 inside a record whose length is a multiple of 3 is refused: 12 -> 6.
      {"period 3 inside an imposed 6", std::string("xyzxyzxyzxyzxyzxyzxyzxyzxyzxyz"), 6, 6, 3, 6},
  };
  for (const Case& c : cases) {
    TRecordModel m(16, 1);
    Fed f;
    if (c.Imposed) m.SetLength(c.Imposed);
    TeachBytes(m, f.g, f.ring, c.Data);
    EXPECT_EQ(m.Length(), c.R) << c.Name;
    EXPECT_EQ(m.rLength[1], c.Cand1) << c.Name;
    EXPECT_EQ(m.rCount[0], c.Count1) << c.Name;
    EXPECT_EQ(m.col, (c.Data.size() - 1) % m.Length()) << c.Name;
  }
}

// A length a parser set for a position applies when the coder reaches it, and like any
// imposed length it gives way once the detector promotes a candidate (80-byte lines,
// adopted after 800 bytes).
TEST(RecordModel, LengthSetForAPositionAppliesThereAndYieldsToTheDetector) {
  TRecordModel m(16, 0);
  Fed f;
  m.SetLengthAt(3, 37);
  m.Reach(2);
  EXPECT_EQ(m.Length(), 2u);
  m.Reach(3);
  EXPECT_EQ(m.Length(), 37u);
  EXPECT_EQ(m.PendingLengths(), 0u);
  TeachBytes(m, f.g, f.ring, SpaceLines(800));
  EXPECT_EQ(m.Length(), 80u);
}

// A shorter length imposed mid-record (a table's field descriptors after its header):
// until the next byte recounts the column, Status still stays within its 32 columns.
TEST(RecordModel, StatusStaysInItsColumnsWhenAShorterLengthIsImposed) {
  TRecordModel m(16, 0);
  Fed f;
  m.SetLength(181);
  TeachBytes(m, f.g, f.ring, std::string(100, 'x'));
  ASSERT_EQ(m.col, 99u);
  m.SetLength(32);
  EXPECT_EQ(m.Status(), 31u);
  TeachBytes(m, f.g, f.ring, "x");
  EXPECT_EQ(m.Status(), 100u % 32);
}

TEST(RecordModel, ColumnCountsThroughTheRecordOnceAdopted) {
  TRecordModel m(16, 0);
  Fed f;
  TeachBytes(m, f.g, f.ring, SpaceLines(800));
  for (uint32_t k = 0; k < 160; ++k) {
    TeachBytes(m, f.g, f.ring, k % 80 == 79 ? "\n" : " ");
    ASSERT_EQ(m.col, k % 80);
  }
}

TEST(RecordModel, StatusScalesLongRecordsIntoThirtyTwoColumns) {
  struct Case {
    uint32_t R, col, Status;
  } cases[] = {{100, 50, 16},
               {100, 99, 31},
               {32, 31, 31},
               {33, 32, 31},
               {20, 7, 7},
               {64, 2, 1},
               {2, 1, 1},
               // 32 col wraps at 2^32: 32 * 2^27 is 0, and 32 * (2^27 + 3) is 96.
               {0x10000000u, 0x08000000u, 0},
               {0x10000000u, 0x08000003u, 0},
               {40, 0x08000003u, 2}};
  TRecordModel m(16, 0);
  for (const Case& c : cases) {
    m.rLength[0] = c.R;
    m.col = c.col;
    EXPECT_EQ(m.Status(), c.Status) << c.R << "/" << c.col;
  }
}

TEST(RecordModel, ImposedLengthClearsTheCountsAndZeroIsTakenAsOne) {
  TRecordModel m(16, 0);
  m.rCount[0] = 5;
  m.rCount[1] = 9;
  m.SetLength(181);
  EXPECT_EQ(m.Length(), 181u);
  EXPECT_EQ(m.rCount[0], 0u);
  EXPECT_EQ(m.rCount[1], 0u);
  m.SetLength(0);
  EXPECT_EQ(m.Length(), 1u);
  Fed f;
  TeachBytes(m, f.g, f.ring, "abc");  // a column modulo 1, not a division by zero
  EXPECT_EQ(m.col, 0u);
}

// Five 6-byte records "ab,12\n" / "cd,34\n" alternating, the last one cut after '1'
// (byte 27, column 3). The bytes above the next position (byte 28) are bytes 22, 16,
// 10, 4: '4', '2', '4', '2'; a5 lies before the stream, 0. No byte recurs at equal
// distances often enough to move R from the 6 imposed.
TEST(RecordModel, ContextsOfAChosenByteMatchTheirHandWorkedValues) {
  TRecordModel m(16, 1);
  Fed f;
  m.SetLength(6);
  TeachBytes(m, f.g, f.ring, "ab,12\ncd,34\nab,12\ncd,34\nab,1");
  ASSERT_EQ(m.Length(), 6u);
  ASSERT_EQ(m.col, 3u);

  const uint32_t A = 0x32343234;  // a1 + 256 a2 + 65536 a3 + 2^24 a4
  const std::vector<uint32_t> want = {
      256 * 3 + 0x34,      // column and a1
      65536 * 3 + 0x3034,  // column and A & FCFF
      256 * 3 + '1',       // column and c
      0x34 + 256 * 3 + 4096 * 3 + 65536 * 3 + (3u << 20),
      Hash(0, 4 * 8 + 0, 5 * 64 + 6 * 8 + 4),  // classes: N of '4' then '\n'; W of "b,1"
      3,                                       // column
      Hash(A & 0xF0F0F0F0u, 0, 3),             // a5 = 0
      0x00343034 + (3u << 24),                 // A & FFFCFC and column
      256 * 0x34 + '1',                        // a1 and c
      '2',                                     // T2: what byte 16 found below ('4' above, '2' two above)
      8 + 16 * (0x34 / 8),                     // 16 col / R = 8
      0,                                       // R < 16
      Hash('1', 'a'),                          // c and B(R - 2) = byte 24
  };
  auto* map = dynamic_cast<TContextMap*>(m.ContextMap.get());
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->Index, want.size());
  for (uint32_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(map->Contexts[i], ContextHash(want[i], i)) << "context " << i + 1;

  // Direct maps: the column; a1 + c - byte 21 ('3'); a1 + byte 25 ('b') - byte 19 ('d');
  // byte 25 + c - byte 24 ('a') with the column mod 3.
  EXPECT_EQ(m.Map.Context, 3u * 256);
  EXPECT_EQ(m.Map2.Context, 50u * 256);
  EXPECT_EQ(m.Map3.Context, 50u * 256);
  EXPECT_EQ(m.Map4.Context, 50u * 256);
}

// Context 12 with a record length of 16 (imposed; no byte recurs at equal distances).
// Bytes: "ab  cd efgh  ij k" at 0..16, "l m" at 17..19, then "nopqrstuvwxyzABCD" at 20..36.
// A letter after a space sets prev to the position after it: 5, 8, 14, 17, 20. After byte
// k the position is k + 1 and the column k mod 16; the gap is min(16, 255, k + 1 - prev).
TEST(RecordModel, ContextTwelveWithARecordOfSixteenMatchesHandWorkedValues) {
  const std::string bytes = "ab  cd efgh  ij kl mnopqrstuvwxyzABCD";
  struct TCase {
    uint32_t At;  // the byte just completed
    uint32_t Gap, Col, Last2;
  } cases[] = {
      {12, 5, 12, 0x2020 + 1},  // ' ' after ' ': prev 8; two spaces add 1
      {13, 0, 13, 0x2060},      // 'i' after ' ': prev becomes 14 first
      {15, 2, 15, 0x6020},      // ' ' after 'j'
      {19, 0, 3, 0x2060},       // 'm' after ' ', the column wraps at 16
      {36, 16, 4, 0x4040},      // 17 bytes since prev 20: the record length caps the gap
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.At);
    TRecordModel m(16, 1);
    Fed f;
    m.SetLength(16);
    TeachBytes(m, f.g, f.ring, bytes.substr(0, c.At + 1));
    ASSERT_EQ(m.Length(), 16u);
    auto* map = dynamic_cast<TContextMap*>(m.ContextMap.get());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Contexts[11], ContextHash(Hash(c.Gap, c.Col, c.Last2), 11));
  }
}

TEST(RecordModel, LowComplexitySetsOnlyTheFirstFourContexts) {
  TRecordModel m(16, 0);
  Fed f;
  TeachBytes(m, f.g, f.ring, "record");
  auto* map = dynamic_cast<TContextMap*>(m.ContextMap.get());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->nContexts, 4u);
  EXPECT_EQ(map->Index, 4u);
}

// Before the first full record the bytes above are the zeros before the stream, and the
// clamped gradients stay inside their block; a negative horizontal difference gives 255.
TEST(RecordModel, GradientsClampAtTheEdges) {
  TRecordModel m(16, 0);
  Fed f;
  const std::string zero(1, '\0');
  TeachBytes(m, f.g, f.ring, "\x10\x80\x01");  // R = 2, column 0: a1 = B(2) = 0x80
  // Map2: a1 + c - B(3) = 0x80 + 1 - 0x10 = 0x71. Map3: 0x80 + B(3) - B(5) = 0x90.
  // Map4: B(3) + c - B(4) = 0x10 + 1 - 0 = 0x11.
  EXPECT_EQ(m.Map2.Context, 0x71u * 256);
  EXPECT_EQ(m.Map3.Context, 0x90u * 256);
  EXPECT_EQ(m.Map4.Context, 0x11u * 256);
  TeachBytes(m, f.g, f.ring, zero);  // c = 0, a1 = B(2) = 1, B(3) = 0x80, B(4) = 0x10, column 1
  // Map2: 1 + 0 - 0x80 < 0 -> 0. Map4: 0x80 + 0 - 0x10 = 0x70, + 256 for the column.
  EXPECT_EQ(m.Map2.Context, 0u);
  EXPECT_EQ(m.Map4.Context, (0x70u + 256) * 256);
  TeachBytes(m, f.g, f.ring, zero);  // B(3) + c - B(4) = 1 + 0 - 0x80 wraps -> 255, column 0
  EXPECT_EQ(m.Map4.Context, 255u * 256);
}
