// SPDX-License-Identifier: MIT
#include "Arguments.h"

#include <getopt.h>

#include <cstdlib>
#include <iterator>
#include <string_view>

#include "frontend/MainForm.h"
#include "frontend/SizeText.h"
#include "frontend/TextUtil.h"

namespace tavo::cli {

namespace {

enum : int { kOptJson = 256, kOptOutputDir, kOptRm, kOptOptions, kOptMemoryLimit, kOptListPresets, kOptFast, kOptBest };

// Levels as the other compressors number them: 1 fastest, 4 strongest. They name the
// shipped presets by their place in the presets file.
constexpr const char* kLevelPresets[] = {"1", "0", "2", "3"};
constexpr int kLevels = static_cast<int>(std::size(kLevelPresets));

// Level counts from 1 and must lie within 1..kLevels, which every caller checks before calling.
// For example, Level 2 picks kLevelPresets[1], the preset "0". The spelling the user typed goes
// into ModeOptions with the level.
void SetLevel(TArguments& a, int Level, const std::string& Typed) {
  a.Preset = kLevelPresets[Level - 1];
  a.ModeOptions.push_back(Typed);
}

// Reads a decimal number, or a hexadecimal one after "0x", "0X" or "$", no larger than Max. An
// empty text, a stray character or a value over Max gives nullopt.
std::optional<uint64_t> ParseNumber(std::string_view t, uint64_t Max) {
  int base = 10;
  // The size checks leave a bare "0x" or "$" as base-10 text, which then fails on its first
  // non-digit.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  } else if (t.size() > 1 && t[0] == '$') {
    base = 16;
    t.remove_prefix(1);
  }
  // A cheap early refusal of very long texts; the exact bound is the per-digit check below.
  if (t.empty() || t.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (const char c : t) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    // Tests v * base + d > Max without computing a value that could overflow. With Max 255 and
    // base 10, "255" passes at its last digit ((255 - 5) / 10 = 25, not below v = 25). "256" is
    // refused ((255 - 6) / 10 = 24 < 25).
    if (v > (Max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return std::nullopt;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return v;
}

// A word of the record: 0..2^32-1, or -2^31..-1 as the presets file writes the top bit.
std::optional<uint32_t> ParseWord(std::string_view t) {
  // A negative word is the two's complement of its magnitude.
  if (!t.empty() && t[0] == '-') {
    // The magnitude may reach 2^31, so "-2147483648" is the lowest value accepted and becomes
    // 0x80000000.
    const auto v = ParseNumber(t.substr(1), uint64_t{1} << 31);
    // "-0" is refused.
    if (!v || *v == 0) return std::nullopt;
    // For example, "-1073741824" gives 0x100000000 - 0x40000000 = 0xC0000000.
    return static_cast<uint32_t>(0x100000000ull - *v);
  }
  const auto v = ParseNumber(t, 0xFFFFFFFFull);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

// Giving the same mode twice is accepted; a different mode after one was already given is an
// error. Name is the later option, and only the first error message is kept.
void SetMode(TArguments& a, TMode Mode, const char* Name) {
  if (a.ModeGiven && a.Mode != Mode && a.Error.empty())
    a.Error = "-z, -d, -t and -l exclude each other (" + std::string(Name) + " came after another)";
  a.Mode = Mode;
  a.ModeGiven = true;
}

// The option as the user typed it ("--output=", "--out X", "-o"), for a message about
// its value; getopt has just consumed it, and its value when that came separately.
std::string TypedOption(char** argv, int Next, const char* Short) {
  // Looks back at most two words: the one just consumed, and the one before it when the value came
  // as its own word. The first word starting with "--" is returned without any "=value"; otherwise
  // the short spelling is returned.
  for (int at = Next - 1; at >= 1 && at >= Next - 2; --at) {
    const std::string_view word = argv[at];
    if (word.starts_with("--")) return std::string(word.substr(0, word.find('=')));
  }
  return Short;
}

}  // namespace

// Splits at every comma, so "1,2" or "1,2,3,4" give the wrong count and nullopt. An empty part
// fails when its number is read.
std::optional<TCompressionFlags> ParseOptionsRecord(const std::string& Text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = Text.find(',', start);
    parts.push_back(Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  const auto w0 = ParseWord(parts[0]), w1 = ParseWord(parts[1]);
  // Only 0..255 gets through, so the narrowing to uint8_t below loses nothing.
  const auto extra = ParseNumber(parts[2], 255);
  if (!w0 || !w1 || !extra) return std::nullopt;
  return TCompressionFlags(*w0, *w1, static_cast<uint8_t>(*extra));
}

// Nothing is printed and nothing exits here. Every problem is recorded in a.Error, and parsing
// goes on to the end; fail keeps only the first message.
TArguments ParseArguments(int argc, char** argv) {
  static const option kLong[] = {
      {"stdout", no_argument, nullptr, 'c'},
      {"to-stdout", no_argument, nullptr, 'c'},
      {"decompress", no_argument, nullptr, 'd'},
      {"uncompress", no_argument, nullptr, 'd'},
      {"test", no_argument, nullptr, 't'},
      {"list", no_argument, nullptr, 'l'},
      {"json", no_argument, nullptr, kOptJson},
      {"output", required_argument, nullptr, 'o'},
      {"output-dir", required_argument, nullptr, kOptOutputDir},
      {"compress", no_argument, nullptr, 'z'},
      {"keep", no_argument, nullptr, 'k'},
      {"name", no_argument, nullptr, 'N'},
      {"rm", no_argument, nullptr, kOptRm},
      {"preset", required_argument, nullptr, 'p'},
      {"fast", no_argument, nullptr, kOptFast},
      {"best", no_argument, nullptr, kOptBest},
      {"options", required_argument, nullptr, kOptOptions},
      {"memory-limit", required_argument, nullptr, kOptMemoryLimit},
      {"threads", required_argument, nullptr, 'T'},
      {"force", no_argument, nullptr, 'f'},
      {"quiet", no_argument, nullptr, 'q'},
      {"verbose", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"list-presets", no_argument, nullptr, kOptListPresets},
      {nullptr, 0, nullptr, 0},
  };
  TArguments a;
  const auto fail = [&a](const std::string& Message) {
    if (a.Error.empty()) a.Error = Message;
  };
  // getopt keeps its place in globals: start afresh, and say nothing itself (our own
  // messages name the option).
  optind = 0;
  opterr = 0;
  int c = 0;
  // The leading ':' makes getopt_long return ':' for a missing value instead of '?', so that case
  // gets its own message below. All ten digits are listed so that -0 and -5..-9 reach the level
  // case for an explaining message rather than "unknown option".
  while ((c = getopt_long(argc, argv, ":cdztlo:kNp:fqvhVT:0123456789", kLong, nullptr)) != -1) {
    // The word getopt_long last consumed, quoted by the ':' and default cases. It is empty when
    // optind is outside argv.
    const std::string typed = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    switch (c) {
      case 'c':
        a.Stdout = true;
        a.ModeOptions.push_back("-c");
        break;
      case 'd':
        SetMode(a, TMode::Decompress, "-d");
        a.ModeOptions.push_back("-d");
        break;
      case 't':
        SetMode(a, TMode::Test, "-t");
        a.ModeOptions.push_back("-t");
        break;
      case 'z':
        SetMode(a, TMode::Compress, "-z");
        a.ModeOptions.push_back("-z");
        break;
      case 'l':
        SetMode(a, TMode::List, "-l");
        a.ModeOptions.push_back("-l");
        break;
      case kOptJson:
        a.Json = true;
        a.ModeOptions.push_back("--json");
        break;
      case 'o':
        // An empty name would otherwise read as "no -o given".
        if (*optarg == '\0') fail(TypedOption(argv, optind, "-o") + ": the output's name is empty");
        a.Output = optarg;
        a.ModeOptions.push_back("-o");
        break;
      case kOptOutputDir:
        if (*optarg == '\0') fail(TypedOption(argv, optind, "--output-dir") + ": the folder's name is empty");
        a.OutputDir = optarg;
        a.ModeOptions.push_back("--output-dir");
        break;
      // Remove is already false by default, so -k only undoes an earlier --rm; the later of the
      // two wins. As the default it is not recorded in ModeOptions.
      case 'k':
        a.Remove = false;
        break;
      case 'N':
        a.UseStoredName = true;
        a.ModeOptions.push_back("-N");
        break;
      case kOptRm:
        a.Remove = true;
        a.ModeOptions.push_back("--rm");
        break;
      case 'p':
        a.Preset = optarg;
        a.ModeOptions.push_back("-p");
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        // Users of other compressors type -9 or -0: say which levels there are.
        if (c - '0' < 1 || c - '0' > kLevels)
          fail(std::string("-") + static_cast<char>(c) + ": the levels are -1 (fastest) to -" +
               std::to_string(kLevels) + " (strongest); -p NAME picks any preset");
        else
          SetLevel(a, c - '0', std::string("-") + static_cast<char>(c));
        break;
      case kOptFast:
        // --fast is the same as -1, and --best the same as -4 (preset "3"). Each records its own
        // spelling.
        SetLevel(a, 1, "--fast");
        break;
      case kOptBest:
        SetLevel(a, kLevels, "--best");
        break;
      case kOptOptions:
        // Kept as typed even when the record fails to parse, so that the message can quote it.
        a.OptionsText = optarg;
        a.Options = ParseOptionsRecord(optarg);
        if (!a.Options)
          fail("--options " + a.OptionsText +
               ": give three numbers W0,W1,EXTRA (decimal or 0x hexadecimal; EXTRA from 0 to 255)");
        a.ModeOptions.push_back("--options");
        break;
      case kOptMemoryLimit:
        a.MemoryLimit = ParseMemorySize(optarg);
        if (!a.MemoryLimit) fail(WithName(kBadMemorySizeMessage, std::string("'") + optarg + "'"));
        break;
      case 'T': {
        // 0 is one per core, as with the other compressors.
        const auto n = ParseNumber(optarg, 4096);
        if (!n)
          fail(std::string("--threads ") + optarg + ": give a number of files from 1 to 4096, or 0 for one per core");
        else
          a.Threads = static_cast<unsigned>(*n);
        break;
      }
      case 'f':
        a.Force = true;
        break;
      case 'q':
        // The later of -q and -v wins.
        a.Verbosity = 0;
        break;
      case 'v':
        a.Verbosity = 2;
        break;
      case 'h':
        a.Help = true;
        break;
      case 'V':
        a.Version = true;
        break;
      case kOptListPresets:
        a.ListPresets = true;
        break;
      case ':':
        // A word not starting with "--" is a short option, whose letter getopt_long left in
        // optopt. A long option is quoted as typed, without any "=value"; for example, "--output"
        // alone gives "option '--output' needs a value".
        if (typed.rfind("--", 0) != 0 && optopt > 0 && optopt < 256)
          fail(std::string("option '-") + static_cast<char>(optopt) + "' needs a value");
        else
          fail("option '" + typed.substr(0, typed.find('=')) + "' needs a value");
        break;
      default:
        // For example, "-x" gives "unknown option '-x'", while "--bogus=1" is quoted as "--bogus".
        if (optopt > 0 && optopt < 256 && typed.size() > 1 && typed[1] != '-')
          fail(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        else
          fail("unknown option '" + typed.substr(0, typed.find('=')) + "'");
        break;
    }
  }
  // getopt_long leaves the remaining arguments from optind onwards, so files may come before,
  // between or after the options.
  for (int i = optind; i < argc; ++i) a.Files.emplace_back(argv[i]);
  // --json without a mode implies -l. It counts as a given mode, so a later mode check cannot
  // treat the mode as defaulted.
  if (a.Json && !a.ModeGiven) {
    a.Mode = TMode::List;
    a.ModeGiven = true;
  }
  // Reached when --json is combined with -z, -d or -t, in any order.
  if (a.Json && a.Mode != TMode::List) fail("--json goes with -l (--list)");
  // Preset is also set by -1..-4, --fast and --best, so these conflict with --options as well.
  if (a.Preset && a.Options)
    fail("give either a preset (-p, -1 ... -" + std::to_string(kLevels) + ") or --options, not both");
  return a;
}

// Returns a string literal with static lifetime; the caller neither frees nor copies it.
const char* HelpText() {
  return "Usage: tavo-cli [OPTION]... [FILE]...\n"
         "Compress FILEs with context mixing into FILE.lea (the originals are kept), or\n"
         "restore, test or list compressed files. Without FILE, or when FILE is -, read\n"
         "standard input and write standard output.\n"
         "\n"
         "Operation:\n"
         "  -z, --compress       compress each FILE into FILE.lea (the default)\n"
         "  -d, --decompress     restore each FILE.lea beside it as FILE\n"
         "  -t, --test           decode each file and verify its checksum; write nothing\n"
         "  -l, --list           show stored name, sizes, ratio, models, memory, checksum\n"
         "      --json           with -l: print the listing as JSON\n"
         "\n"
         "Output:\n"
         "  -c, --stdout         write to standard output (--to-stdout works too)\n"
         "  -o, --output=FILE    output name for one input file, in an existing folder\n"
         "      --output-dir=DIR put the outputs into DIR (made when missing)\n"
         "  -f, --force          overwrite existing outputs; compress .lea files again\n"
         "  -N, --name           with -d: restore under the name stored in the file\n"
         "  -k, --keep           keep the input files (the default)\n"
         "      --rm             remove each input once its output has been verified\n"
         "\n"
         "Compression settings:\n"
         "  -p, --preset=N|NAME  use a stored preset, by number or by (the start of) its\n"
         "                       name; --list-presets shows them; default: preset 0\n"
         "  -1 ... -4            the levels: the shipped presets from fastest to strongest,\n"
         "                       Fast, Everyday, Best, Maximum; -p reaches the others\n"
         "      --fast, --best   the fastest (-1) and the strongest (-4) level\n"
         "      --options=W0,W1,EXTRA\n"
         "                       an exact options record (decimal or 0x hexadecimal), as\n"
         "                       the window would build it\n"
         "      --memory-limit=SIZE\n"
         "                       refuse options needing more memory than SIZE (1.5G, 800M;\n"
         "                       max: the physical memory less a margin)\n"
         "  -T, --threads=N      work on up to N files at once (0, the default: one per\n"
         "                       core), never more than the memory limit allows\n"
         "      --list-presets   show the presets and where they are read from\n"
         "\n"
         "Other:\n"
         "  -q, --quiet          print nothing but errors and warnings\n"
         "  -v, --verbose        print a line per file with sizes, ratio and time\n"
         "  -h, --help           show this help\n"
         "  -V, --version        show the version\n"
         "\n"
         "The forms of the window's command line work too:\n"
         "  tavo-cli c PRESET INPUT OUTPUT.lea   compress INPUT with preset number PRESET\n"
         "  tavo-cli d INPUT.lea FOLDER          restore INPUT.lea into FOLDER\n"
         "\n"
         "A progress bar is shown on standard error when it is a terminal.\n"
         "Exit status: 0 success, 1 failure, 2 bad usage; Ctrl-C removes unfinished\n"
         "outputs and ends as interrupted.\n";
}

}  // namespace tavo::cli
