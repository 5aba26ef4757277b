// SPDX-License-Identifier: MIT
// UTF-8 to UTF-16 decoding, shared by the name check and the dictionary reader.
#pragma once

#include <string>
#include <string_view>

namespace tavo {

// What a byte that starts no complete, valid sequence becomes: U+FFFD, or the code point
// of the same value (reading the byte as Latin-1).
enum class TInvalidUtf8 { Replace, Latin1 };

std::u16string Utf8ToUtf16(std::string_view Text, TInvalidUtf8 Invalid);

}  // namespace tavo
