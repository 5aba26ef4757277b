// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "engine/Container.h"

using namespace tavo;

namespace {

// Bit-at-a-time reflected CRC-32 without final inversion, over the low byte of each unit.
uint8_t ReferenceCheck(const std::u16string& Units) {
  // Only the low byte of each UTF-16 unit enters the CRC, so for a character above U+00FF the high
  // byte never counts. The result keeps the CRC's low 8 bits.
  uint32_t crc = kNameCrcStart;
  for (char16_t u : Units) {
    crc ^= static_cast<uint8_t>(u);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return static_cast<uint8_t>(crc);
}

// The layout built here is a length byte, the stored name bytes, the check byte, and then
// JobHeaderBytes zeros standing for the job header.
std::vector<uint8_t> Header(const std::string& Stored, uint8_t Check, size_t JobHeaderBytes) {
  std::vector<uint8_t> h{static_cast<uint8_t>(Stored.size())};
  for (char ch : Stored) h.push_back(static_cast<uint8_t>(ch));
  h.push_back(Check);
  h.resize(h.size() + JobHeaderBytes, 0);
  return h;
}

}  // namespace

// DecodeStoredName turns the stored bytes into UTF-16, with one U+FFFD per byte of a broken or cut
// sequence. NameCheckByte must equal the reference CRC over exactly those units.
TEST(NameHeader, CheckByteRunsOverUtf16Units) {
  const struct {
    std::string stored;
    std::u16string units;
  } cases[] = {
      {"", u""},
      {"photo.jpg", u"photo.jpg"},
      {"caf\xC3\xA9.txt", u"caf\u00E9.txt"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {"a\xC3", u"a\uFFFD"},                // a character cut by the length limit
      {"\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD"},
      {"\xFF\xC0\xAF", u"\uFFFD\uFFFD\uFFFD"},  // never valid UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(DecodeStoredName(c.stored), c.units);
    EXPECT_EQ(NameCheckByte(c.stored), ReferenceCheck(c.units));
  }
}

// A name longer than 127 bytes is cut at byte 127 even inside a character, and the partial
// sequence is kept. The check byte is taken over the stored bytes, so reading the header back
// still passes.
TEST(NameHeader, LongNamesAreCutTo127BytesAndStillPassTheCheck) {
  const struct {
    const char* what;
    std::string name;
    std::string stored;
  } cases[] = {
      {"200 ASCII characters", std::string(200, 'x'), std::string(127, 'x')},
      {"cut inside a 2-byte character", std::string(126, 'x') + "\xC3\xA9", std::string(126, 'x') + "\xC3"},
      {"cut inside a 4-byte character", std::string(125, 'x') + "\xF0\x9F\x98\x80", std::string(125, 'x') + "\xF0\x9F"},
      {"exactly 127 bytes", std::string(125, 'x') + "\xC3\xA9", std::string(125, 'x') + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream file;
    WriteNameHeader(file, c.name);
    const std::vector<uint8_t> expected = Header(c.stored, NameCheckByte(c.stored), 0);
    EXPECT_EQ(file.Bytes(), expected);
    // ReadNameHeader refuses a file whose job header is cut short, so one of kJobHeaderSize bytes
    // is appended before reading.
    const std::vector<uint8_t> job(kJobHeaderSize, 0);
    file.Write(job.data(), job.size());
    file.Seek(0);
    EXPECT_EQ(ReadNameHeader(file), c.stored);
    // Reading stops after the length byte, the name and the check byte, so the job header is left
    // for its own reader.
    EXPECT_EQ(file.Position(), c.stored.size() + 2);
  }
}

TEST(NameHeader, RefusesFilesThatAreNotCompressedFiles) {
  const std::string name = "data.bin";
  const uint8_t good = NameCheckByte(name);
  std::vector<uint8_t> tooLong = Header(name, good, kJobHeaderSize);
  // A length byte of 128 is just above the 127-byte limit.
  tooLong[0] = 128;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"ends inside the name", {8, 'd', 'a'}},
      {"no check byte", {8, 'd', 'a', 't', 'a', '.', 'b', 'i', 'n'}},
      {"check byte differs", Header(name, static_cast<uint8_t>(good + 1), kJobHeaderSize)},
      {"job header cut short", Header(name, good, kJobHeaderSize - 1)},
      {"length above 127", tooLong},
      {"name leaves the folder", Header("../x", NameCheckByte("../x"), kJobHeaderSize)},
      {"name is the parent folder", Header("..", NameCheckByte(".."), kJobHeaderSize)},
      {"name is the folder itself", Header("", NameCheckByte(""), kJobHeaderSize)},
  };
  // Every case yields no name. The closing valid header shows that the refusals come from the
  // faults shown, not from the helper.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream file(c.bytes);
    EXPECT_FALSE(ReadNameHeader(file).has_value());
  }
  TMemoryStream valid(Header(name, good, kJobHeaderSize));
  EXPECT_EQ(ReadNameHeader(valid), name);
}

TEST(NameHeader, InputsOf4GiBOrMoreAreRefused) {
  EXPECT_FALSE(CheckInputSize(0xFFFFFFFFull, "big.bin").has_value());
  // 0xFFFFFFFF bytes is accepted and 2^32 is refused. The message gives the size in GiB with two
  // decimals: 0x1A0000000 is 26 × 2^28 bytes, so it shows 6.50.
  EXPECT_EQ(CheckInputSize(0x100000000ull, "big.bin"), "File big.bin is too large [4.00 GiB]");
  EXPECT_EQ(CheckInputSize(0x1A0000000ull, "huge.iso"), "File huge.iso is too large [6.50 GiB]");
}
