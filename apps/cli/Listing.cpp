// SPDX-License-Identifier: MIT
#include "Listing.h"

#include "Batch.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/Utf8.h"
#include "engine/Container.h"
#include "engine/MemoryBudget.h"
#include "engine/Predictor.h"
#include "frontend/InputSource.h"
#include "frontend/JobControl.h"
#include "frontend/OptionControls.h"
#include "frontend/SizeText.h"

namespace tavo::cli {

namespace {

std::string Item(const TListControl& List) {
  const auto i = static_cast<size_t>(List.ItemIndex);
  return i < List.Items.size() ? List.Items[i] : "?";
}

std::string WithOrder(const TListControl& List) {
  return List.Name.find("Order") != std::string::npos ? "order " + Item(List) : Item(List);
}

// What the file's end says about its checksum, by the rules the decoder applies.
enum class TChecksumState { Stored, None, Missing, Newer };

struct TEntry {
  std::string File, Name;
  uint64_t Compressed = 0, Uncompressed = 0;
  TCompressionFlags Flags;  // the options alone, without the container's bits
  TChecksumState Checksum = TChecksumState::None;
  std::string Unsupported;
};

TChecksumState ReadChecksumState(TStream& In, const TCompressionFlags& Stored) {
  if (Stored.HasReservedContainerBits()) return TChecksumState::Newer;
  try {
    return ReadTrailer(In, Stored.HasTrailerBit()).Trailer ? TChecksumState::Stored : TChecksumState::None;
  } catch (const TError& e) {
    if (e.Kind() == TErrorKind::Unsupported) return TChecksumState::Newer;
    if (e.Kind() == TErrorKind::IO) throw;
    return TChecksumState::Missing;
  }
}

// The listing's words for each state (text, JSON), in the order of TChecksumState.
struct TChecksumWords {
  const char* Text;
  const char* Json;
};
constexpr TChecksumWords kChecksumWords[] = {
    {"stored (XXH3-64)", "stored"},
    {"none (older format)", "none"},
    {"missing (damaged)", "missing"},
    {"unknown (made by a newer version)", "newer"},
};

const TChecksumWords& Words(TChecksumState State) { return kChecksumWords[static_cast<size_t>(State)]; }

// Throws with a message for the user when the file is not a readable compressed file.
TEntry ReadEntry(const std::string& Path) {
  TEntry e;
  e.File = Path;
  const std::string problem = InputProblem(Path);
  if (!problem.empty()) throw std::runtime_error(problem);
  auto in = Path == "-" ? OpenStandardInput("(stdin)") : OpenInput(Path);
  e.Compressed = in->Size();
  const auto name = ReadNameHeader(*in);
  if (!name) throw std::runtime_error(StoresUnsafeName(*in) ? kUnsafeNameMessage : kNotValidMessage);
  e.Name = *name;
  uint32_t size = 0;
  TCompressionFlags stored;
  if (!ReadJobHeader(*in, size, stored)) throw std::runtime_error(kNotValidMessage);
  e.Uncompressed = size;
  e.Flags = stored.WithoutContainerBits();
  e.Checksum = ReadChecksumState(*in, stored);
  e.Unsupported =
      e.Checksum == TChecksumState::Newer ? "a newer version's file layout" : TPredictor::UnsupportedOptions(e.Flags);
  return e;
}

// A name as the terminal may show it: control characters, which could move the cursor
// or change colours, become '?'.
std::string Printable(std::string Text) {
  for (char& ch : Text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  return Text;
}

// The raw bytes of Text in hexadecimal, for names that are not valid UTF-8.
std::string HexBytes(const std::string& Text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char ch : Text) {
    const auto c = static_cast<unsigned char>(ch);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A decoder that replaces invalid bytes and one that reads them as Latin-1 agree only on
// valid UTF-8 (a byte never reads as U+FFFD in Latin-1).
bool IsValidUtf8(const std::string& Text) {
  return Utf8ToUtf16(Text, TInvalidUtf8::Replace) == Utf8ToUtf16(Text, TInvalidUtf8::Latin1);
}

// ", "KEY_bytes": "..."" for a name that JSON cannot carry exactly, else nothing.
std::string RawBytesField(const char* Key, const std::string& Text) {
  return IsValidUtf8(Text) ? std::string() : ", \"" + std::string(Key) + "_bytes\": \"" + HexBytes(Text) + "\"";
}

void PrintText(const TEntry& e) {
  const uint64_t memory = EstimateMemory(e.Flags);
  std::printf("%s\n", Printable(e.File).c_str());
  std::printf("  name:          %s\n", Printable(e.Name).c_str());
  std::printf("  uncompressed:  %s\n", FormatByteCount(e.Uncompressed).c_str());
  std::printf("  compressed:    %s (%s)\n", FormatByteCount(e.Compressed).c_str(),
              FormatRatio(e.Compressed, e.Uncompressed).c_str());
  std::printf("  options:       %u,%u,%u\n", e.Flags.Word0(), e.Flags.Word1(), e.Flags.ExtraByte());
  const auto models = DescribeOptions(e.Flags);
  for (size_t i = 0; i < models.size(); ++i)
    std::printf("  %s %s\n", i ? "              " : "models:       ", models[i].c_str());
  std::printf("  memory:        %s (%llu bytes)\n", FormatMemorySize((memory + (1u << 20) - 1) >> 20 << 20).c_str(),
              static_cast<unsigned long long>(memory));
  std::printf("  checksum:      %s\n", Words(e.Checksum).Text);
  if (!e.Unsupported.empty()) std::printf("  not available: %s\n", e.Unsupported.c_str());
}

void PrintJson(const TEntry& e, bool First) {
  std::printf("%s\n  {\"file\": %s%s, \"name\": %s%s, \"uncompressed\": %llu, \"compressed\": %llu, ", First ? "" : ",",
              JsonString(e.File).c_str(), RawBytesField("file", e.File).c_str(), JsonString(e.Name).c_str(),
              RawBytesField("name", e.Name).c_str(), static_cast<unsigned long long>(e.Uncompressed),
              static_cast<unsigned long long>(e.Compressed));
  // An empty original has no ratio.
  if (e.Uncompressed)
    std::printf("\"ratio\": %.4f, ", static_cast<double>(e.Compressed) / static_cast<double>(e.Uncompressed));
  else
    std::printf("\"ratio\": null, ");
  std::printf("\"options\": [%u, %u, %u], \"models\": [", e.Flags.Word0(), e.Flags.Word1(), e.Flags.ExtraByte());
  const auto models = DescribeOptions(e.Flags);
  for (size_t i = 0; i < models.size(); ++i) std::printf("%s%s", i ? ", " : "", JsonString(models[i]).c_str());
  std::printf("], \"memory\": %llu, \"checksum\": %s, \"checksum_state\": \"%s\", \"supported\": %s}",
              static_cast<unsigned long long>(EstimateMemory(e.Flags)),
              e.Checksum == TChecksumState::Stored ? "true" : "false", Words(e.Checksum).Json,
              e.Unsupported.empty() ? "true" : "false");
}

}  // namespace

std::string JsonString(const std::string& Text) {
  // Decoded, with U+FFFD for each byte that is not valid UTF-8, and written in ASCII with
  // \u escapes: any strict decoder accepts it, whatever bytes a file stores.
  std::string out = "\"";
  for (const char16_t unit : Utf8ToUtf16(Text, TInvalidUtf8::Replace)) {
    if (unit == u'"' || unit == u'\\') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit < 0x20 || unit >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(unit));
      out += esc;
    } else {
      out += static_cast<char>(unit);
    }
  }
  return out + "\"";
}

std::vector<std::string> DescribeOptions(const TCompressionFlags& Flags) {
  TOptionControls c;
  c.ApplyFlags(Flags);
  std::vector<std::string> out;
  out.push_back("Markov model (" + Item(c.listMarkovMem) + ", order " + Item(c.listMarkovOrder) + ")");
  out.push_back("Mixing complexity " + Item(c.listMixerComplex));
  out.push_back("Probability refinement " + Item(c.listSSE));
  out.push_back("Ring buffer " + Item(c.listRingBuffer));
  if (c.optAdaptiveRate.Checked) out.push_back(c.optAdaptiveRate.Caption);
  if (c.optLudicrousMode.Checked) out.push_back(c.optLudicrousMode.Caption);
  // Each ticked model with the items of its lists and its ticked options (same Tag).
  const auto controls = c.AllControls();
  for (const TControl* box : controls) {
    const auto* model = dynamic_cast<const TCheckControl*>(box);
    if (!model || !model->Checked || model->OnClick != TClickHandler::OptionClick || model->Tag < kTagMatch) continue;
    std::string details;
    for (const TControl* other : controls) {
      if (other == box || other->Tag != model->Tag) continue;
      std::string part;
      if (const auto* list = dynamic_cast<const TListControl*>(other))
        part = WithOrder(*list);
      else if (const auto* check = dynamic_cast<const TCheckControl*>(other); check && check->Checked)
        part = check->Caption;
      if (part.empty()) continue;
      details += (details.empty() ? "" : ", ") + part;
    }
    out.push_back(model->Caption + (details.empty() ? "" : " (" + details + ")"));
  }
  for (const TCheckControl* t : {&c.optEXE, &c.optEXECondJumps, &c.optDelta})
    if (t->Checked) out.push_back(t->Caption);
  for (const TCheckControl* d :
       {&c.dicEnglish, &c.dicFrench, &c.dicSpanish, &c.dicPortuguese, &c.dicItalian, &c.dicGerman})
    if (d->Checked) out.push_back(d->Caption + " dictionary");
  return out;
}

int ListFiles(const std::vector<std::string>& Files, bool Json) {
  int failures = 0;
  bool first = true;
  if (Json) std::printf("[");
  for (const auto& file : Files) {
    try {
      const TEntry e = ReadEntry(file);
      if (Json)
        PrintJson(e, first);
      else
        PrintText(e);
      first = false;
    } catch (const std::exception& ex) {
      std::fflush(stdout);
      std::string reason = ex.what();
      if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
      std::fprintf(stderr, "tavo-cli: %s: %s\n", file == "-" ? "(stdin)" : Printable(file).c_str(), reason.c_str());
      ++failures;
    }
  }
  if (Json) std::printf("%s]\n", first ? "" : "\n");
  return failures;
}

}  // namespace tavo::cli
