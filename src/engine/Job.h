// SPDX-License-Identifier: MIT
// Worker jobs: one compresses an input stream into an output stream, the other restores
// one, each on a thread of its own.
//
// Ownership and shutdown:
// - The front end owns the job object, both streams and the dispatcher; all must
//   outlive the job object (its destructor stops and joins the worker).
// - The job owns the coder, the buffered reader or writer, the predictor, the filter
//   and the transform scheduler. The worker creates them and frees them before it
//   delivers Done or Error, and before it ends after a stop, so the front end may
//   close the streams as soon as it sees Done, Error or the finished notification.
// - The worker's last act is to post the finished notification (SetFinishedHandler).
//   A window joins the worker there (WaitFor) and then deletes the job. It must never
//   join while the worker may still report: the job's own reports are synchronous
//   (Send), so a window that blocks in a join while the worker waits for it to handle a
//   report deadlocks. To stop early: Terminate(), then keep processing events until
//   Finished() (or the notification arrives), then WaitFor().
// - Suspend/Resume/Terminate may be called from any thread. A stop releases a paused
//   worker. Pausing takes effect at the next 16383-byte stretch boundary.
//
// Reports: the status callback gets a pointer to a snapshot of the progress record that
// is valid only during the call. Failures never show UI: the message goes to the error
// handler (caption kErrorCaption) and stays readable through ErrorMessage(), with its
// kind through ErrorKind(), then an Error report follows. A failed job may leave a
// partial output behind; the front end removes it.
//
// Integrity: compression counts and hashes the input as it reads it and ends with an
// Error of kind Changed when the input did not hold the bytes its size announced; it
// writes the checksum trailer (engine/Container.h) after the coded stream and sets the
// trailer bit in the header it writes, never in the options it uses. Decompression reads
// the end of the file first, refuses a file made with other word lists before writing
// anything, stops at the next progress step once the decoder has read past the coded
// stream (kTruncatedMessage), and at the end checks that the coded stream ended exactly
// where the layout says and compares the restored bytes with the stored checksum.
// Checksum() tells the front end what was checked.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/BufferHandler.h"
#include "core/CompressionFlags.h"
#include "core/Error.h"
#include "core/RangeCoder.h"
#include "core/Records.h"
#include "core/Stream.h"
#include "engine/Container.h"
#include "engine/Dispatcher.h"
#include "engine/Event.h"
#include "engine/PredictorBase.h"
#include "filter/Filter.h"
#include "transforms/TransformScheduler.h"

namespace tavo {

inline constexpr char kErrorCaption[] = "Error";

// What a job knows about the integrity of the data it produced.
enum class TChecksum : uint8_t {
  None,      // nothing checked (yet), or the job failed
  Written,   // compression: the trailer with the input's checksum was written
  Verified,  // decompression: the restored bytes match the stored checksum
  Absent,    // decompression: the file carries no checksum (kNoChecksumNotice)
};

using TErrorCallback = std::function<void(const std::string& Caption, const std::string& Message)>;
using TFinishedCallback = std::function<void()>;

class TJob {
 public:
  static constexpr uint32_t kStretch = 0x3FFF;  // bytes between two progress reports

  virtual ~TJob();
  TJob(const TJob&) = delete;
  TJob& operator=(const TJob&) = delete;

  // Both run through the dispatcher; set them before Start.
  void SetErrorHandler(TErrorCallback Handler) { fErrorHandler = std::move(Handler); }
  void SetFinishedHandler(TFinishedCallback Handler) { fFinishedHandler = std::move(Handler); }
  // The most memory the job's options record may ask for (0: DefaultMemoryLimit()). A
  // record asking more ends the job with an Error of kind Memory before anything large is
  // allocated. Set before Start.
  void SetMemoryLimit(uint64_t Bytes) { fMemoryLimit = Bytes; }
  // What the filter is built from (empty: BuildFilterParts) and who watches its parsing
  // (tests only; not owned, must outlive the job). Set before Start.
  void SetFilterParts(TFilterPartsFactory Parts) { fFilterParts = std::move(Parts); }
  // Compression only: the parser set to run; a decompression takes the file's.
  void SetParserSet(uint32_t Set) { fParserSet = std::min(Set, kParserSetRevision); }
  void SetParseObserver(TParseObserver* Observer) { fParseObserver = Observer; }

  // Starts the worker thread; a job runs once.
  void Start();
  // Pause and resume; each posts a Pause or Resume report.
  void Suspend();
  void Resume();
  // Asks the worker to stop (no Done report follows) and releases it if paused.
  void Terminate();
  // Joins the worker. Does nothing on the worker thread itself (a handler run there).
  void WaitFor();

  bool Terminated() const { return fTerminated.load(); }  // also true after Done
  bool Suspended() const { return fSuspended.load(); }
  // The worker is blocked on the pause event.
  bool Paused() const { return fSuspended.load() && fEvent.HasWaiter(); }
  // The worker has finished everything but posting the finished notification.
  bool Finished() const { return fFinished.load(); }
  // Empty unless the job ended with Error.
  std::string ErrorMessage() const;
  // Set when the job ended with Error.
  std::optional<TErrorKind> ErrorKind() const;
  // Meaningful once the job has finished.
  TChecksum Checksum() const { return fChecksum.load(); }
  // The record of the last report delivered (Mode Done or Error once finished normally).
  TCompressionInfo LastReport() const;

 protected:
  TJob(TStream& InStream, TStream& OutStream, const TCompressionFlags& Options, TStatusCallback Callback,
       TDispatcher& Dispatcher, TPredictorFactory Factory, const char* ThreadName);

  virtual void Execute() = 0;
  // Derived destructors call this first, so the worker never outlives any part of them.
  void Shutdown();

  // The job's own report: returns after the front end has handled it.
  void Report();
  // The filter's report: queued, not waited for.
  void PostReport();
  bool IsTerminated() const { return fTerminated.load(std::memory_order_relaxed); }
  bool IsSuspended() const { return fSuspended.load(std::memory_order_relaxed); }
  // Blocks while paused; true when the loop should look at the flags again.
  bool WaitIfPaused();
  // The filter's parts: the test seam when set, else the parser set of this file.
  TFilterPartsFactory FilterParts() const;
  void CreateEngine(TIOMode Mode);
  // Frees the engine objects, writer last but one so that it flushes what it holds.
  void FreeEngine() noexcept;
  // Skipped while the filter holds the stream; the scheduler still sees the byte.
  void RunTransforms(TBufferHandler& B) {
    const bool locked = Filter->fLock > 0;
    if (locked) --Filter->fLock;
    Transforms->Process(B, !locked);
  }

  std::unique_ptr<TRangeCoder> Coder;
  std::unique_ptr<TFilter> Filter;
  std::unique_ptr<TTransformScheduler> Transforms;
  std::unique_ptr<TPredictorBase> Predictor;
  std::unique_ptr<TBufferHandler> Buffer;
  TStream& InStream;
  TStream& OutStream;
  TStatusCallback fCallback;
  TCompressionInfo Info;
  TCompressionFlags Flags;
  TAutoResetEvent fEvent;
  std::atomic<bool> fSuspended{false};
  std::atomic<bool> fTerminated{false};
  std::atomic<TChecksum> fChecksum{TChecksum::None};
  uint64_t fMemoryLimit = 0;
  TFilterPartsFactory fFilterParts;
  // The parser set of the file: the newest when compressing, the stored one when restoring.
  uint32_t fParserSet = kParserSetRevision;
  TParseObserver* fParseObserver = nullptr;

 private:
  void Run();
  void Fail(TErrorKind Kind, const std::string& Message) noexcept;
  void PostMode(TEngineStatus Mode);

  TDispatcher& fDispatcher;
  TPredictorFactory fFactory;
  TErrorCallback fErrorHandler;
  TFinishedCallback fFinishedHandler;
  const char* fThreadName;
  std::thread fThread;
  std::atomic<bool> fFinished{false};
  mutable std::mutex fMutex;  // guards the records below
  TCompressionInfo fLastReport;
  std::string fErrorMessage;
  std::optional<TErrorKind> fErrorKind;
};

// Compresses the whole input stream (from its start) into the output stream, after
// whatever the output already holds (the name header).
class TCompressionJob final : public TJob {
 public:
  TCompressionJob(TStream& InStream, TStream& OutStream, const TCompressionFlags& Options, TStatusCallback Callback,
                  TDispatcher& Dispatcher, TPredictorFactory Factory);
  ~TCompressionJob() override;
  // Name used in the "too large" message; set before Start.
  void SetInputName(std::string Name) { fInputName = std::move(Name); }
  // Tests only: write the first format (the coded stream ends the file: no padding, no
  // trailer) and, with KeepTransforms, keep the byte transforms beside the parsers as
  // such a file may. Set before Start.
  void WriteFirstFormat(bool KeepTransforms) {
    fFirstFormat = true;
    fKeepTransforms = KeepTransforms;
  }

 protected:
  void Execute() override;

 private:
  // One attempt at the whole file; false when the transforms must be switched off.
  bool Encode();

  std::string fInputName = "input";
  uint32_t fTransformsSwitchedOff = 0;  // kTransformsSwitchedOff after a restart
  bool fFirstFormat = false, fKeepTransforms = false;
};

// Restores from the input stream's position (just after the name header) into an
// empty output stream; the options come from the file.
class TDecompressionJob final : public TJob {
 public:
  TDecompressionJob(TStream& InStream, TStream& OutStream, TStatusCallback Callback, TDispatcher& Dispatcher,
                    TPredictorFactory Factory);
  ~TDecompressionJob() override;
  // The options record read from the file; read it after WaitFor.
  TCompressionFlags Options() const { return Flags; }

 protected:
  void Execute() override;
};

}  // namespace tavo
