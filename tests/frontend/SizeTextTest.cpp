// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "frontend/SizeText.h"

using tavo::FormatByteCount;
using tavo::FormatMemorySize;
using tavo::FormatRatio;
using tavo::FormatSizeForPeople;
using tavo::ParseMemorySize;

namespace {

// Binary units, each 1024 times the one before.
constexpr uint64_t KiB = 1024, MiB = KiB << 10, GiB = MiB << 10, TiB = GiB << 10;

// ParseMemorySize gives the byte count, or nullopt for text it refuses, and both "0" and "max"
// give 0. K, M, G and T are 1024-based in either case and may be followed by "B" or "iB". A
// fraction needs digits on both sides of the point and a unit after it, and results past
// UINT64_MAX are refused.
TEST(SizeText, ParsesWhatUsersType) {
  struct Case {
    const char* text;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"0", 0},
      {"max", 0},
      {"MAX", 0},
      {"1234", 1234},
      {"1234B", 1234},
      {"800M", 800 * MiB},
      {"800m", 800 * MiB},
      {"1.5G", GiB + GiB / 2},
      {"2GiB", 2 * GiB},
      {"2gib", 2 * GiB},
      {"2GB", 2 * GiB},
      {"64k", 64 * KiB},
      {"1T", TiB},
      // A fraction of a unit is cut to whole bytes: 0.1 KiB is 102.4 bytes.
      {"0.1K", 102},
      {"0.0000000000000000000001G", 0},
      // The largest value there is, and one more.
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"16777216T", std::nullopt},  // 2^64 bytes
      {"16777215.5T", 16777215 * TiB + TiB / 2},
      // Not sizes.
      {"", std::nullopt},
      {"G", std::nullopt},
      {"-1G", std::nullopt},
      {"1.5", std::nullopt},  // a fraction of a byte
      {"1.G", std::nullopt},
      {".5G", std::nullopt},
      {"1 G", std::nullopt},
      {"1GG", std::nullopt},
      {"1iB", std::nullopt},
      {"1X", std::nullopt},
      {"1.5Gx", std::nullopt},
      {"maximum", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMemorySize(c.text), c.bytes) << '"' << c.text << '"';
}

// The expected texts use the largest unit that divides the count exactly, so 1.5 GiB is written as
// 1536M and UINT64_MAX stays in bytes. Zero is written "max", which parses back to 0, so each case
// round-trips.
TEST(SizeText, FormatsExactlyAndReadsBack) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "max"},
      {1, "1"},
      {1023, "1023"},
      {KiB, "1K"},
      {GiB + GiB / 2, "1536M"},
      {2 * GiB, "2G"},
      {3 * TiB, "3T"},
      {UINT64_MAX, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatMemorySize(c.bytes), c.text);
    EXPECT_EQ(ParseMemorySize(FormatMemorySize(c.bytes)), c.bytes) << c.text;
  }
}

// Messages never round a small size to "0.0 MiB" nor show "1024.0 KiB".
TEST(SizeText, SizesForPeople) {
  // Below 1024 the count is shown in bytes, with "byte" for 1; from KiB up it is shown with one
  // decimal. MiB - 1 would round to 1024.0 KiB and is shown as 1.0 MiB instead, while MiB - 512 is
  // exactly 1023.5 KiB.
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {100, "100 bytes"},
      {1023, "1023 bytes"},
      {KiB, "1.0 KiB"},
      {KiB + KiB / 2, "1.5 KiB"},
      {MiB - 1, "1.0 MiB"},  // rounds up into the next unit
      {MiB - KiB / 2, "1023.5 KiB"},
      {100 * MiB, "100.0 MiB"},
      {GiB + 7 * GiB / 10, "1.7 GiB"},
      {2 * TiB + TiB / 10, "2.1 TiB"},
      {UINT64_MAX, "16.0 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSizeForPeople(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(FormatByteCount(1), "1 byte");
  EXPECT_EQ(FormatByteCount(2), "2 bytes");
}

// The first argument over the second is shown as a percent with two decimals, so 1/4 gives 25.00%
// and 3/2 gives 150.00%. A zero second argument gives "empty original" whatever the first is.
TEST(SizeText, Ratios) {
  EXPECT_EQ(FormatRatio(68, 0), "empty original");
  EXPECT_EQ(FormatRatio(0, 0), "empty original");
  EXPECT_EQ(FormatRatio(1, 4), "25.00%");
  EXPECT_EQ(FormatRatio(3, 2), "150.00%");
}

}  // namespace
