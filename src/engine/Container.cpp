// SPDX-License-Identifier: MIT
#include "engine/Container.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/Utf8.h"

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

}  // namespace tavo
