// SPDX-License-Identifier: MIT
// Layout of a compressed (".lea") file, all integers little-endian (docs/format.md):
//   1 byte    L, the length of the stored name (0..127)
//   L bytes   the input file's name without folder, UTF-8, cut to its first 127 bytes
//   1 byte    name check byte (below)
//   4 bytes   uncompressed size
//   9 bytes   the options record
//   N bytes   the arithmetic-coded stream, ending with the coder's single flush byte
//   7 bytes   zero padding
//   40 bytes  integrity trailer (below)
// The front end writes and checks the name header; the job writes and reads the rest.
//
// Bit 4 of the options record's extra byte says that padding and trailer follow the coded
// stream; bits 5-7 are kept for later layouts, and a file with any of them set is refused
// as made by a newer version. These bits describe the file, not the models: the decoder
// clears them before the record is used for anything else.
//
// Padding and trailer were added later: a file that ends with the coded stream (the first
// format) still decodes, with a notice that it carries no checksum. The padding holds
// exactly the zero bytes a decoder is fed past the end of a coded stream (it reads 8 bytes
// ahead; the flush byte is the last it needs), so a decoder that knows nothing of the
// trailer decodes such a file bit for bit and never looks at the trailer.
//
// Trailer, 40 bytes:
//   0  8  identifier "LEATRAIL"
//   8  2  trailer version, 1
//   10 2  trailer size in bytes, 40
//   12 4  parser set the filter ran (kParserSetRevision; 0 for none)
//   16 8  Hash64 (XXH3-64, seed 0) of the original, uncompressed bytes
//   24 8  fingerprint of the word lists the models were primed with (TDictionaryFingerprint;
//         0 for none)
//   32 8  Hash64 of trailer bytes 0..31
//
// Reading rules. A decoder reads exactly 7 bytes past the end of a complete coded stream
// (8 ahead at the start, then one per byte the encoder emitted before its flush byte), so
// once the last byte is restored the coded stream's end is known exactly.
// - The file's last 47 bytes are looked at first. Zero padding and a trailer whose check
//   holds make a valid end; with the identifier (or a check that holds for it) but
//   anything else wrong the file is refused as damaged; a version, size or parser set this
//   decoder does not know is refused as newer. The decoder is then fed the bytes before
//   the padding and zeros past them, never the padding or trailer themselves.
// - With bit 4 the file must end in that way. Otherwise it is refused before decoding:
//   when a valid padding and trailer sit within its last 64 KiB, as the number of bytes that
//   follow them; else as cut short or damaged at its end.
// - Without bit 4 and without a valid end, the file is of the first format: its coded
//   stream runs to the end of the file. A file without the bit that ends in a valid
//   trailer (made before the bit existed) is verified by it.
// - After the last byte the coded stream must end exactly where the layout says (at the
//   padding, or at the end of a first-format file): a decoder that needed more than its 7
//   look-ahead bytes read a stream cut short; one that stopped earlier leaves bytes over.
//   When those start with this file's own padding and trailer (two files joined), the
//   restored bytes are checked against it and the job still ends in an error that says
//   how many bytes follow; otherwise it is refused as damaged.
// - A fingerprint that differs from the decoder's own refuses the file before any output;
//   after the last byte the hash of the restored bytes must equal the stored one.
//
// Every restored byte costs the coder 8 bits, each of which narrows its interval by at
// least a factor 65535/65536 (probabilities reach the coder as 1..32767 out of 32768), while
// each coded byte read widens it by 256 at most. A coded stream of N bytes therefore never
// restores more than about (N + 7) * 45426 bytes; a declared size above (N + 7) *
// kMaxBytesPerCodedByte is refused before decoding as a stream cut short.
//
// Name check byte: the stored bytes are decoded from UTF-8 to UTF-16 code units (each
// byte that does not belong to a complete, valid sequence, such as a character cut by
// the 127-byte limit, becomes one U+FFFD); a reflected CRC-32 (polynomial 0xEDB88320,
// no final inversion) starting at kNameCrcStart runs over the low 8 bits of each unit;
// its low 8 bits are stored.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CompressionFlags.h"
#include "core/Stream.h"

namespace tavo {

inline constexpr uint32_t kNameCrcStart = 0xFFFFFFFFu;
inline constexpr size_t kMaxStoredName = 127;
inline constexpr size_t kJobHeaderSize = 4 + TCompressionFlags::kSize;
inline constexpr uint64_t kMaxInputSize = 0xFFFFFFFFu;  // sizes are stored in 32 bits
inline constexpr char kCompressedExtension[] = ".lea";
inline constexpr char kNotValidMessage[] = "Not a valid compressed file";

inline constexpr size_t kTrailerPadding = 7;
inline constexpr size_t kTrailerSize = 40;
inline constexpr uint16_t kTrailerVersion = 1;
inline constexpr std::array<uint8_t, 8> kTrailerId{'L', 'E', 'A', 'T', 'R', 'A', 'I', 'L'};

inline constexpr char kChecksumMismatchMessage[] =
    "Integrity check failed: the restored data does not match the stored checksum";
inline constexpr char kDictionaryMismatchMessage[] =
    "This file was made with different dictionary files; nothing was restored";
inline constexpr char kDamagedTrailerMessage[] = "The integrity record at the end of the compressed file is damaged";
inline constexpr char kNewerFormatMessage[] = "The compressed file was made by a newer version of TAVO";
inline constexpr char kNoChecksumNotice[] =
    "The compressed file carries no checksum (an older format); the restored data was not verified";
inline constexpr char kTruncatedMessage[] = "The compressed file is cut short; the restored data is incomplete";
inline constexpr char kContainerBitsMessage[] =
    "Bits 4-7 of the options record's extra byte describe the compressed file and cannot be chosen";
inline constexpr char kMissingTrailerMessage[] =
    "The compressed file is cut short or damaged at its end: its integrity record is missing";
// Bytes a decoder reads past the end of a complete coded stream.
inline constexpr uint64_t kLookAhead = 7;

// "N bytes follow the end of the compressed file ...": a complete file with more after it.
// Verified tells that its own restored bytes matched its own checksum.
std::string FollowingDataMessage(uint64_t Bytes, bool Verified);
// The decoder finished Bytes before where the layout puts the end of the coded stream.
std::string EarlyEndMessage(uint64_t Bytes, bool BeforeTrailer);

inline constexpr uint64_t kMaxBytesPerCodedByte = 65536;
// False when no coded stream of CodedBytes bytes can hold DeclaredSize bytes.
constexpr bool DeclaredSizeFits(uint64_t DeclaredSize, uint64_t CodedBytes) {
  return DeclaredSize / kMaxBytesPerCodedByte < CodedBytes + 7;
}

// What the trailer records besides its own check.
struct TTrailer {
  uint64_t ContentHash = 0;
  uint64_t DictionaryFingerprint = 0;
  // Which set of block parsers the filter ran (kParserSetRevision); 0 for a file made
  // without any. Parsers only join in later revisions, so a decoder rebuilds exactly the
  // set the file was made with, and a set it does not know is refused as newer. A file
  // without a trailer is decoded with kTrailerlessParserSet.
  uint32_t ParserSet = 0;
  bool operator==(const TTrailer&) const = default;
};

// The padding and the trailer, as written after the coded stream.
std::array<uint8_t, kTrailerPadding + kTrailerSize> BuildTrailer(const TTrailer& Trailer);
void WriteTrailer(TStream& Out, const TTrailer& Trailer);

struct TTrailerScan {
  std::optional<TTrailer> Trailer;  // nothing for a file in the first format
  uint64_t CodedBytes = 0;          // where the coded stream must end: before the padding, or the file's end
};
// Reads the end of the file whose coded stream starts at the stream's position (after
// the job's header) and returns to that position. Flagged: the header has the trailer
// bit. Throws TError (Corrupt, Truncated, Unsupported) for an end the rules above refuse.
TTrailerScan ReadTrailer(TStream& In, bool Flagged = false);

// What the end of decoding leaves to check: the trailer to verify the restored bytes
// against, and how many bytes follow the complete file (an error once verified).
struct TCodedEnd {
  std::optional<TTrailer> Trailer;
  uint64_t Following = 0;
};
// Consumed: the coded bytes the decoder took, zeros fed past the stream included;
// CodedStart: where the stream starts in In. Throws TError (Truncated, Corrupt) when the
// stream did not end where Scan says and no own trailer follows it.
TCodedEnd CheckCodedEnd(TStream& In, uint64_t CodedStart, const TTrailerScan& Scan, uint64_t Consumed);

// The name as stored: the first 127 bytes of the UTF-8 text.
std::string StoredName(std::string_view Utf8Name);
// UTF-16 code units the check byte runs over.
std::u16string DecodeStoredName(std::string_view Stored);
uint8_t NameCheckByte(std::string_view Stored);

// L, the stored name and the check byte, for a file name without folder.
std::vector<uint8_t> BuildNameHeader(std::string_view Utf8Name);
void WriteNameHeader(TStream& Out, std::string_view Utf8Name);

// A stored name may become a path below the destination folder; refuse anything that
// would leave it or name the folder itself.
bool IsSafeStoredName(std::string_view Stored);

// Reads the name header at the stream's position and returns the stored name, leaving
// the stream at the job's header. Returns nothing (report kNotValidMessage, create no
// output) when the file is shorter than its headers, the check byte differs or the name
// is unsafe.
std::optional<std::string> ReadNameHeader(TStream& In);

// "File %s is too large [%.2f GiB]" when Size cannot be stored, else nothing.
std::optional<std::string> CheckInputSize(uint64_t Size, std::string_view Name);

void WriteJobHeader(TStream& Out, uint32_t Size, const TCompressionFlags& Flags);
// False when the stream ends inside the header.
bool ReadJobHeader(TStream& In, uint32_t& Size, TCompressionFlags& Flags);

}  // namespace tavo
