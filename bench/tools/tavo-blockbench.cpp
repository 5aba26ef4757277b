// SPDX-License-Identifier: MIT
// Codes the pixel block of one uncompressed 1-, 4- or 8-bit image (BMP, PGM or PBM) with
// the matching block model, the way the filter would, and prints its size, bits per
// pixel and CPU speed at each complexity; the block is decoded again and compared. For
// measuring the image models on their own, before the filter drives them.
//   tavo-blockbench [--size N] <image>...
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "filtermodels/Img1bModel.h"
#include "filtermodels/Img4bModel.h"
#include "filtermodels/Img8bGrayScaleModel.h"
#include "filtermodels/Img8bModel.h"
#include "support/BlockModelDriver.h"

namespace {

using namespace tavo;

// Finds the pixel rows of a BMP, PBM or PGM, cuts them out and codes them with a block model
// chosen by bit depth and greyness, at complexities 0 and 1, through the test block-model driver.
// A fresh model decodes the packed bytes, and the result must equal the input before a row is
// printed. TBlock carries the layout from ParseBmp or ParsePnm into main, where it gives both the
// cut and the driver's parse data. Any unreadable file or failed round trip stops the run with
// status 1.
struct TBlock {
  uint32_t Offset = 0, Stride = 0, Width = 0, Height = 0, Bits = 0;
  bool Grey = false;
};

uint32_t Le(const std::vector<uint8_t>& d, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | d[at + i];
  return v;
}

// Netpbm header: magic, then width, height (and maxval unless PBM), whitespace-separated.
bool ParsePnm(const std::vector<uint8_t>& d, TBlock& b) {
  if (d.size() < 8 || d[0] != 'P' || (d[1] != '4' && d[1] != '5')) return false;
  size_t p = 2;
  uint32_t v[3] = {};
  // P4 has no maxval, so only width and height are read.
  const int n = d[1] == '4' ? 2 : 3;
  for (int k = 0; k < n; ++k) {
    // Skips whitespace and also "#" comments up to the end of their line.
    while (p < d.size() && (d[p] == ' ' || d[p] == '\n' || d[p] == '\r' || d[p] == '\t' || d[p] == '#')) {
      if (d[p] == '#')
        while (p < d.size() && d[p] != '\n') ++p;
      else
        ++p;
    }
    while (p < d.size() && d[p] >= '0' && d[p] <= '9') v[k] = v[k] * 10 + (d[p++] - '0');
  }
  // Skips the one whitespace byte after the last number.
  b.Offset = static_cast<uint32_t>(p + 1);
  b.Width = v[0];
  b.Height = v[1];
  b.Bits = d[1] == '4' ? 1 : 8;
  // PBM rows pack 8 pixels per byte: a width of 10 takes 2 bytes.
  b.Stride = b.Bits == 1 ? (b.Width + 7) / 8 : b.Width;
  b.Grey = true;
  return true;
}

bool ParseBmp(const std::vector<uint8_t>& d, TBlock& b) {
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
  b.Offset = Le(d, 10, 4);
  b.Width = Le(d, 18, 4);
  b.Height = Le(d, 22, 4);
  b.Bits = Le(d, 28, 2);
  // BMP rows are padded to 4 bytes: a width of 10 at 4 bits gives (40 + 31) / 32 * 4 = 8.
  b.Stride = (b.Width * b.Bits + 31) / 32 * 4;
  if (b.Bits == 8) {  // grey when every palette entry has three equal components
    b.Grey = true;
    // The palette follows the 14-byte file header and the info header, whose size is at offset 14,
    // in 4-byte entries up to the pixels.
    for (size_t e = 14 + Le(d, 14, 4); e + 4 <= b.Offset; e += 4)
      if (d[e] != d[e + 1] || d[e] != d[e + 2]) b.Grey = false;
  }
  return true;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t Size = 24;
  int first = 1;
  // --size must come first; it is the size passed to the 4- and 8-bit models.
  if (argc > 2 && std::strcmp(argv[1], "--size") == 0) {
    Size = static_cast<uint32_t>(std::stoul(argv[2]));
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: tavo-blockbench [--size N] <image>...\n");
    return 2;
  }
  std::printf("| file | pixels | bits | model | complexity | bytes | packed | bpp | CPU s | KB/s |\n");
  std::printf("|---|---:|---:|---|---:|---:|---:|---:|---:|---:|\n");
  for (int a = first; a < argc; ++a) {
    std::ifstream f(argv[a], std::ios::binary);
    const std::vector<uint8_t> d{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    TBlock b;
    if (!ParseBmp(d, b) && !ParsePnm(d, b)) {
      std::fprintf(stderr, "%s: not a BMP, PGM or PBM\n", argv[a]);
      return 1;
    }
    // Taken in 64 bits so that stride * height cannot wrap.
    const uint64_t Bytes = uint64_t{b.Stride} * b.Height;
    if (Bytes == 0 || b.Offset + Bytes > d.size() || (b.Bits != 1 && b.Bits != 4 && b.Bits != 8)) {
      std::fprintf(stderr, "%s: unsupported layout\n", argv[a]);
      return 1;
    }
    const std::vector<uint8_t> Pixels(d.begin() + b.Offset, d.begin() + b.Offset + Bytes);
    const TParseData Data = test::ImageBlock(b.Stride, b.Width, b.Height, b.Offset);
    // The same fill goes to both drivers, so encoder and decoder start alike.
    const uint8_t Fill = b.Bits == 1 ? 0xCC : b.Bits == 4 ? 0x77 : 127;
    for (uint32_t Cx = 0; Cx < 2; ++Cx) {
      // Each call builds a fresh model, so the decoder starts from the same state as the encoder.
      auto Make = [&]() -> std::unique_ptr<TFilterModel> {
        if (b.Bits == 1) return std::make_unique<TImg1bModel>(Cx);
        if (b.Bits == 4) {
          auto m = std::make_unique<TImg4bModel>(Size, Cx);
          m->fWidth = b.Stride;
          return m;
        }
        if (b.Grey) return std::make_unique<TImg8bGrayScaleModel>(Size, Cx);
        return std::make_unique<TImg8bModel>(Size, Cx);
      };
      auto Enc = Make();
      test::TBlockModelDriver e(Data, Fill);
      const double t0 = CpuSeconds();
      const auto Packed = e.Encode(*Enc, Pixels);
      const double t = CpuSeconds() - t0;
      auto Dec = Make();
      test::TBlockModelDriver dd(Data, Fill);
      // The block also fails when the encoding driver recorded anything in Broken.
      if (dd.Decode(*Dec, Packed, Pixels.size()) != Pixels || !e.Broken.empty()) {
        std::fprintf(stderr, "%s: round trip failed %s\n", argv[a], e.Broken.c_str());
        return 1;
      }
      const char* Name = b.Bits == 1 ? "1-bit" : b.Bits == 4 ? "4-bit" : b.Grey ? "grey" : "palette";
      const std::string File = argv[a];
      // Bits per pixel counts width * height pixels, not stored bytes; KB/s is the stored bytes
      // over the encoding CPU time.
      std::printf("| %s | %u | %u | %s | %u | %llu | %zu | %.3f | %.2f | %.0f |\n",
                  File.substr(File.find_last_of('/') + 1).c_str(), b.Width * b.Height, b.Bits, Name, Cx,
                  static_cast<unsigned long long>(Bytes), Packed.size(),
                  8.0 * static_cast<double>(Packed.size()) / (static_cast<double>(b.Width) * b.Height), t,
                  Bytes / 1024.0 / t);
    }
  }
  return 0;
}
