// SPDX-License-Identifier: MIT
// Memory sizes as users type them ("1.5G", "800M", "2GiB", "max") for the memory-limit
// setting of both front ends, and back to text for showing and storing the setting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

// A decimal number (with a fraction only before a unit) and an optional unit K, M, G or T,
// each optionally followed by "B" or "iB" and always a power of 1024; a bare "B" or no
// unit means bytes. Letters may be in either case. "0" and "max" give 0, which stands
// for the default limit. Fractions of a byte are dropped. Anything else, or a value
// above 2^64 - 1, gives nothing.
std::optional<uint64_t> ParseMemorySize(std::string_view Text);

// "max" for 0, else the largest unit that states Bytes exactly ("1536M", "2G", "100").
// ParseMemorySize reads it back unchanged.
std::string FormatMemorySize(uint64_t Bytes);

// "1 byte", "100 bytes": an exact count of bytes for messages.
std::string FormatByteCount(uint64_t Bytes);

// A size for people to read in messages: bytes below 1 KiB ("100 bytes"), else one
// decimal in the largest binary unit that keeps the number at 1 or more ("1.0 KiB",
// "100.0 MiB", "1.7 GiB"). Not meant to be read back.
std::string FormatSizeForPeople(uint64_t Bytes);

// Compressed as a share of Original ("34.12%"); "empty original" when there is no ratio.
std::string FormatRatio(uint64_t Compressed, uint64_t Original);

}  // namespace tavo
