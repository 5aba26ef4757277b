// SPDX-License-Identifier: MIT
#include "engine/Container.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/Error.h"
#include "core/Hash64.h"
#include "core/Utf8.h"
#include "filter/FilterParts.h"

namespace tavo {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

bool ReadExactly(TStream& In, void* Buffer, size_t Count) { return In.Read(Buffer, Count) == Count; }

}  // namespace

std::string StoredName(std::string_view Utf8Name) { return std::string(Utf8Name.substr(0, kMaxStoredName)); }

std::u16string DecodeStoredName(std::string_view Stored) { return Utf8ToUtf16(Stored, TInvalidUtf8::Replace); }

uint8_t NameCheckByte(std::string_view Stored) {
  uint32_t crc = kNameCrcStart;
  for (char16_t unit : DecodeStoredName(Stored)) crc = (crc >> 8) ^ kCrcTable[(crc ^ unit) & 0xFF];
  return static_cast<uint8_t>(crc);
}

std::vector<uint8_t> BuildNameHeader(std::string_view Utf8Name) {
  const std::string stored = StoredName(Utf8Name);
  std::vector<uint8_t> header;
  header.reserve(stored.size() + 2);
  header.push_back(static_cast<uint8_t>(stored.size()));
  header.insert(header.end(), stored.begin(), stored.end());
  header.push_back(NameCheckByte(stored));
  return header;
}

void WriteNameHeader(TStream& Out, std::string_view Utf8Name) {
  const std::vector<uint8_t> header = BuildNameHeader(Utf8Name);
  Out.Write(header.data(), header.size());
}

bool IsSafeStoredName(std::string_view Stored) {
  if (Stored.empty() || Stored == "." || Stored == "..") return false;
  for (char c : Stored)
    if (c == '/' || c == '\0') return false;
  return true;
}

std::optional<std::string> ReadNameHeader(TStream& In) {
  uint8_t length = 0;
  if (!ReadExactly(In, &length, 1) || length > kMaxStoredName) return std::nullopt;
  std::string name(length, '\0');
  uint8_t check = 0;
  if (!ReadExactly(In, name.data(), length) || !ReadExactly(In, &check, 1)) return std::nullopt;
  if (check != NameCheckByte(name) || !IsSafeStoredName(name)) return std::nullopt;
  const uint64_t size = In.Size(), position = In.Position();
  if (size < position || size - position < kJobHeaderSize) return std::nullopt;
  return name;
}

std::optional<std::string> CheckInputSize(uint64_t Size, std::string_view Name) {
  if (Size <= kMaxInputSize) return std::nullopt;
  const std::string name(Name);
  const double gib = static_cast<double>(Size) / (1024.0 * 1024.0 * 1024.0);
  const int n = std::snprintf(nullptr, 0, "File %s is too large [%.2f GiB]", name.c_str(), gib);
  std::string message(static_cast<size_t>(n), '\0');
  std::snprintf(message.data(), message.size() + 1, "File %s is too large [%.2f GiB]", name.c_str(), gib);
  return message;
}

void WriteJobHeader(TStream& Out, uint32_t Size, const TCompressionFlags& Flags) {
  std::array<uint8_t, kJobHeaderSize> header{};
  for (int k = 0; k < 4; ++k) header[k] = static_cast<uint8_t>(Size >> (8 * k));
  const auto flags = Flags.ToBytes();
  std::copy(flags.begin(), flags.end(), header.begin() + 4);
  Out.Write(header.data(), header.size());
}

bool ReadJobHeader(TStream& In, uint32_t& Size, TCompressionFlags& Flags) {
  std::array<uint8_t, kJobHeaderSize> header{};
  if (!ReadExactly(In, header.data(), header.size())) return false;
  Size = uint32_t{header[0]} | (uint32_t{header[1]} << 8) | (uint32_t{header[2]} << 16) | (uint32_t{header[3]} << 24);
  Flags = TCompressionFlags::FromBytes(header.data() + 4);
  return true;
}

namespace {

void Put(uint8_t* At, uint64_t Value, int Bytes) {
  for (int k = 0; k < Bytes; ++k) At[k] = static_cast<uint8_t>(Value >> (8 * k));
}

uint64_t Get(const uint8_t* At, int Bytes) {
  uint64_t v = 0;
  for (int k = Bytes - 1; k >= 0; --k) v = (v << 8) | At[k];
  return v;
}

}  // namespace

std::array<uint8_t, kTrailerPadding + kTrailerSize> BuildTrailer(const TTrailer& Trailer) {
  std::array<uint8_t, kTrailerPadding + kTrailerSize> bytes{};
  uint8_t* t = bytes.data() + kTrailerPadding;
  std::copy(kTrailerId.begin(), kTrailerId.end(), t);
  Put(t + 8, kTrailerVersion, 2);
  Put(t + 10, kTrailerSize, 2);
  Put(t + 12, Trailer.ParserSet, 4);
  Put(t + 16, Trailer.ContentHash, 8);
  Put(t + 24, Trailer.DictionaryFingerprint, 8);
  Put(t + 32, Hash64(t, 32), 8);
  return bytes;
}

void WriteTrailer(TStream& Out, const TTrailer& Trailer) {
  const auto bytes = BuildTrailer(Trailer);
  Out.Write(bytes.data(), bytes.size());
}

TTrailerScan ReadTrailer(TStream& In) {
  const uint64_t start = In.Position(), size = In.Size();
  TTrailerScan scan;
  scan.CodedBytes = size > start ? size - start : 0;
  // A trailer follows at least the flush byte and the padding.
  if (scan.CodedBytes < 1 + kTrailerPadding + kTrailerSize) return scan;
  std::array<uint8_t, kTrailerPadding + kTrailerSize> tail{};
  In.Seek(size - tail.size());
  const bool complete = ReadExactly(In, tail.data(), tail.size());
  In.Seek(start);
  Require(complete, TErrorKind::IO, "The compressed file could not be read to its end");
  const uint8_t* t = tail.data() + kTrailerPadding;
  if (!std::equal(kTrailerId.begin(), kTrailerId.end(), t)) return scan;
  const bool padded = std::all_of(tail.begin(), tail.begin() + kTrailerPadding, [](uint8_t b) { return b == 0; });
  Require(Get(t + 32, 8) == Hash64(t, 32) && padded, TErrorKind::Corrupt, kDamagedTrailerMessage);
  Require(Get(t + 8, 2) == kTrailerVersion && Get(t + 10, 2) == kTrailerSize && Get(t + 12, 4) <= kParserSetRevision,
          TErrorKind::Unsupported, kNewerFormatMessage);
  scan.Trailer = TTrailer{Get(t + 16, 8), Get(t + 24, 8), static_cast<uint32_t>(Get(t + 12, 4))};
  scan.CodedBytes -= tail.size();
  return scan;
}

}  // namespace tavo
