// SPDX-License-Identifier: MIT
#include "engine/MemoryBudget.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/Error.h"
#include "engine/Dictionary.h"
#include "engine/Predictor.h"
#include "filter/Filter.h"
#include "filter/FilterParts.h"
#include "filter/TIFFParser.h"

namespace tavo {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// A word list held in memory costs about this many bytes per byte of its file: each line
// becomes a 16-bit string object with its own heap block, and the list's vector grows by
// doubling; the file's text is held twice while it is split. Measured on the shipped
// lists: 9 to 11 bytes per file byte.
constexpr uint64_t kWordListBytesPerFileByte = 16;

uint64_t FileBytes(const std::string& Path) {
  if (Path.empty()) return 0;
  std::error_code ec;
  const uintmax_t n = std::filesystem::file_size(Path, ec);
  return ec ? 0 : static_cast<uint64_t>(n);
}

// Dictionaries are loaded one at a time and their lists dropped after priming (the
// priming itself writes into tables already counted), so what they add is the largest
// list held at once. A missing file costs nothing: loading it fails before it allocates.
uint64_t DictionaryMemoryNeeded(const TCompressionFlags& Flags) {
  struct TDic {
    bool Selected;
    const char* Base;
  };
  const TDic dics[] = {{Flags.DicEnglish() != 0, "Dics/english"}, {Flags.DicFrench() != 0, "Dics/french"},
                       {Flags.DicSpanish() != 0, "Dics/spanish"}, {Flags.DicPortuguese() != 0, "Dics/portuguese"},
                       {Flags.DicGerman() != 0, "Dics/german"},   {Flags.DicItalian() != 0, "Dics/italian"}};
  uint64_t largest = 0;
  for (const TDic& d : dics) {
    if (!d.Selected) continue;
    for (const char* ext : {".dic", ".exp"}) largest = std::max(largest, FileBytes(FindDictionaryFile(d.Base, ext)));
  }
  return largest * kWordListBytesPerFileByte;
}

// "2.3 GiB" from 1 GiB up, "150.0 MiB" from 1 MiB, "1.5 KiB" from 1 KiB, else "100 bytes";
// a small limit must not read as "0.0 MiB".
std::string FormatBytes(uint64_t Bytes) {
  char text[64];
  if (Bytes >= kGiB)
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(Bytes) / static_cast<double>(kGiB));
  else if (Bytes >= kMiB)
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(Bytes) / static_cast<double>(kMiB));
  else if (Bytes >= 1024)
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(Bytes) / 1024.0);
  else
    std::snprintf(text, sizeof text, "%llu byte%s", static_cast<unsigned long long>(Bytes), Bytes == 1 ? "" : "s");
  return text;
}

}  // namespace

uint64_t ParserStorageNeeded(const TCompressionFlags& Flags) {
  const TFilterParts parts = BuildFilterParts(Flags, mdInput, TFilterPartsScope::Parsers);
  for (const auto& p : parts.Parsers)
    if (dynamic_cast<const TTIFFParser*>(p.get()) != nullptr) return TTIFFParser::MemoryNeeded();
  return 0;
}

uint64_t EstimateMemory(const TCompressionFlags& Flags) {
  return TPredictor::MemoryNeeded(Flags) + TFilter::MemoryNeeded(Flags) + ParserStorageNeeded(Flags) +
         DictionaryMemoryNeeded(Flags);
}

uint64_t DefaultMemoryLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return UINT64_MAX;  // unknown: the kernel's own check remains
  const uint64_t physical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
  // Room for the system and other programs: an eighth, at least 512 MiB.
  const uint64_t margin = std::max<uint64_t>(512 * kMiB, physical / 8);
  return physical > margin ? physical - margin : physical / 2;
}

void CheckMemory(const TCompressionFlags& Flags, uint64_t Limit) {
  if (Limit == 0) Limit = DefaultMemoryLimit();
  const uint64_t needed = EstimateMemory(Flags);
  Require(needed <= Limit, TErrorKind::Memory,
          "These options need " + FormatBytes(needed) + "; the limit is " + FormatBytes(Limit));
}

}  // namespace tavo
