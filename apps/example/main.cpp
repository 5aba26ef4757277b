// tavo-example <file> <outdir>: compresses <file> into <outdir>/<name>.lea, restores it
// into <outdir>/restored/<name> and compares. Uses a small order-0 predictor of its own
// until the real predictor and command-line program land.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "engine/Container.h"
#include "engine/Dispatcher.h"
#include "engine/Job.h"
#include "engine/PredictorBase.h"

namespace {

using namespace tavo;
namespace fs = std::filesystem;

// One adaptive probability per partial byte.
class TOrder0Predictor final : public TPredictorBase {
 public:
  // Every context starts at 32768 of 65536, an even chance of a 1 bit.
  TOrder0Predictor() {
    for (auto& p : fProb) p = 32768;
  }
  // Drops the 16-bit probability of the current partial byte to 12 bits, so the starting 32768 is
  // reported as 2048.
  uint32_t Predict() override { return fProb[fC0] >> 4; }
  void Update(uint32_t Bit) override {
    uint16_t& p = fProb[fC0];
    // Moves the probability a thirty-second of the way toward 65535 after a 1, or toward 0 after a
    // 0: from 32768 a 1 gives 33791 and a 0 gives 31744, and neither step can leave the 0..65535
    // range.
    p = Bit ? static_cast<uint16_t>(p + ((65535 - p) >> 5)) : static_cast<uint16_t>(p - (p >> 5));
    // fC0 holds the bits seen so far in this byte behind a leading 1, so bits 1 then 0 take it
    // from 1 to 3 to 6; after the eighth bit it is 256 or more and restarts at 1, which leaves
    // fProb[0] unused.
    fC0 = fC0 << 1 | Bit;
    if (fC0 >= 256) fC0 = 1;
  }

 private:
  uint16_t fProb[256] = {};
  uint32_t fC0 = 1;
};

// The flags are ignored and every predictor made starts from the same table, so the decompression
// job is given the same predictions the compression job had for the same bits.
TPredictorFactory Order0() {
  return [](const TCompressionFlags&) { return std::make_unique<TOrder0Predictor>(); };
}

// Runs a job to its end on this thread's event loop; true when it reported Done.
bool Run(TJob& Job, TQueuedDispatcher& Dispatcher) {
  Job.SetErrorHandler([](const std::string& Caption, const std::string& Message) {
    std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Message.c_str());
  });
  // Polls the dispatcher in 100 ms waits until the job reports it has finished, then joins it and
  // handles whatever was still queued before the last report is read.
  Job.Start();
  while (!Job.Finished()) Dispatcher.WaitAndProcess(std::chrono::milliseconds(100));
  Job.WaitFor();
  Dispatcher.ProcessEvents();
  return Job.LastReport().Mode == TEngineStatus::Done;
}

// Each report overwrites the same line through the carriage return: compression counts input
// bytes, decompression counts output bytes, and Done ends the line.
void ShowProgress(const TCompressionInfo* Info) {
  switch (Info->Mode) {
    case TEngineStatus::Compress:
      std::fprintf(stderr, "\rCompressing.. %u / %u", Info->Input.Offset, Info->Input.Size);
      break;
    case TEngineStatus::Decompress:
      std::fprintf(stderr, "\rDecompressing.. %u / %u", Info->Output.Offset, Info->Output.Size);
      break;
    case TEngineStatus::Done:
      std::fprintf(stderr, "\n");
      break;
    default:
      break;
  }
}

// Each phase sits in its own block so that its streams are destroyed before the next phase opens
// the same files again.
int Main(const fs::path& Input, const fs::path& OutDir) {
  TQueuedDispatcher dispatcher;
  const std::string name = Input.filename().string();
  const fs::path packedPath = OutDir / (name + kCompressedExtension);
  {
    TFileStream in(Input, TFileStream::TMode::Read);
    if (auto message = CheckInputSize(in.Size(), name)) {
      std::fprintf(stderr, "Error: %s\n", message->c_str());
      return 1;
    }
    fs::create_directories(OutDir);
    TFileStream out(packedPath, TFileStream::TMode::Create);
    // The name goes in front of the compressed data; decompression reads it back to name the
    // restored file.
    WriteNameHeader(out, name);
    TCompressionJob job(in, out, TCompressionFlags(), ShowProgress, dispatcher, Order0());
    job.SetInputName(name);
    if (!Run(job, dispatcher)) return 1;
    std::printf("%s: %u -> %u bytes\n", name.c_str(), job.LastReport().Input.Size, job.LastReport().Output.Size);
  }

  const fs::path restoreDir = OutDir / "restored";
  fs::path restoredPath;
  {
    TFileStream in(packedPath, TFileStream::TMode::Read);
    const auto stored = ReadNameHeader(in);
    if (!stored) {
      std::fprintf(stderr, "Error: %s\n", kNotValidMessage);
      return 1;
    }
    fs::create_directories(restoreDir);
    restoredPath = restoreDir / *stored;
    TFileStream out(restoredPath, TFileStream::TMode::Create);
    TDecompressionJob job(in, out, ShowProgress, dispatcher, Order0());
    if (!Run(job, dispatcher)) return 1;
  }

  TFileStream a(Input, TFileStream::TMode::Read), b(restoredPath, TFileStream::TMode::Read);
  std::vector<char> x(65536), y(65536);
  // Files of different size differ at once; otherwise both are read in 65536-byte steps, so a
  // 100000-byte file is compared as 65536 bytes, then 34464, then a read of 0 that ends the loop
  // with same still true.
  bool same = a.Size() == b.Size();
  while (same) {
    const size_t n = a.Read(x.data(), x.size());
    same = b.Read(y.data(), y.size()) == n && std::equal(x.begin(), x.begin() + n, y.begin());
    if (n == 0) break;
  }
  std::printf("restored %s: %s\n", restoredPath.string().c_str(), same ? "identical" : "DIFFERENT");
  return same ? 0 : 1;
}

}  // namespace

// Exit codes: 2 for wrong usage, 1 for a failure, an exception or a mismatch, 0 when the restored
// file is identical.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tavo-example <file> <outdir>\n");
    return 2;
  }
  try {
    return Main(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}
