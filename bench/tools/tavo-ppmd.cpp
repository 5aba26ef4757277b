// SPDX-License-Identifier: MIT
// Codes files with nothing but the built-in PPM engine's bit predictions, to compare the
// engine alone with other PPM compressors:
//
//   tavo-ppmd <order> <memory MiB> <file>...
//
// Per file: the input size, the size an arithmetic coder reaches with the predictions
// at the adapter's 12-bit scale (what the model hands the mixer) and at a 16-bit scale,
// and the CPU seconds taken. Sizes are code lengths rounded up to whole bytes; the
// program's coder comes within a few bytes of them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "models/PPMdEngine.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: tavo-ppmd <order> <memory MiB> <file>...\n", stderr);
    return 2;
  }
  const uint32_t order = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const uint64_t memory = std::strtoull(argv[2], nullptr, 10) << 20;
  double total12 = 0, total16 = 0, totalIn = 0, totalCpu = 0;
  std::printf("%-40s %12s %12s %12s %8s %9s\n", "file", "bytes", "12-bit", "16-bit", "bpc", "cpu s");
  for (int a = 3; a < argc; ++a) {
    std::ifstream f(argv[a], std::ios::binary);
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    auto engine = tavo::TPPMdEngine::Alloc();
    if (!engine->Init(order, memory, 1)) {
      std::fprintf(stderr, "cannot set up order %u with %llu bytes\n", order, static_cast<unsigned long long>(memory));
      return 1;
    }
    const std::clock_t start = std::clock();
    double bits12 = 0, bits16 = 0;
    for (uint8_t byte : data) {
      for (int k = 7; k >= 0; --k) {
        const uint32_t bit = (byte >> k) & 1;
        // Both scales come from the same distribution; Predict does not change state.
        const uint32_t p12 = engine->Predict(4096), p16 = engine->Predict(65536);
        bits12 -= std::log2((bit ? 4096.0 - p12 : p12) / 4096.0);
        bits16 -= std::log2((bit ? 65536.0 - p16 : p16) / 65536.0);
        engine->SetBit(bit);
      }
    }
    const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    const double b12 = std::ceil(bits12 / 8), b16 = std::ceil(bits16 / 8);
    std::printf("%-40s %12zu %12.0f %12.0f %8.3f %9.2f  (restarts %u)\n", argv[a], data.size(), b12, b16,
                data.empty() ? 0.0 : 8 * b12 / data.size(), cpu, engine->Restarts());
    total12 += b12, total16 += b16, totalIn += static_cast<double>(data.size()), totalCpu += cpu;
  }
  std::printf("%-40s %12.0f %12.0f %12.0f %8.3f %9.2f\n", "total", totalIn, total12, total16,
              totalIn > 0 ? 8 * total12 / totalIn : 0.0, totalCpu);
  return 0;
}
