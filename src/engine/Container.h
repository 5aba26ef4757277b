// SPDX-License-Identifier: MIT
// Layout of a compressed (".lea") file, all integers little-endian:
//   1 byte    L, the length of the stored name (0..127)
//   L bytes   the input file's name without folder, UTF-8, cut to its first 127 bytes
//   1 byte    name check byte (below)
//   4 bytes   uncompressed size
//   9 bytes   the options record
//   rest      the arithmetic-coded stream, ending with the coder's single flush byte
// There is no magic number and no trailer. The front end writes and checks the name
// header; the job writes and reads the rest.
//
// Name check byte: the stored bytes are decoded from UTF-8 to UTF-16 code units (each
// byte that does not belong to a complete, valid sequence, such as a character cut by
// the 127-byte limit, becomes one U+FFFD); a reflected CRC-32 (polynomial 0xEDB88320,
// no final inversion) starting at kNameCrcStart runs over the low 8 bits of each unit;
// its low 8 bits are stored.
#pragma once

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
