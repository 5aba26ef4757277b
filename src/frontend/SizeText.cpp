// SPDX-License-Identifier: MIT
#include "frontend/SizeText.h"

#include <cstdio>

#include "frontend/TextUtil.h"

namespace tavo {

namespace {

struct TUnit {
  char Letter;
  int Shift;
};
// Largest unit first, so FormatMemorySize picks the largest exact unit.
constexpr TUnit kUnits[] = {{'T', 40}, {'G', 30}, {'M', 20}, {'K', 10}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<uint64_t> ParseMemorySize(std::string_view Text) {
  if (SameTextIgnoringCase(Text, "max")) return 0;
  size_t at = 0;
  uint64_t whole = 0;
  const size_t start = at;
  for (; at < Text.size() && IsDigit(Text[at]); ++at) {
    const uint64_t digit = static_cast<uint64_t>(Text[at] - '0');
    // The overflow is checked before multiplying: whole * 10 + digit may not exceed UINT64_MAX.
    if (whole > (UINT64_MAX - digit) / 10) return std::nullopt;
    whole = whole * 10 + digit;
  }
  // A fraction or a unit without a leading digit, as in ".5G" or "K", is rejected.
  if (at == start) return std::nullopt;
  // Up to 18 fraction digits keep their value below 10^18, far from overflowing.
  uint64_t fraction = 0, scale = 1;
  if (at < Text.size() && Text[at] == '.') {
    ++at;
    const size_t first = at;
    for (; at < Text.size() && IsDigit(Text[at]); ++at) {
      // Extra digits are still consumed, so "1.0000000000000000000001G" parses but its tail adds
      // nothing.
      if (at - first >= 18) continue;  // beyond any byte's worth
      fraction = fraction * 10 + static_cast<uint64_t>(Text[at] - '0');
      scale *= 10;
    }
    if (at == first) return std::nullopt;
  }

  int shift = 0;
  std::string_view unit = Text.substr(at);
  if (!unit.empty()) {
    // Only the first unit character is upper-cased (ASCII only), to compare it with the unit
    // letters.
    const char letter = static_cast<char>(unit[0] >= 'a' && unit[0] <= 'z' ? unit[0] - 'a' + 'A' : unit[0]);
    for (const TUnit& u : kUnits)
      if (letter == u.Letter) shift = u.Shift;
    if (shift != 0) unit.remove_prefix(1);
    // The accepted endings are nothing, "B", and "iB" only after a unit letter: "2K", "2KB",
    // "2KiB" and "2B" pass, while "2iB" and "2X" fail.
    if (!(unit.empty() || SameTextIgnoringCase(unit, "B") || (shift != 0 && SameTextIgnoringCase(unit, "iB"))))
      return std::nullopt;
  }
  // "1.5" and "1.5B" are rejected.
  if (shift == 0 && scale != 1) return std::nullopt;  // a fraction of a byte

  if (shift != 0 && whole > (UINT64_MAX >> shift)) return std::nullopt;
  const uint64_t bytes = whole << shift;
  // fraction / scale < 1, so its share is below one unit; computed in 128 bits.
  const auto part = static_cast<uint64_t>((static_cast<unsigned __int128>(fraction) << shift) / scale);
  if (bytes > UINT64_MAX - part) return std::nullopt;
  return bytes + part;
}

std::string FormatMemorySize(uint64_t Bytes) {
  if (Bytes == 0) return "max";
  for (const TUnit& u : kUnits) {
    const uint64_t mask = (uint64_t{1} << u.Shift) - 1;
    // 1610612736 leaves a remainder for the T and G masks but none for M, giving "1536M".
    if ((Bytes & mask) == 0) return std::to_string(Bytes >> u.Shift) + u.Letter;
  }
  return std::to_string(Bytes);
}

std::string FormatByteCount(uint64_t Bytes) { return std::to_string(Bytes) + (Bytes == 1 ? " byte" : " bytes"); }

std::string FormatSizeForPeople(uint64_t Bytes) {
  constexpr const char* kNames[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (Bytes < 1024) return FormatByteCount(Bytes);
  // In tenths of the unit, rounded to nearest; a value that rounds up to 1024.0 moves to
  // the next unit, so "1024.0 KiB" never appears.
  int unit = 0;
  auto tenths = [&Bytes](int Shift) {
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (Shift - 1);
    return static_cast<uint64_t>((static_cast<unsigned __int128>(Bytes) * 10 + half) >> Shift);
  };
  while (unit + 1 < 6 && tenths(10 * (unit + 1)) >= 10240) ++unit;
  const uint64_t t = tenths(10 * (unit + 1));
  return std::to_string(t / 10) + "." + std::to_string(t % 10) + " " + kNames[unit];
}

std::string FormatRatio(uint64_t Compressed, uint64_t Original) {
  if (Original == 0) return "empty original";
  char text[32];
  // The ratio may exceed 100% when compression grew the data.
  std::snprintf(text, sizeof text, "%.2f%%", 100.0 * static_cast<double>(Compressed) / static_cast<double>(Original));
  return text;
}

}  // namespace tavo
