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

// Builds at compile time the 256-entry table for the reflected CRC-32 that NameCheckByte runs:
// each entry is its index shifted right eight times, XORed with the polynomial whenever the bit
// shifted out was 1.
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

// A short read, end of stream included, counts as failure, so every header reader below refuses a
// file shorter than its layout.
bool ReadExactly(TStream& In, void* Buffer, size_t Count) { return In.Read(Buffer, Count) == Count; }

}  // namespace

// Cuts by bytes, not characters, so a multi-byte character can be split at the limit;
// DecodeStoredName then turns its leftover bytes into U+FFFD.
std::string StoredName(std::string_view Utf8Name) { return std::string(Utf8Name.substr(0, kMaxStoredName)); }

std::u16string DecodeStoredName(std::string_view Stored) { return Utf8ToUtf16(Stored, TInvalidUtf8::Replace); }

uint8_t NameCheckByte(std::string_view Stored) {
  uint32_t crc = kNameCrcStart;
  // Only the low 8 bits of each UTF-16 unit reach the table index, so a character outside Latin-1
  // enters the check by its low byte alone.
  for (char16_t unit : DecodeStoredName(Stored)) crc = (crc >> 8) ^ kCrcTable[(crc ^ unit) & 0xFF];
  return static_cast<uint8_t>(crc);
}

std::vector<uint8_t> BuildNameHeader(std::string_view Utf8Name) {
  const std::string stored = StoredName(Utf8Name);
  std::vector<uint8_t> header;
  header.reserve(stored.size() + 2);
  // The length fits one byte because StoredName caps it at 127.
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
  // A length above 127 can never have been written, so it is refused before any name bytes are
  // read.
  if (!ReadExactly(In, &length, 1) || length > kMaxStoredName) return std::nullopt;
  std::string name(length, '\0');
  uint8_t check = 0;
  if (!ReadExactly(In, name.data(), length) || !ReadExactly(In, &check, 1)) return std::nullopt;
  if (check != NameCheckByte(name) || !IsSafeStoredName(name)) return std::nullopt;
  const uint64_t size = In.Size(), position = In.Position();
  // The first test keeps the subtraction from wrapping when the position lies past the size; the
  // second refuses a file whose job header no longer fits after the name.
  if (size < position || size - position < kJobHeaderSize) return std::nullopt;
  return name;
}

std::optional<std::string> CheckInputSize(uint64_t Size, std::string_view Name) {
  if (Size <= kMaxInputSize) return std::nullopt;
  const std::string name(Name);
  const double gib = static_cast<double>(Size) / (1024.0 * 1024.0 * 1024.0);
  // The first call only measures the text; the second writes it into a string of that length, the
  // extra byte given to snprintf taking its terminating zero.
  const int n = std::snprintf(nullptr, 0, "File %s is too large [%.2f GiB]", name.c_str(), gib);
  std::string message(static_cast<size_t>(n), '\0');
  std::snprintf(message.data(), message.size() + 1, "File %s is too large [%.2f GiB]", name.c_str(), gib);
  return message;
}

void WriteJobHeader(TStream& Out, uint32_t Size, const TCompressionFlags& Flags) {
  std::array<uint8_t, kJobHeaderSize> header{};
  // The size goes out least significant byte first, and the options record fills offsets 4 onward.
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

// Little-endian both ways: Put(p, 0x0102, 2) writes 0x02 then 0x01, and Get folds from the last
// byte down, reading them back as 0x0102.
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
  // The check covers bytes 0..31 as already filled, so it has to be written after every other
  // field.
  Put(t + 32, Hash64(t, 32), 8);
  return bytes;
}

void WriteTrailer(TStream& Out, const TTrailer& Trailer) {
  const auto bytes = BuildTrailer(Trailer);
  Out.Write(bytes.data(), bytes.size());
}

namespace {

constexpr size_t kTailSize = kTrailerPadding + kTrailerSize;
// How far before the end of a flagged file a trailer is still looked for, so that bytes
// appended to a file are reported as such.
constexpr uint64_t kTrailerSearch = 65536;

enum class TTail { Valid, Damaged, Newer, Absent };

// Out is written only for Valid; Absent means the identifier is wrong and the check does not hold
// even with the identifier restored.
TTail ParseTail(const uint8_t* Tail, TTrailer& Out) {
  const uint8_t* t = Tail + kTrailerPadding;
  const uint64_t check = Get(t + 32, 8);
  if (!std::equal(kTrailerId.begin(), kTrailerId.end(), t)) {
    // A trailer whose check holds for the right identifier lost a byte of it.
    std::array<uint8_t, 32> fixed{};
    std::copy(t, t + 32, fixed.begin());
    std::copy(kTrailerId.begin(), kTrailerId.end(), fixed.begin());
    return check == Hash64(fixed.data(), fixed.size()) ? TTail::Damaged : TTail::Absent;
  }
  const bool padded = std::all_of(Tail, t, [](uint8_t b) { return b == 0; });
  if (check != Hash64(t, 32) || !padded) return TTail::Damaged;
  // A version or size other than this decoder's, or a parser set above its revision, is classed as
  // newer rather than damaged, even though its check holds.
  if (Get(t + 8, 2) != kTrailerVersion || Get(t + 10, 2) != kTrailerSize || Get(t + 12, 4) > kParserSetRevision)
    return TTail::Newer;
  Out = TTrailer{Get(t + 16, 8), Get(t + 24, 8), static_cast<uint32_t>(Get(t + 12, 4))};
  return TTail::Valid;
}

// Reads Count bytes at At and returns to Back.
void ReadAt(TStream& In, uint64_t At, uint8_t* Buffer, size_t Count, uint64_t Back) {
  // The position is restored before Require can throw, so a failed read still leaves the stream
  // where the caller had it.
  In.Seek(At);
  const bool complete = ReadExactly(In, Buffer, Count);
  In.Seek(Back);
  Require(complete, TErrorKind::IO, "The compressed file could not be read to its end");
}

// Bytes(1) gives "1 byte", Bytes(3) gives "3 bytes".
std::string Bytes(uint64_t Count) { return std::to_string(Count) + (Count == 1 ? " byte" : " bytes"); }

}  // namespace

std::string FollowingDataMessage(uint64_t Count, bool Verified) {
  return Bytes(Count) + (Count == 1 ? " follows" : " follow") +
         " the end of the compressed file (another file joined to it, or data appended)" +
         (Verified ? "; its own data matched its checksum" : "");
}

std::string EarlyEndMessage(uint64_t Count, bool BeforeTrailer) {
  return "The coded data ends " + Bytes(Count) + (BeforeTrailer ? " before its integrity record" : " before the end") +
         ": the compressed file is damaged or has other data joined to it";
}

TTrailerScan ReadTrailer(TStream& In, bool Flagged) {
  const uint64_t start = In.Position(), size = In.Size();
  TTrailerScan scan;
  // Everything after the job header counts as coded until a valid end is found; zero when the
  // position lies at or past the size.
  scan.CodedBytes = size > start ? size - start : 0;
  // A trailer follows at least the flush byte.
  if (scan.CodedBytes >= 1 + kTailSize) {
    std::array<uint8_t, kTailSize> tail{};
    ReadAt(In, size - tail.size(), tail.data(), tail.size(), start);
    TTrailer trailer;
    switch (ParseTail(tail.data(), trailer)) {
      case TTail::Valid:
        scan.Trailer = trailer;
        // For 1000 bytes after the job header with a valid end, the coded stream is the first 953.
        scan.CodedBytes -= tail.size();
        return scan;
      case TTail::Damaged:
        throw TError(TErrorKind::Corrupt, kDamagedTrailerMessage);
      case TTail::Newer:
        throw TError(TErrorKind::Unsupported, kNewerFormatMessage);
      case TTail::Absent:
        break;
    }
  }
  if (!Flagged) return scan;
  // The file must end with its trailer; a valid one a little earlier has bytes after it.
  const uint64_t window = std::min(scan.CodedBytes, kTrailerSearch + kTailSize);
  if (window > kTailSize) {
    std::vector<uint8_t> bytes(static_cast<size_t>(window));
    ReadAt(In, size - window, bytes.data(), bytes.size(), start);
    // Starts one byte before the end position already parsed above and stops at offset 1; the
    // identifier's first byte is tested before a full parse.
    for (size_t at = bytes.size() - kTailSize; at-- > 1;) {
      if (bytes[at + kTrailerPadding] != kTrailerId[0]) continue;
      TTrailer trailer;
      if (ParseTail(bytes.data() + at, trailer) == TTail::Valid)
        throw TError(TErrorKind::Corrupt, FollowingDataMessage(bytes.size() - at - kTailSize, false));
    }
  }
  throw TError(TErrorKind::Truncated, kMissingTrailerMessage);
}

TCodedEnd CheckCodedEnd(TStream& In, uint64_t CodedStart, const TTrailerScan& Scan, uint64_t Consumed) {
  // A complete stream is consumed with exactly kLookAhead zeros after it: 100 coded bytes give
  // 107.
  const uint64_t expected = Scan.CodedBytes + kLookAhead;
  Require(Consumed <= expected, TErrorKind::Truncated, kTruncatedMessage);
  if (Consumed == expected) return TCodedEnd{Scan.Trailer, 0};
  // The decoder finished early: the coded stream ends here, before where the layout said.
  const uint64_t end = CodedStart + Consumed - std::min(Consumed, kLookAhead), size = In.Size();
  if (size >= end && size - end >= kTailSize) {
    std::array<uint8_t, kTailSize> tail{};
    ReadAt(In, end, tail.data(), tail.size(), In.Position());
    TTrailer own;
    // Following then counts the bytes after this file's own trailer, which the caller reports as
    // joined data once the restored bytes are verified.
    if (ParseTail(tail.data(), own) == TTail::Valid) return TCodedEnd{own, size - end - kTailSize};
  }
  // The count tells how far short of the expected end decoding stopped: 107 - 90 = 17 in the
  // example above.
  throw TError(TErrorKind::Corrupt, EarlyEndMessage(expected - Consumed, Scan.Trailer.has_value()));
}

}  // namespace tavo
