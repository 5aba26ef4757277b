// SPDX-License-Identifier: MIT
// Measures the Sony and Panasonic raw models on synthetic camera data made from a real
// photograph: the PPM's pixels become a 2x2 colour mosaic, scaled to 11 bits (Sony) or 12
// bits (Panasonic) with sensor-like noise, then packed in each camera's layout (Panasonic
// in exchanged 16 KiB chunks). Each stream is compressed with the record given, once
// with a parser reporting the raw block to its model and once without (the general models
// code everything), decompressed and compared; sizes and CPU seconds are printed.
//   tavo-camerarawbench <word0> <word1> <extra> <photo.ppm> [width height [layout]]
// layout: the Panasonic record's chunk layout (0x2008 by default, 0: no exchange).
// The raw models' table size comes from the record's raw models field (1 if it is 0).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "engine/Dispatcher.h"
#include "engine/Engine.h"
#include "engine/Predictor.h"
#include "filter/FilterParts.h"
#include "filter/FilterTransforms.h"
#include "filtermodels/ARWModel.h"
#include "filtermodels/RW2Model.h"
#include "support/CameraRawFixtures.h"

namespace {

using namespace tavo;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct TPhoto {
  uint32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
};

bool ReadPpm(const std::string& Name, TPhoto& P) {
  std::ifstream f(Name, std::ios::binary);
  const std::vector<uint8_t> d{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  if (d.size() < 16 || d[0] != 'P' || d[1] != '6') return false;
  size_t p = 2;
  uint32_t v[3] = {};
  for (auto& x : v) {
    while (p < d.size() && (d[p] == ' ' || d[p] == '\n' || d[p] == '\r' || d[p] == '\t')) ++p;
    while (p < d.size() && d[p] >= '0' && d[p] <= '9') x = x * 10 + (d[p++] - '0');
  }
  ++p;
  P.Width = v[0];
  P.Height = v[1];
  if (v[2] != 255 || d.size() < p + size_t{P.Width} * P.Height * 3) return false;
  P.Rgb.assign(d.begin() + static_cast<std::ptrdiff_t>(p), d.end());
  return true;
}

// The mosaic (red, green / green, blue) of the photo's top-left Width x Height pixels at
// Bits bits, with noise whose spread grows with the signal, as a sensor's does.
std::vector<uint16_t> Mosaic(const TPhoto& P, uint32_t Width, uint32_t Height, uint32_t Bits) {
  std::vector<uint16_t> m(size_t{Width} * Height);
  const double top = (1 << Bits) - 1;
  uint32_t x = 12345;
  auto uniform = [&x] {
    x = x * 1103515245u + 12345u;
    return (x >> 8) / 16777216.0;
  };
  for (uint32_t r = 0; r < Height; ++r)
    for (uint32_t c = 0; c < Width; ++c) {
      const uint32_t channel = (r & 1) + (c & 1);  // 0 red, 1 green, 2 blue
      const double v = P.Rgb[(size_t{r} * P.Width + c) * 3 + channel] * top / 255.0;
      const double gauss = uniform() + uniform() + uniform() + uniform() - 2.0;  // spread about 0.58
      const double noisy = v + gauss * (2.0 + 0.6 * std::sqrt(v));
      m[size_t{r} * Width + c] = static_cast<uint16_t>(std::lround(std::fmin(std::fmax(noisy, 0.0), top)));
    }
  return m;
}

struct TResult {
  size_t Packed = 0;
  double Seconds = 0, RestoreSeconds = 0;
};

TResult Run(const std::vector<uint8_t>& Bytes, const TCompressionFlags& Flags, const TFilterPartsFactory& Parts) {
  TEngineOptions options;
  options.Factory = [](const TCompressionFlags& F) {
    TCompressionFlags f = F;
    f.SetRAWMem(0);  // the predictor leaves the raw models to the filter
    return CreatePredictor(f);
  };
  TDirectDispatcher dispatcher;
  TResult r;
  TMemoryStream in(Bytes), out;
  {
    auto job = NewCompressionJob(in, out, Flags, {}, dispatcher, options);
    job->SetFilterParts(Parts);
    const double start = CpuSeconds();
    job->Start();
    job->WaitFor();
    r.Seconds = CpuSeconds() - start;
    if (job->ErrorKind()) {
      std::fprintf(stderr, "compression: %s\n", job->ErrorMessage().c_str());
      std::exit(1);
    }
  }
  r.Packed = out.Bytes().size();
  TMemoryStream packed(out.Bytes()), restored;
  auto job = NewDecompressionJob(packed, restored, {}, dispatcher, options);
  job->SetFilterParts(Parts);
  const double start = CpuSeconds();
  job->Start();
  job->WaitFor();
  r.RestoreSeconds = CpuSeconds() - start;
  if (job->ErrorKind() || restored.Bytes() != Bytes) {
    std::fprintf(stderr, "the round trip failed\n");
    std::exit(1);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: tavo-camerarawbench <word0> <word1> <extra> <photo.ppm> [width height]\n");
    return 2;
  }
  TCompressionFlags flags(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0)),
                          static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)),
                          static_cast<uint8_t>(std::strtoul(argv[3], nullptr, 0)));
  if (flags.RAWMem() == 0) flags.SetRAWMem(1);
  TPhoto photo;
  if (!ReadPpm(argv[4], photo)) {
    std::fprintf(stderr, "%s: not a binary PPM of 8-bit samples\n", argv[4]);
    return 1;
  }
  uint32_t width = argc > 6 ? static_cast<uint32_t>(std::atoi(argv[5])) : photo.Width;
  uint32_t height = argc > 6 ? static_cast<uint32_t>(std::atoi(argv[6])) : photo.Height;
  width = std::min(width, photo.Width) & ~31u;  // whole Sony block pairs
  height = std::min(height, photo.Height) & ~1u;
  const uint32_t size = flags.RAWMem() + 22;
  const uint32_t layout = argc > 7 ? static_cast<uint32_t>(std::strtoul(argv[7], nullptr, 0)) : 0x2008;

  for (const bool sony : {true, false}) {
    test::TCameraRawBlock block;
    block.Status = sony ? TFilterStatus::SONYcRAW : TFilterStatus::ImgRW2;
    block.At = 200;
    block.Offset = 256;
    block.Height = height;
    block.Width = sony ? width : width / 14 * 14;
    block.Flags = sony ? 0 : layout;
    const auto image = Mosaic(photo, block.Width, height, sony ? 11 : 12);
    std::vector<uint8_t> stream(256, 0);
    for (uint32_t i = 0; i < 256; ++i) stream[i] = static_cast<uint8_t>("header "[i % 7]);
    const std::vector<uint8_t> raw =
        sony ? test::EncodeARW(image, block.Width, height) : test::EncodeRW2(image, block.Width, height, block.Flags);
    stream.insert(stream.end(), raw.begin(), raw.end());
    if (!sony) block.Height = static_cast<uint32_t>(raw.size() / (block.Width / 14 * 16));  // whole chunks

    const TFilterPartsFactory with = [block, size](const TCompressionFlags&, TIOMode Mode, TFilterPartsScope Scope) {
      TFilterParts parts;
      parts.Parsers.push_back(std::make_unique<test::TCameraRawParser>(std::vector<test::TCameraRawBlock>{block}));
      if (Scope == TFilterPartsScope::Parsers) return parts;
      parts.Slot(TBlockModel::ARW).Model = std::make_unique<TARWModel>(size, 0);
      parts.Slot(TBlockModel::RW2).Model = std::make_unique<TRW2Model>(size, 0);
      parts.RW2Transform = MakeBlockTransform<TRW2Transform>(Mode);
      return parts;
    };
    const TFilterPartsFactory without = [](const TCompressionFlags&, TIOMode, TFilterPartsScope) {
      return TFilterParts{};
    };
    const TResult a = Run(stream, flags, with), b = Run(stream, flags, without);
    std::printf(
        "%s %ux%u: %zu bytes; with the model %zu (%.3f s, %.3f s to restore), without %zu (%.3f s): %.1f%% smaller\n",
        sony ? "sony" : "panasonic", block.Width, height, stream.size(), a.Packed, a.Seconds, a.RestoreSeconds,
        b.Packed, b.Seconds, 100.0 * (1.0 - static_cast<double>(a.Packed) / b.Packed));
  }
  return 0;
}
