// SPDX-License-Identifier: MIT
// What an active filter costs on a file in which it finds no block: compresses the file
// with a filter that has no parser (inactive, as for records without block models) and
// with one whose only parser never reports (active: every byte goes through the parse
// step), and prints both sizes and CPU times. The parsers' own work is not included.
//   tavo-filter-cost <word0> <word1> <extra> <input> [repeats] [only]
// With only = inactive or active, runs just that one (for instruction counts under
// valgrind --tool=callgrind, which a loaded machine does not disturb).
#include <chrono>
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
#include "filter/FilterParts.h"

namespace {

class TSilentParser final : public tavo::TParser {
 public:
  bool Parse(uint8_t, tavo::TIOMode, tavo::TRecordModel*, tavo::TParseData&, tavo::TFileType&, tavo::TFilterStatus&,
             uint32_t&) override {
    return false;
  }
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Size of the compressed stream and CPU seconds for one compression.
std::pair<size_t, double> Compress(const std::vector<uint8_t>& Bytes, const tavo::TCompressionFlags& Flags,
                                   bool Active) {
  tavo::TMemoryStream in(Bytes), out;
  tavo::TDirectDispatcher dispatcher;
  auto job = tavo::NewCompressionJob(in, out, Flags, {}, dispatcher);
  job->SetFilterParts([Active](const tavo::TCompressionFlags&, tavo::TIOMode, tavo::TFilterPartsScope) {
    tavo::TFilterParts parts;
    if (Active) parts.Parsers.push_back(std::make_unique<TSilentParser>());
    return parts;
  });
  const double start = CpuSeconds();
  job->Start();
  job->WaitFor();
  const double seconds = CpuSeconds() - start;
  if (job->ErrorKind()) {
    std::fprintf(stderr, "%s\n", job->ErrorMessage().c_str());
    std::exit(1);
  }
  return {out.Bytes().size(), seconds};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: tavo-filter-cost <word0> <word1> <extra> <input> [repeats]\n");
    return 2;
  }
  const tavo::TCompressionFlags flags(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0)),
                                      static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)),
                                      static_cast<uint8_t>(std::strtoul(argv[3], nullptr, 0)));
  std::ifstream f(argv[4], std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  const int repeats = argc > 5 ? std::atoi(argv[5]) : 3;
  const std::string only = argc > 6 ? argv[6] : "";
  if (!only.empty()) {
    const auto [size, seconds] = Compress(bytes, flags, only == "active");
    std::printf("%s: %zu bytes, %.3f s\n", only.c_str(), size, seconds);
    return 0;
  }
  double best[2] = {1e30, 1e30};
  size_t sizes[2] = {};
  for (int r = 0; r < repeats; ++r)
    for (int active = 0; active < 2; ++active) {
      const auto [size, seconds] = Compress(bytes, flags, active != 0);
      sizes[active] = size;
      if (seconds < best[active]) best[active] = seconds;
    }
  std::printf("%zu bytes: inactive %zu bytes %.3f s, active %zu bytes %.3f s, +%.1f%% time\n", bytes.size(), sizes[0],
              best[0], sizes[1], best[1], (best[1] / best[0] - 1.0) * 100.0);
  return 0;
}
