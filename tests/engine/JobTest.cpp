// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Hash64.h"
#include "core/Stream.h"
#include "engine/Container.h"
#include "engine/Dispatcher.h"
#include "engine/Job.h"
#include "filter/FilterParts.h"
#include "support/Streams.h"
#include "support/TestPredictor.h"

using namespace tavo;
using namespace std::chrono_literals;
using tavo::test::RandomBytes;
using tavo::test::TestPredictorFactory;

namespace {

// The empty-input bytes below show this pattern stored little-endian, with extra byte 0x0F written
// as 0x1F once the trailer bit is added.
const TCompressionFlags kFlags(0x12345678u, 0x9ABCDEF0u, 0x0Fu);

// kFlags is an arbitrary pattern stored as it is: its block-model bits must bring in no
// parsers, with which the job would make the file without the byte transforms.
TFilterPartsFactory NoParsers() {
  // Returns empty parts whatever the flags, mode or scope, so no parser ever runs.
  return [](const TCompressionFlags&, TIOMode, TFilterPartsScope) { return TFilterParts{}; };
}

std::vector<uint8_t> Fixture(const char* Name) {
  std::ifstream f(std::string(TAVO_TEST_DATA) + "/" + Name, std::ios::binary);
  // A missing file fails the test here, but the read goes on and returns an empty vector.
  EXPECT_TRUE(f.good()) << Name;
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Collects the reports and error messages a front end would see.
struct TRecorder {
  // Guards both vectors: with a queued dispatcher or a blocked worker, handlers and the test's
  // reads can run on different threads.
  std::mutex Mutex;
  std::vector<TCompressionInfo> Reports;
  std::vector<std::string> Errors;

  TStatusCallback Status() {
    return [this](const TCompressionInfo* Info) {
      std::lock_guard<std::mutex> lock(Mutex);
      // Keeps a copy of the report, not the pointer.
      Reports.push_back(*Info);
    };
  }
  TErrorCallback Error() {
    return [this](const std::string& Caption, const std::string& Message) {
      std::lock_guard<std::mutex> lock(Mutex);
      // Tests compare against "Error: " plus the message, so the job's caption for failures is
      // "Error".
      Errors.push_back(Caption + ": " + Message);
    };
  }
  // Returns a snapshot taken under the lock, so callers can inspect it while the job still
  // reports.
  std::vector<TEngineStatus> Modes() {
    std::lock_guard<std::mutex> lock(Mutex);
    std::vector<TEngineStatus> m;
    for (const auto& r : Reports) m.push_back(r.Mode);
    return m;
  }
};

template <class TJobType>
void RunToEnd(TJobType& Job, TRecorder& Recorder) {
  // The handler is set before Start, so an error raised at once is still recorded; WaitFor then
  // blocks until the worker has ended.
  Job.SetErrorHandler(Recorder.Error());
  Job.Start();
  Job.WaitFor();
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& Data, TRecorder& Recorder) {
  TDirectDispatcher dispatcher;
  TMemoryStream in(Data), out;
  TCompressionJob job(in, out, kFlags, Recorder.Status(), dispatcher, TestPredictorFactory());
  // Keeps kFlags from bringing in parsers, as NoParsers explains.
  job.SetFilterParts(NoParsers());
  RunToEnd(job, Recorder);
  return out.Bytes();
}

std::vector<uint8_t> Decompress(const std::vector<uint8_t>& Packed, TRecorder& Recorder,
                                TPredictorFactory Factory = TestPredictorFactory()) {
  TDirectDispatcher dispatcher;
  TMemoryStream in(Packed), out;
  TDecompressionJob job(in, out, Recorder.Status(), dispatcher, std::move(Factory));
  RunToEnd(job, Recorder);
  return out.Bytes();
}

// Everything between Init and the last report must be progress in one direction.
void ExpectProgressThenEnd(TRecorder& Recorder, TEngineStatus Progress, TEngineStatus End, size_t Stretches) {
  const std::vector<TEngineStatus> modes = Recorder.Modes();
  std::vector<TEngineStatus> expected{TEngineStatus::Init};
  // For Stretches = 3 the list is {Init, Progress, Progress, Progress, End}.
  expected.insert(expected.end(), Stretches, Progress);
  expected.push_back(End);
  EXPECT_EQ(modes, expected);
}

uint64_t ReadLittleEndian64(const uint8_t* p) {
  uint64_t v = 0;
  // Walks from p[7] down to p[0], so p[0] ends up as the lowest byte.
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

// Polls Condition for up to 60 s and returns false on timeout. With a dispatcher it processes
// queued events meanwhile, since handlers that run only on this thread are what make the condition
// true.
bool WaitUntil(const std::function<bool()>& Condition, TQueuedDispatcher* Dispatcher = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (Dispatcher)
      Dispatcher->WaitAndProcess(5ms);
    else
      std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

TEST(Job, RoundTripsEverySizeAndKindOfFile) {
  const struct {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x5A}},
      {"one stretch", RandomBytes(16383, 1)},
      {"one stretch and a byte", RandomBytes(16384, 2)},
      {"65535 random bytes", RandomBytes(65535, 3)},
      {"65536 random bytes", RandomBytes(65536, 4)},
      {"65537 random bytes", RandomBytes(65537, 5)},
      {"200000 zero bytes", std::vector<uint8_t>(200000, 0)},
      {"text", Fixture("paper5.txt")},
      {"executable", Fixture("elf64_aseqdump")},
      {"image", Fixture("kodim15_crop_4bit.bmp")},
      {"audio", Fixture("speech_mono_48k16.wav")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t n = c.data.size();
    // An empty input still gets one progress report; otherwise one per started stretch, so n =
    // kStretch + 1 gives 2.
    const size_t stretches = n == 0 ? 1 : (n + TJob::kStretch - 1) / TJob::kStretch;

    TRecorder packing;
    const std::vector<uint8_t> packed = Compress(c.data, packing);
    ExpectProgressThenEnd(packing, TEngineStatus::Compress, TEngineStatus::Done, stretches);
    // Even an empty input gets the job header and a flush byte.
    ASSERT_GE(packed.size(), kJobHeaderSize + 1);
    uint32_t size = 0;
    TCompressionFlags flags;
    TMemoryStream header(packed);
    ASSERT_TRUE(ReadJobHeader(header, size, flags));
    EXPECT_EQ(size, n);
    EXPECT_EQ(flags, kFlags.WithTrailerBit());
    // The last report gives the whole output size and the whole input size.
    EXPECT_EQ(packing.Reports.back().Output.Size, packed.size());
    EXPECT_EQ(packing.Reports.back().Input.Size, n);
    // Report r, between Init and Done, follows r stretches, so its offset is r * kStretch, capped
    // at n for the last.
    for (size_t r = 1; r + 1 < packing.Reports.size(); ++r)
      EXPECT_EQ(packing.Reports[r].Input.Offset, std::min(r * TJob::kStretch, n));
    if (n == 0) {
      // Size, options (with the trailer bit), the flush byte, 7 zero bytes, then the trailer: identifier,
      // version 1, size 40, reserved, XXH3-64 of no bytes (the published value
      // 2D06800538D394C2), no dictionaries, and the trailer's own check.
      const std::vector<uint8_t> expected{0, 0,  0, 0, 0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A, 0x1F, 0xFF, 0,
                                          0, 0,  0, 0, 0,    0,    'L',  'E',  'A',  'T',  'R',  'A',  'I',  'L',  1,
                                          0, 40, 0, 0, 0,    0,    0,    0xC2, 0x94, 0xD3, 0x38, 0x05, 0x80, 0x06, 0x2D,
                                          0, 0,  0, 0, 0,    0,    0,    0};
      ASSERT_EQ(packed.size(), expected.size() + 8);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), packed.begin()));
      // The trailer starts at offset 21 (13 header bytes, the flush byte, 7 zero bytes), and its
      // check is the hash of its 32 bytes that precede the check.
      EXPECT_EQ(ReadLittleEndian64(packed.data() + expected.size()), Hash64(packed.data() + 21, 32));
    }

    TRecorder unpacking;
    TCompressionFlags seen;
    auto factory = [&seen](const TCompressionFlags& f) {
      seen = f;
      return TestPredictorFactory()(f);
    };
    EXPECT_EQ(Decompress(packed, unpacking, factory), c.data);
    EXPECT_EQ(seen, kFlags);
    ExpectProgressThenEnd(unpacking, TEngineStatus::Decompress, TEngineStatus::Done, stretches);
    EXPECT_EQ(unpacking.Reports.back().Output.Offset, n);
    EXPECT_EQ(unpacking.Reports.back().Output.Size, n);
  }
}

TEST(Job, CompressesRealDataBelowItsSize) {
  for (const char* name : {"paper5.txt", "elf64_aseqdump", "speech_mono_48k16.wav"}) {
    TRecorder r;
    const std::vector<uint8_t> data = Fixture(name);
    // Even the test predictor must bring real text, code and audio below 90% of their size.
    EXPECT_LT(Compress(data, r).size(), data.size() * 9 / 10) << name;
  }
}

// A front end on its own thread: reports are queued to it, it pauses the job from its
// status handler, resumes or stops it later, and joins in the finished notification.
TEST(Job, PausesResumesAndStopsFromTheFrontEndThread) {
  const std::vector<uint8_t> data = RandomBytes(20 * TJob::kStretch, 11);
  TRecorder packing;
  const std::vector<uint8_t> packed = Compress(data, packing);

  for (bool resume : {true, false}) {
    for (bool compress : {true, false}) {
      SCOPED_TRACE(std::string(compress ? "compress, " : "decompress, ") + (resume ? "resume" : "stop"));
      TQueuedDispatcher dispatcher;
      TRecorder recorder;
      // Counts what the test predictor has coded; it must stand still while the job is paused.
      std::atomic<uint64_t> bits{0};
      TMemoryStream in(compress ? data : packed), out;
      std::unique_ptr<TJob> job;
      auto status = [&](const TCompressionInfo* Info) {
        recorder.Status()(Info);
        if (Info->Mode == TEngineStatus::Compress || Info->Mode == TEngineStatus::Decompress) {
          // Init plus this first progress report make two, so the job pauses after one stretch;
          // the worker rests with 8 * kStretch counted.
          if (!job->Suspended() && recorder.Modes().size() == 2) job->Suspend();
        }
      };
      if (compress) {
        // The job pointer is set before Start, so the status lambda's job->Suspend() always finds
        // it.
        auto encoder =
            std::make_unique<TCompressionJob>(in, out, kFlags, status, dispatcher, TestPredictorFactory(&bits));
        encoder->SetFilterParts(NoParsers());
        job = std::move(encoder);
      } else {
        job = std::make_unique<TDecompressionJob>(in, out, status, dispatcher, TestPredictorFactory(&bits));
      }
      bool joined = false;
      // Runs through the dispatcher, so it fires only when WaitUntil processes events; it joins
      // the worker before flagging the end.
      job->SetFinishedHandler([&] {
        job->WaitFor();
        joined = true;
      });
      job->Start();

      // Reports are queued, so events must be processed here or the status handler would never see
      // the progress that pauses the job.
      ASSERT_TRUE(WaitUntil([&] { return job->Paused(); }, &dispatcher));
      // Drains the reports still queued, including the Pause, before the counter is sampled.
      dispatcher.ProcessEvents();
      const uint64_t atRest = bits.load();
      std::this_thread::sleep_for(30ms);
      EXPECT_EQ(bits.load(), atRest);  // a paused worker codes nothing
      EXPECT_EQ(atRest, 8u * TJob::kStretch);

      if (resume)
        job->Resume();
      else
        job->Terminate();
      ASSERT_TRUE(WaitUntil([&] { return joined; }, &dispatcher));

      const std::vector<TEngineStatus> modes = recorder.Modes();
      ASSERT_GE(modes.size(), 3u);
      // The order is Init, the first progress report, then Pause.
      EXPECT_EQ(modes[2], TEngineStatus::Pause);
      if (resume) {
        // The next report after a resume must be Resume, before any more progress.
        EXPECT_EQ(modes[3], TEngineStatus::Resume);
        EXPECT_EQ(modes.back(), TEngineStatus::Done);
        EXPECT_EQ(out.Bytes(), compress ? packed : data);
      } else {
        EXPECT_EQ(modes.size(), 3u);  // a stop ends the job silently
        // A stop while paused codes nothing more.
        EXPECT_EQ(bits.load(), atRest);
        EXPECT_TRUE(job->ErrorMessage().empty());
      }
      EXPECT_TRUE(job->Terminated());
    }
  }
}

// A direct dispatcher runs the status handler on the worker itself, so blocking there stops the
// job between reports while another thread terminates it.
TEST(Job, StopsWhileRunningWhenAnotherThreadAsks) {
  const std::vector<uint8_t> data = RandomBytes(20 * TJob::kStretch, 12);
  TDirectDispatcher dispatcher;
  TRecorder recorder;
  std::mutex m;
  std::condition_variable cv;
  bool firstReport = false, stopAsked = false;
  TMemoryStream in(data), out;
  TCompressionJob job(
      in, out, kFlags,
      [&](const TCompressionInfo* Info) {
        recorder.Status()(Info);
        if (Info->Mode != TEngineStatus::Compress) return;
        // The job's own reports are synchronous: hold the worker here until the stop is in.
        std::unique_lock<std::mutex> lock(m);
        firstReport = true;
        cv.notify_all();
        cv.wait(lock, [&] { return stopAsked; });
      },
      dispatcher, TestPredictorFactory());
  job.Start();
  std::thread other([&] {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return firstReport; });
    // Terminate is called while the worker is still held; stopAsked is set only afterwards, so the
    // worker wakes with the stop already in.
    job.Terminate();
    stopAsked = true;
    cv.notify_all();
  });
  other.join();
  job.WaitFor();
  EXPECT_TRUE(job.Finished());
  // After the stop, the worker sends no further report: no Done and no Error.
  EXPECT_EQ(recorder.Modes(), (std::vector<TEngineStatus>{TEngineStatus::Init, TEngineStatus::Compress}));
}

TEST(Job, CutShortCompressedFileEndsWithError) {
  const std::vector<uint8_t> data = Fixture("paper5.txt");
  TRecorder packing;
  const std::vector<uint8_t> packed = Compress(data, packing);
  const struct {
    const char* what;
    size_t keep;
    const char* message;
    size_t restored;
  } cases[] = {
      // The header announces a trailer, so the file is refused before anything is decoded.
      {"coded stream cut in half", kJobHeaderSize + (packed.size() - kJobHeaderSize) / 2, kMissingTrailerMessage, 0},
      {"coded stream missing", kJobHeaderSize, kMissingTrailerMessage, 0},
      {"header cut short", kJobHeaderSize - 1, kNotValidMessage, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRecorder r;
    // Keeps the first c.keep bytes of the packed file.
    const std::vector<uint8_t> cut(packed.begin(), packed.begin() + c.keep);
    const std::vector<uint8_t> restored = Decompress(cut, r);
    EXPECT_LE(restored.size(), c.restored);  // it stops at the next progress step
    EXPECT_EQ(r.Modes().back(), TEngineStatus::Error);
    // Exactly one error reaches the handler, with the caption "Error".
    EXPECT_EQ(r.Errors, std::vector<std::string>{std::string("Error: ") + c.message});
  }
}

namespace {

// Input stream that claims a size the container cannot hold.
class THugeStream final : public TStream {
 public:
  size_t Read(void*, size_t) override { throw std::logic_error("must not be read"); }
  void Write(const void*, size_t) override { throw std::logic_error("must not be written"); }
  uint64_t Size() const override { return 0x100000000ull; }
  uint64_t Position() const override { return 0; }
  void Seek(uint64_t) override {}
};

// Output stream on a full disk.
class TFullStream final : public TStream {
 public:
  size_t Read(void*, size_t) override { return 0; }
  void Write(const void*, size_t Count) override {
    if (fSize + Count > 1000) throw std::runtime_error("No space left on device");
    fSize += Count;
  }
  uint64_t Size() const override { return fSize; }
  uint64_t Position() const override { return fSize; }
  void Seek(uint64_t) override {}

 private:
  uint64_t fSize = 0;
};

}  // namespace

// The factory's runtime_error message and the stream's message come through unchanged as IO
// errors; bad_alloc becomes Memory with "Out of memory"; the 4 GiB input is Unsupported.
TEST(Job, FailuresEndWithErrorAndTheirMessage) {
  const std::vector<uint8_t> data = RandomBytes(100000, 13);
  auto failingFactory = [](const TCompressionFlags&) -> std::unique_ptr<TPredictorBase> {
    throw std::runtime_error("Dictionary file not found");
  };
  auto outOfMemory = [](const TCompressionFlags&) -> std::unique_ptr<TPredictorBase> { throw std::bad_alloc(); };
  TMemoryStream plain(data);
  THugeStream huge;
  const struct {
    const char* what;
    TStream* in;
    bool fullDisk;
    TPredictorFactory factory;
    std::string message;
    TErrorKind kind;
  } cases[] = {
      {"predictor cannot be built", &plain, false, failingFactory, "Dictionary file not found", TErrorKind::IO},
      {"output cannot be written", &plain, true, TestPredictorFactory(), "No space left on device", TErrorKind::IO},
      {"input of 4 GiB", &huge, false, TestPredictorFactory(), "File big.iso is too large [4.00 GiB]",
       TErrorKind::Unsupported},
      {"predictor out of memory", &plain, false, outOfMemory, "Out of memory", TErrorKind::Memory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDirectDispatcher dispatcher;
    TRecorder r;
    TMemoryStream memory;
    TFullStream full;
    // Only the full-disk row writes into TFullStream; the rest use memory.
    TStream& out = c.fullDisk ? static_cast<TStream&>(full) : memory;
    TCompressionJob job(*c.in, out, kFlags, r.Status(), dispatcher, c.factory);
    // The too-large message names the input by this name and prints its size as 4.00 GiB.
    job.SetInputName("big.iso");
    RunToEnd(job, r);
    EXPECT_EQ(job.ErrorMessage(), c.message);
    EXPECT_EQ(job.ErrorKind(), c.kind);
    EXPECT_EQ(r.Errors, std::vector<std::string>{"Error: " + c.message});
    EXPECT_EQ(r.Modes().front(), TEngineStatus::Init);
    EXPECT_EQ(r.Modes().back(), TEngineStatus::Error);
    EXPECT_EQ(job.LastReport().Mode, TEngineStatus::Error);
    if (c.in == &huge) {
      // The size refusal comes before anything is written.
      EXPECT_TRUE(memory.Bytes().empty());
    }
  }
}
