// SPDX-License-Identifier: MIT
// Compresses PCM WAV and AIFF files through the real jobs and predictor with the audio
// model coding the sample data, reported as one block by a stand-in parser that reads
// the file's own header (placed as the audio parsers place it: from the last byte of the
// first frame). Prints size, bits per sample and CPU speed per file and options record,
// after restoring each file and comparing it. For measuring the model before, or apart
// from, the real parsers.
//   tavo-audiobench [--record NAME=WORD0,WORD1,EXTRA]... <file>...
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "engine/Dispatcher.h"
#include "engine/Engine.h"
#include "engine/Job.h"
#include "filter/FilterParts.h"
#include "filter/Parser.h"
#include "filtermodels/AudioModel.h"

namespace {

using namespace tavo;

// Finds where the PCM samples lie in each WAV or AIFF file, then compresses the whole file once
// per options record, with a parser that reports those samples as one audio block to the audio
// model, decompresses, compares and prints a table row. TSound carries the header fields into
// main, which turns them into the position, size and format code that TOneBlockParser reports. Run
// drives one job to completion on a direct dispatcher, and CpuSeconds times the compression only.
// A file that cannot be read is skipped, but a failed round trip ends the whole run.
struct TSound {
  uint32_t Data = 0, Size = 0, Channels = 0, Bits = 0;
  bool BigEndian = false;
};

// Reads n bytes, low byte first: the bytes 0x44, 0xAC give 0xAC44.
uint32_t Le(const std::vector<uint8_t>& d, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | d[at + i];
  return v;
}
// Reads n bytes, high byte first: the bytes 0x44, 0xAC give 0x44AC.
uint32_t Be(const std::vector<uint8_t>& d, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | d[at + i];
  return v;
}

// Walks the chunks from byte 12 and stops at the first "data" chunk. It fails on a format tag
// other than 1, when no data chunk is found, or when no fmt chunk with channels came before the
// data.
bool ParseWav(const std::vector<uint8_t>& d, TSound& s) {
  if (d.size() < 44 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0) return false;
  for (size_t p = 12; p + 8 <= d.size();) {
    const uint32_t size = Le(d, p + 4, 4);
    if (std::memcmp(d.data() + p, "fmt ", 4) == 0) {
      if (Le(d, p + 8, 2) != 1) return false;
      s.Channels = Le(d, p + 10, 2);
      s.Bits = Le(d, p + 22, 2);
    } else if (std::memcmp(d.data() + p, "data", 4) == 0) {
      s.Data = static_cast<uint32_t>(p + 8);
      // The size is clamped to the bytes actually present after the header.
      s.Size = static_cast<uint32_t>(std::min<uint64_t>(size, d.size() - s.Data));
      return s.Channels != 0;
    }
    // Chunks are padded to an even length, and the sum is taken in 64 bits: a 17-byte chunk at 12
    // moves p to 12 + 8 + 17 + 1 = 38.
    p += 8 + uint64_t{size} + (size & 1);
  }
  return false;
}

bool ParseAiff(const std::vector<uint8_t>& d, TSound& s) {
  if (d.size() < 54 || std::memcmp(d.data(), "FORM", 4) != 0 || std::memcmp(d.data() + 8, "AIFF", 4) != 0) return false;
  for (size_t p = 12; p + 8 <= d.size();) {
    const uint32_t size = Be(d, p + 4, 4);
    if (std::memcmp(d.data() + p, "COMM", 4) == 0) {
      s.Channels = Be(d, p + 8, 2);
      s.Bits = Be(d, p + 14, 2);
    } else if (std::memcmp(d.data() + p, "SSND", 4) == 0) {
      // The sample data starts after the 8-byte chunk header, the 8 bytes of offset and block
      // size, and the offset read from the chunk.
      s.Data = static_cast<uint32_t>(p + 16 + Be(d, p + 8, 4));
      // The 8 bytes of offset and block size are not samples.
      s.Size = static_cast<uint32_t>(std::min<uint64_t>(size - 8, d.size() - s.Data));
      s.BigEndian = true;
      return s.Channels != 0;
    }
    p += 8 + uint64_t{size} + (size & 1);
  }
  return false;
}

// Reports the sample data once, on the byte before the block.
class TOneBlockParser final : public TParser {
 public:
  TOneBlockParser(uint32_t At, uint32_t Size, uint32_t Code) : fAt(At), fSize(Size), fCode(Code) {}
  bool Parse(uint8_t, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
             uint32_t& Offset) override {
    // Reports only once, and only when the byte just before fAt has passed.
    if (Tag != 0 || Data.lastPos + 1 != fAt) return false;
    Tag = 1;
    // WAV is reported for AIFF files as well; the byte order and signedness travel in Info.
    FileType = TFileType::WAV;
    Status = TFilterStatus::Audio;
    Offset = fAt;
    Data.Offset = fAt;
    Data.Size = fSize;
    Data.Info = fCode;
    return true;
  }

 private:
  uint32_t fAt, fSize, fCode;
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct TRun {
  bool Ok = false;
  std::string Message;
  std::vector<uint8_t> Bytes;
};

template <class TMakeJob>
TRun Run(TMakeJob MakeJob, const TFilterPartsFactory& Parts) {
  TDirectDispatcher dispatcher;
  TRun r;
  auto job = MakeJob(dispatcher);
  job->SetFilterParts(Parts);
  job->Start();
  job->WaitFor();
  r.Ok = !job->ErrorKind();
  if (!r.Ok) r.Message = job->ErrorMessage();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  struct TRecord {
    std::string Name;
    TCompressionFlags Flags;
  };
  std::vector<TRecord> records;
  int a = 1;
  // All --record pairs must come before the files; the first other argument starts the file list.
  for (; a + 1 < argc && std::strcmp(argv[a], "--record") == 0; a += 2) {
    const std::string spec = argv[a + 1];
    const size_t eq = spec.find('=');
    uint32_t w0 = 0, w1 = 0, extra = 0;
    // %i also takes 0x-hex or leading-0 octal; each value is read into its uint32_t through an int
    // pointer.
    if (eq == std::string::npos || std::sscanf(spec.c_str() + eq + 1, "%i,%i,%i", reinterpret_cast<int*>(&w0),
                                               reinterpret_cast<int*>(&w1), reinterpret_cast<int*>(&extra)) != 3) {
      std::fprintf(stderr, "bad record %s\n", spec.c_str());
      return 2;
    }
    records.push_back({spec.substr(0, eq), TCompressionFlags(w0, w1, static_cast<uint8_t>(extra))});
  }
  if (a >= argc || records.empty()) {
    std::fprintf(stderr, "usage: tavo-audiobench --record NAME=WORD0,WORD1,EXTRA... <file>...\n");
    return 2;
  }
  std::printf("| file | record | format | samples | bytes | packed | bits/sample | CPU s | KB/s |\n");
  std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|\n");
  for (; a < argc; ++a) {
    std::ifstream f(argv[a], std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    TSound s;
    // Only 8- or 16-bit, mono or stereo. Other files are skipped, and the run goes on.
    if ((!ParseWav(file, s) && !ParseAiff(file, s)) || (s.Bits != 8 && s.Bits != 16) ||
        (s.Channels != 1 && s.Channels != 2)) {
      std::fprintf(stderr, "%s: not 8/16-bit PCM WAV or AIFF\n", argv[a]);
      continue;
    }
    const uint32_t frame = s.Channels * s.Bits / 8;
    // 8-bit mono gives 2 + 1 - 3 = 0, and 16-bit stereo gives 4 + 2 - 3 = 3. For AIFF the same
    // files give 4 and 7.
    uint32_t code = s.Bits / 4 + s.Channels - 3;          // WAV: 8-bit unsigned or 16-bit little-endian
    if (s.BigEndian) code = s.Bits / 4 + s.Channels + 1;  // AIFF: 8-bit signed or 16-bit big-endian
    // The block starts at the first frame's last byte and keeps the same end. For example, 16-bit
    // stereo with Data 44 and Size 1000 gives at 47 and size 997, ending at 1044.
    const uint32_t at = s.Data + frame - 1, size = s.Size - frame + 1;
    // Counts the samples of all channels: 1000 bytes of 16-bit samples is 500.
    const uint64_t samples = s.Size / (s.Bits / 8);
    for (const TRecord& r : records) {
      const uint32_t cx = r.Flags.AudioComplex() + 2 * r.Flags.Ludicrous();
      const uint32_t mem = r.Flags.AudioMem() + 22;
      const TFilterPartsFactory parts = [=](const TCompressionFlags&, TIOMode, TFilterPartsScope Scope) {
        TFilterParts p;
        // An AudioMem of 0 leaves mem at 22.
        if (mem == 22) return p;  // the audio model is off: no block, as without its parsers
        p.Parsers.push_back(std::make_unique<TOneBlockParser>(at, size, code));
        // The model is built only for the All scope; other scopes get the parser alone.
        if (Scope == TFilterPartsScope::All) p.Slot(TBlockModel::Audio).Model = std::make_unique<TAudioModel>(mem, cx);
        return p;
      };
      TMemoryStream in(file), packed, restored;
      const double t0 = CpuSeconds();
      TRun c = Run([&](TDispatcher& d) { return NewCompressionJob(in, packed, r.Flags, {}, d); }, parts);
      const double t = CpuSeconds() - t0;
      // Decompression reads its own stream over the packed bytes.
      TMemoryStream packedIn(packed.Bytes());
      TRun dr = Run([&](TDispatcher& d) { return NewDecompressionJob(packedIn, restored, {}, d); }, parts);
      if (!c.Ok || !dr.Ok || restored.Bytes() != file) {
        std::fprintf(stderr, "%s: round trip failed %s%s\n", argv[a], c.Message.c_str(), dr.Message.c_str());
        return 1;
      }
      const std::string name = argv[a];
      const size_t n = packed.Bytes().size();
      // Bits per sample is 8 * packed / samples; KB/s is the original file size over the
      // compression CPU time.
      std::printf("| %s | %s | %u-bit %s%s | %llu | %zu | %zu | %.3f | %.2f | %.0f |\n",
                  name.substr(name.find_last_of('/') + 1).c_str(), r.Name.c_str(), s.Bits,
                  s.Channels == 2 ? "stereo" : "mono", s.BigEndian ? " BE" : "",
                  static_cast<unsigned long long>(samples), file.size(), n,
                  8.0 * static_cast<double>(n) / static_cast<double>(samples), t,
                  static_cast<double>(file.size()) / 1024.0 / t);
      // Flushed so that each row shows as soon as it is done.
      std::fflush(stdout);
    }
  }
  return 0;
}
