// SPDX-License-Identifier: MIT
// Sensor-like raw data from a photograph, coded through the real jobs with the raw image
// model and again as plain bytes (no block found), with the same options record: prints
// sizes, how much smaller the raw model makes each, and CPU speeds. The photograph (a
// 24-bit BMP or a binary PPM) is cropped, seen through a 2 x 2 colour filter and scaled to
// 12 or 14 significant bits with noise, then stored as packed 12-bit big-endian samples,
// 16-bit big-endian and 16-bit little-endian samples. Every result is decoded and compared.
//   tavo-rawbench [--record WORD0 WORD1] [--crop W H] [--noise N] <photo>...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "engine/Dispatcher.h"
#include "engine/Engine.h"
#include "engine/Job.h"
#include "filter/FilterParts.h"
#include "filter/FilterTransforms.h"
#include "filtermodels/RawImageModel.h"
#include "support/RawFixtures.h"

namespace {

using namespace tavo;

// Also the length of the zero padding after the block, so every test stream is the block plus 128
// zero bytes.
constexpr uint32_t kLead = 64;  // plain bytes before the block, where it is reported

// Reports one raw block at kLead on the stream's first byte.
class TOneBlockParser final : public TParser {
 public:
  explicit TOneBlockParser(const TParseData& Block) : fBlock(Block) {}
  // Fills Data from fBlock and reports a raw block of type TIFF whose offset is kLead, measured
  // from the position where the report is made.
  bool Parse(uint8_t, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
             uint32_t& Offset) override {
    // Reports at most once, and only while Data.lastPos is 0, so the block is announced on the
    // stream's first byte; every later call returns false.
    if (fDone || Data.lastPos != 0) return false;
    fDone = true;
    FileType = TFileType::TIFF;
    Status = TFilterStatus::ImgRAW;
    Offset = kLead;
    // Copying fBlock over Data would replace lastPos and the first two buf words with the block's
    // values, so they are saved here and put back after the copy.
    const uint32_t last = Data.lastPos;
    const uint32_t buf0 = Data.buf[0], buf1 = Data.buf[1];
    Data = fBlock;
    Data.lastPos = last;
    Data.buf[0] = buf0;
    Data.buf[1] = buf1;
    return true;
  }

 private:
  // A copy of the caller's block description, made at construction.
  TParseData fBlock;
  bool fDone = false;
};

// Counts CPU time for the whole process, so work done on any thread of the process is included.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Packed is the compressed size, Seconds times compression only, and Ok is set only after a
// matching decode.
struct TRun {
  size_t Packed = 0;
  double Seconds = 0;
  bool Ok = false;
};

// Compresses Stream, then decompresses the result with the same parts factory and compares it with
// the input. The inner scope ends the first job and its streams before the second job starts.
TRun Code(const std::vector<uint8_t>& Stream, const TCompressionFlags& Flags, const TFilterPartsFactory& Parts) {
  TRun r;
  TDirectDispatcher dispatcher;
  std::vector<uint8_t> packed;
  {
    TMemoryStream in(Stream), out;
    auto job = NewCompressionJob(in, out, Flags, {}, dispatcher);
    job->SetFilterParts(Parts);
    const double t0 = CpuSeconds();
    job->Start();
    job->WaitFor();
    r.Seconds = CpuSeconds() - t0;
    // A compression error returns with Ok false and Packed 0.
    if (job->ErrorKind()) return r;
    packed = out.Bytes();
  }
  TMemoryStream in(packed), out;
  auto job = NewDecompressionJob(in, out, {}, dispatcher);
  job->SetFilterParts(Parts);
  job->Start();
  job->WaitFor();
  // Ok needs both a clean decode and byte-identical output.
  r.Ok = !job->ErrorKind() && out.Bytes() == Stream;
  r.Packed = packed.size();
  return r;
}

// Top-down RGB rows of a 24-bit BMP or a binary PPM.
bool LoadPhoto(const std::string& Path, std::vector<uint8_t>& Rgb, uint32_t& W, uint32_t& H) {
  std::ifstream f(Path, std::ios::binary);
  const std::vector<uint8_t> d{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  // Reads three bytes little-endian from the given offset.
  auto le = [&](size_t at) { return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16; };
  // A BMP needs more than its 54-byte header, the "BM" tag and 24 in the bit-count byte at offset
  // 28.
  if (d.size() > 54 && d[0] == 'B' && d[1] == 'M' && d[28] == 24) {
    const uint32_t off = le(10);
    W = le(18);
    H = le(22);
    // BMP rows are padded to a multiple of 4 bytes, e.g. W = 5 gives 15 bytes, stored as 16.
    const uint64_t stride = (uint64_t{W} * 3 + 3) / 4 * 4;
    if (off + stride * H > d.size()) return false;
    Rgb.resize(size_t{W} * H * 3);
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x)
        for (uint32_t c = 0; c < 3; ++c)
          Rgb[(size_t{y} * W + x) * 3 + c] = d[off + (H - 1 - y) * stride + x * 3 + 2 - c];
    return true;
  }
  if (d.size() > 16 && d[0] == 'P' && d[1] == '6') {
    size_t p = 2;
    uint32_t v[3] = {};
    // Reads width, height and maximum value as decimal numbers, skipping any non-digits between
    // them.
    for (uint32_t& x : v) {
      while (p < d.size() && (d[p] < '0' || d[p] > '9')) ++p;
      while (p < d.size() && d[p] >= '0' && d[p] <= '9') x = x * 10 + (d[p++] - '0');
    }
    W = v[0];
    H = v[1];
    // Steps over the single byte that ends the header.
    ++p;
    if (v[2] != 255 || p + uint64_t{W} * H * 3 > d.size()) return false;
    Rgb.assign(d.begin() + static_cast<std::ptrdiff_t>(p),
               d.begin() + static_cast<std::ptrdiff_t>(p + size_t{W} * H * 3));
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  TCompressionFlags flags(469794287u, 268435456u, 0);  // the Images preset
  uint32_t cropW = 512, cropH = 384;
  int32_t noise = 4;
  int a = 1;
  // Options are read while arguments start with '-'. An unknown option, or one without enough
  // values, stops the loop, and that argument is then taken as a photo path.
  for (; a < argc && argv[a][0] == '-'; ++a) {
    const std::string o = argv[a];
    if (o == "--record" && a + 2 < argc) {
      flags = TCompressionFlags(static_cast<uint32_t>(std::stoul(argv[a + 1], nullptr, 0)),
                                static_cast<uint32_t>(std::stoul(argv[a + 2], nullptr, 0)), 0);
      a += 2;
    } else if (o == "--crop" && a + 2 < argc) {
      cropW = static_cast<uint32_t>(std::stoul(argv[a + 1]));
      cropH = static_cast<uint32_t>(std::stoul(argv[a + 2]));
      a += 2;
    } else if (o == "--noise" && a + 1 < argc) {
      noise = std::stoi(argv[++a]);
    } else {
      break;
    }
  }
  if (a >= argc) {
    std::fprintf(stderr, "usage: tavo-rawbench [--record WORD0 WORD1] [--crop W H] [--noise N] <photo>...\n");
    return 2;
  }
  if (flags.RAWMem() == 0) flags.SetRAWMem(1);
  std::printf("| photo | samples | layout | bytes | raw model | plain | smaller | KB/s raw | KB/s plain |\n");
  std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|\n");
  for (; a < argc; ++a) {
    std::vector<uint8_t> rgb;
    uint32_t W = 0, H = 0;
    if (!LoadPhoto(argv[a], rgb, W, H)) {
      std::fprintf(stderr, "%s: not a 24-bit BMP or binary PPM\n", argv[a]);
      return 1;
    }
    // A centred crop of even size.
    const uint32_t cw = std::min(cropW, W) & ~1u, ch = std::min(cropH, H) & ~1u;
    std::vector<uint8_t> crop(size_t{cw} * ch * 3);
    for (uint32_t y = 0; y < ch; ++y)
      std::memcpy(&crop[size_t{y} * cw * 3], &rgb[(size_t{y + (H - ch) / 2} * W + (W - cw) / 2) * 3], size_t{cw} * 3);
    test::TRawLayout bayer;
    bayer.CfaWidth = bayer.CfaHeight = 2;
    bayer.Channels = 3;
    // Channel indices of the four cells of the 2 x 2 pattern, with channel 1 in two of them.
    bayer.Cells[0] = 0, bayer.Cells[1] = 1, bayer.Cells[2] = 1, bayer.Cells[3] = 2;
    test::TRawLayout be16 = bayer, le16 = bayer;
    be16.Bits = le16.Bits = 16;
    be16.Expected = le16.Expected = 14;
    le16.LittleEndian = true;
    const std::vector<uint16_t> s12 = test::MosaicSamples(crop, cw, ch, 12, noise);
    // The 14-bit scale is 4 times the 12-bit one, so the noise is scaled by 4 as well.
    const std::vector<uint16_t> s14 = test::MosaicSamples(crop, cw, ch, 14, 4 * noise);
    const struct {
      const char* Name;
      test::TRawLayout Layout;
      const std::vector<uint16_t>* Samples;
    } layouts[] = {
        {"12-bit packed BE", bayer, &s12}, {"16-bit BE (14 bits)", be16, &s14}, {"16-bit LE (14 bits)", le16, &s14}};
    for (const auto& l : layouts) {
      // Samples are packed big-endian unless the layout says little-endian.
      const std::vector<uint8_t> block = test::PackSamples(*l.Samples, l.Layout.Bits, !l.Layout.LittleEndian);
      std::vector<uint8_t> stream(kLead, 0);
      stream.insert(stream.end(), block.begin(), block.end());
      stream.resize(stream.size() + kLead, 0);  // the filter looks 64 bytes ahead
      // The description that TOneBlockParser copies into the filter's parse data.
      TParseData d;
      d.Offset = kLead;
      d.Size = static_cast<uint32_t>(block.size());
      d.Width = cw;
      d.Height = ch;
      d.Info = test::Descriptor(l.Layout);
      d.LittleEndian = l.Layout.LittleEndian;
      // Captures d by reference; d outlives both Code calls. With the Parsers scope only the
      // parser is built. The full scope adds a raw model sized RAWMem() + 22 and the endian
      // transform.
      const TFilterPartsFactory raw = [&](const TCompressionFlags& f, TIOMode Mode, TFilterPartsScope Scope) {
        TFilterParts p;
        p.Parsers.push_back(std::make_unique<TOneBlockParser>(d));
        if (Scope == TFilterPartsScope::Parsers) return p;
        const uint32_t size = f.RAWMem() + 22;
        p.Slot(TBlockModel::RAW).Model = std::make_unique<TRawImageModel>(size, 0);
        p.EndianTransform = MakeBlockTransform<TEndianTransform>(Mode);
        return p;
      };
      // With no parsers and no models, the same stream is coded as plain bytes.
      const TFilterPartsFactory plain = [](const TCompressionFlags&, TIOMode, TFilterPartsScope) {
        return TFilterParts{};
      };
      // Both runs use the same flags; only the parts differ.
      const TRun r = Code(stream, flags, raw), p = Code(stream, flags, plain);
      if (!r.Ok || !p.Ok) {
        std::fprintf(stderr, "%s: round trip failed\n", argv[a]);
        return 1;
      }
      const std::string file = argv[a];
      const double kb = static_cast<double>(stream.size()) / 1024.0;
      // The smaller column is 1 - raw/plain, e.g. 600 against 1000 bytes gives 40.0 %. The speeds
      // use the full stream length, padding included, over compression time. If the path has no
      // '/', npos + 1 is 0 and the whole path is printed.
      std::printf("| %s | %ux%u | %s | %zu | %zu | %zu | %.1f %% | %.0f | %.0f |\n",
                  file.substr(file.find_last_of('/') + 1).c_str(), cw, ch, l.Name, stream.size(), r.Packed, p.Packed,
                  100.0 * (1.0 - static_cast<double>(r.Packed) / static_cast<double>(p.Packed)), kb / r.Seconds,
                  kb / p.Seconds);
      // Flushes so that each row appears as soon as it is measured.
      std::fflush(stdout);
    }
  }
  return 0;
}
