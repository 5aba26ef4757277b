// SPDX-License-Identifier: MIT
#include "engine/Job.h"

#include <new>
#include <stdexcept>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#endif

#include "engine/Container.h"
#include "engine/MemoryBudget.h"
#include "filtermodels/AudioModel.h"
#include "modelling/HashTables.h"

namespace tavo {

namespace {

// Coded bytes the decoder has taken so far, zeros fed past the stream included: what it
// read from the file less what still waits in its buffer.
uint64_t CodedBytesTaken(const TRangeCoder& Coder, const TStream& In, uint64_t CodedStart) {
  const uint64_t read = In.Position() - CodedStart;
  return read - (Coder.Size - Coder.Offset) + Coder.Overrun();
}

}  // namespace

TJob::TJob(TStream& In, TStream& Out, const TCompressionFlags& Options, TStatusCallback Callback,
           TDispatcher& Dispatcher, TPredictorFactory Factory, const char* ThreadName)
    : InStream(In),
      OutStream(Out),
      fCallback(std::move(Callback)),
      Flags(Options),
      fDispatcher(Dispatcher),
      fFactory(std::move(Factory)),
      fThreadName(ThreadName) {}

TJob::~TJob() { Shutdown(); }

void TJob::Shutdown() {
  if (!fThread.joinable()) return;
  Terminate();
  WaitFor();
}

void TJob::Start() {
  if (fThread.joinable() || fFinished.load()) throw std::logic_error("A job runs only once");
  fThread = std::thread([this] { Run(); });
}

void TJob::Suspend() {
  if (fFinished.load()) return;
  fSuspended.store(true);
  PostMode(TEngineStatus::Pause);
}

void TJob::Resume() {
  if (!fFinished.load()) PostMode(TEngineStatus::Resume);
  fSuspended.store(false);
  fEvent.Set();
}

void TJob::Terminate() {
  fTerminated.store(true);
  fEvent.Set();  // a paused worker must get out of its wait to see the flag
}

void TJob::WaitFor() {
  if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
}

std::string TJob::ErrorMessage() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fErrorMessage;
}

std::optional<TErrorKind> TJob::ErrorKind() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fErrorKind;
}

TCompressionInfo TJob::LastReport() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fLastReport;
}

void TJob::Report() {
  // A copy, so that pause and resume reports from the front end's side never read the
  // record while the worker writes it.
  const TCompressionInfo snapshot = Info;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fLastReport = snapshot;
  }
  if (fCallback) fDispatcher.Send([this, &snapshot] { fCallback(&snapshot); });
}

void TJob::PostReport() {
  const TCompressionInfo snapshot = Info;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fLastReport = snapshot;
  }
  if (fCallback) fDispatcher.Post([callback = fCallback, snapshot] { callback(&snapshot); });
}

void TJob::PostMode(TEngineStatus Mode) {
  TCompressionInfo snapshot = LastReport();
  snapshot.Mode = Mode;
  // Posted, never sent: this runs on the front end's thread, and a blocking call onto
  // one's own thread never returns.
  if (fCallback) fDispatcher.Post([callback = fCallback, snapshot] { callback(&snapshot); });
}

bool TJob::WaitIfPaused() {
  if (!IsSuspended()) return false;
  fEvent.Wait();
  return true;
}

TFilterPartsFactory TJob::FilterParts() const {
  if (fFilterParts) return fFilterParts;
  return [set = fParserSet](const TCompressionFlags& f, TIOMode m, TFilterPartsScope s) {
    return BuildFilterParts(f, m, s, set);
  };
}

void TJob::CreateEngine(TIOMode Mode) {
  CheckMemory(Flags, fMemoryLimit);
  Predictor = fFactory ? fFactory(Flags, TAllocHints{Buffer ? Buffer->Size() : 0}) : nullptr;  // hint: page size
  Require(Predictor != nullptr, TErrorKind::Unsupported, "No predictor is available for these options");
  Filter = std::make_unique<TFilter>(
      Flags, Mode, Predictor->Ring, Predictor->MatchModel, Predictor->RecordModel, &Info, [this] { PostReport(); },
      &fEvent, &fTerminated, &fSuspended, FilterParts(), fParseObserver);
  Transforms = std::make_unique<TTransformScheduler>(Flags, Mode);
}

void TJob::FreeEngine() noexcept {
  // The filter and transforms borrow the predictor's models and the buffer.
  Transforms.reset();
  Filter.reset();
  Coder.reset();
  Buffer.reset();
  Predictor.reset();
}

void TJob::Run() {
#ifdef __linux__
  char name[16] = {};
  for (size_t k = 0; k < 15 && fThreadName[k]; ++k) name[k] = fThreadName[k];  // the kernel keeps 15
  pthread_setname_np(pthread_self(), name);
#endif
  try {
    audio::UseStandardFloatingPoint();
    Execute();
    FreeEngine();
  } catch (const TError& e) {
    Fail(e.Kind(), e.what());
  } catch (const std::bad_alloc&) {
    Fail(TErrorKind::Memory, "Out of memory");
  } catch (const std::logic_error& e) {
    Fail(TErrorKind::Internal, e.what());
  } catch (const std::exception& e) {
    // Streams other than files report their failures as plain runtime errors.
    Fail(TErrorKind::IO, e.what());
  } catch (...) {
    Fail(TErrorKind::Internal, "Unexpected failure");
  }
  // From here on the job object may be deleted by whoever sees Finished(); take copies.
  TFinishedCallback finished = fFinishedHandler;
  TDispatcher& dispatcher = fDispatcher;
  fFinished.store(true);
  try {
    dispatcher.Post([finished] {
      if (finished) finished();
    });
  } catch (...) {
    // Finished() already tells; an exception must not end the process from this thread.
  }
}

void TJob::Fail(TErrorKind Kind, const std::string& Message) noexcept {
  // Release the streams before the front end hears of the failure: it closes them then.
  FreeEngine();
  fChecksum.store(TChecksum::None);
  try {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fErrorMessage = Message;
      fErrorKind = Kind;
    }
    if (fErrorHandler) fDispatcher.Send([this, &Message] { fErrorHandler(kErrorCaption, Message); });
    Info.Mode = TEngineStatus::Error;
    Report();
  } catch (...) {
    // A handler that fails while an error is being reported has nobody left to tell.
  }
}

TCompressionJob::TCompressionJob(TStream& In, TStream& Out, const TCompressionFlags& Options, TStatusCallback Callback,
                                 TDispatcher& Dispatcher, TPredictorFactory Factory)
    : TJob(In, Out, Options, std::move(Callback), Dispatcher, std::move(Factory), "CompressionJob") {}

TCompressionJob::~TCompressionJob() { Shutdown(); }

void TCompressionJob::Execute() {
  Info.Mode = TEngineStatus::Init;
  Report();
  if (auto message = CheckInputSize(InStream.Size(), fInputName)) throw TError(TErrorKind::Unsupported, *message);
  Require(!Flags.HasContainerBits(), TErrorKind::Unsupported, kContainerBitsMessage);
  CheckMemory(Flags, fMemoryLimit);  // before the first byte is written
  // The filter's parsers must take the same decisions in both directions, which they do
  // only on bytes no byte transform has rewritten: with parsers, the file is made without
  // the transforms, and its options record says so.
  if ((Flags.EXE() != 0 || Flags.Delta() != 0) && !fKeepTransforms && TFilter::HasParsers(Flags, FilterParts()))
    Flags = TTransformScheduler::WithoutTransforms(Flags);

  const uint64_t start = OutStream.Position();
  while (!Encode()) {
    // The transforms would not restore this input exactly: make the file again without
    // them (the options record says so), and tell the user.
    Flags = TTransformScheduler::WithoutTransforms(Flags);
    fTransformsSwitchedOff = kTransformsSwitchedOff;
    OutStream.Seek(start);
    OutStream.Truncate();
  }
  FreeEngine();
  Info.Output.Size = OutStream.Size();
  if (!IsTerminated()) {
    Info.Mode = TEngineStatus::Done;
    Info.Data |= fTransformsSwitchedOff;
    Report();
  }
  fTerminated.store(true);  // a finished job reads as terminated
}

bool TCompressionJob::Encode() {
  InStream.Seek(0);
  auto reader = std::make_unique<TReader>(&InStream);
  TReader& in = *reader;
  Buffer = std::move(reader);
  // The header alone says that padding and trailer follow; the models never see the bit.
  // The first format (a test seam) declares no trailer, since it writes none.
  WriteJobHeader(OutStream, in.Size(), fFirstFormat ? Flags : Flags.WithTrailerBit());
  Coder = std::make_unique<TRangeCoder>(&OutStream, true);
  Info.Input.Size = in.Size();
  Info.Input.Offset = 0;
  Info.Output.Size = 0;
  Info.Counters = TFilterCounters{};  // a restart counts the blocks again
  CreateEngine(mdInput);

  TRangeCoder& coder = *Coder;
  TPredictorBase& predictor = *Predictor;
  TFilter& filter = *Filter;
  const uint32_t n = in.Size();
  uint32_t i = in.Position();
  while (!IsTerminated()) {
    if (WaitIfPaused()) continue;
    for (uint32_t j = 0; j < kStretch && i < n && !IsTerminated();) {
      if (filter.Process(in, coder)) {  // the filter coded a whole block
        i = in.Position();
        continue;
      }
      RunTransforms(in);
      const uint32_t b = in.NextByte();
      for (int k = 7; k >= 0; --k) {
        const uint32_t bit = (b >> k) & 1;
        coder.Code(predictor.Predict(), bit);
        predictor.Update(bit);
      }
      ++i;
      ++j;
    }
    if (!IsTerminated() && (i >= n ? Transforms->Finish() : Transforms->Diverged())) {
      FreeEngine();
      return false;
    }
    if (!IsSuspended() && !IsTerminated()) {
      Info.Input.Offset = in.Position();
      Info.Output.Size = OutStream.Position() + coder.Offset;
      Info.Mode = TEngineStatus::Compress;
      Info.Data = Transforms->QueryStatus() | fTransformsSwitchedOff;
      Report();
    }
    if (i >= n) {
      in.CheckComplete();  // no checksum for bytes that were not what the size announced
      coder.Flush();
      if (fFirstFormat) {
        FreeEngine();
        break;
      }
      // A file made without parsers records set 0, which any decoder since the trailer reads.
      const uint32_t parserSet = TFilter::HasParsers(Flags, FilterParts()) ? fParserSet : 0;
      WriteTrailer(OutStream, TTrailer{in.ContentHash(), predictor.DictionaryFingerprint, parserSet});
      fChecksum.store(TChecksum::Written);
      FreeEngine();
      break;
    }
  }
  return true;
}

TDecompressionJob::TDecompressionJob(TStream& In, TStream& Out, TStatusCallback Callback, TDispatcher& Dispatcher,
                                     TPredictorFactory Factory)
    : TJob(In, Out, TCompressionFlags(), std::move(Callback), Dispatcher, std::move(Factory), "DecompressionJob") {}

TDecompressionJob::~TDecompressionJob() { Shutdown(); }

void TDecompressionJob::Execute() {
  Info.Mode = TEngineStatus::Init;
  Report();

  auto writer = std::make_unique<TWriter>(&OutStream);
  TWriter& out = *writer;
  Buffer = std::move(writer);
  uint32_t size = 0;
  TCompressionFlags stored;
  Require(ReadJobHeader(InStream, size, stored), TErrorKind::Truncated, kNotValidMessage);
  Require(!stored.HasReservedContainerBits(), TErrorKind::Unsupported, kNewerFormatMessage);
  // The container bits describe the file: from here on the options are the models' alone.
  Flags = stored.WithoutContainerBits();
  const uint64_t codedStart = InStream.Position();
  const TTrailerScan scan = ReadTrailer(InStream, stored.HasTrailerBit());
  // The parsers the file was made with; the first format records none and was made with
  // the whole first list.
  fParserSet = scan.Trailer ? scan.Trailer->ParserSet : kTrailerlessParserSet;
  // A size no stream of this length can hold (a hostile or damaged header) would only
  // make the decoder write zeros until the first progress step.
  Require(DeclaredSizeFits(size, scan.CodedBytes), TErrorKind::Truncated, kTruncatedMessage);
  out.SetSize(size);
  Coder = std::make_unique<TRangeCoder>(&InStream, false, scan.CodedBytes);
  Info.Output.Size = size;
  Info.Output.Offset = 0;
  CreateEngine(mdOutput);
  if (scan.Trailer)
    Require(scan.Trailer->DictionaryFingerprint == Predictor->DictionaryFingerprint, TErrorKind::Unsupported,
            kDictionaryMismatchMessage);

  TRangeCoder& coder = *Coder;
  TPredictorBase& predictor = *Predictor;
  TFilter& filter = *Filter;
  uint32_t i = out.Position();
  while (!IsTerminated()) {
    if (WaitIfPaused()) continue;
    for (uint32_t j = 0; j < kStretch && i < size && !IsTerminated();) {
      uint32_t b = 0;
      for (int k = 0; k < 8; ++k) {
        const uint32_t bit = coder.Decode(predictor.Predict());
        b = 2 * b + bit;
        predictor.Update(bit);
      }
      out.WriteByte(static_cast<uint8_t>(b));
      if (filter.Process(out, coder)) {
        i = out.Position();
        continue;
      }
      RunTransforms(out);
      ++i;
      ++j;
    }
    // A complete stream is never read more than 7 bytes past its end (Container.h); once
    // the decoder has, whatever it restores from here on is made of padding zeros.
    Require(coder.Overrun() <= TRangeCoder::kMaxOverrun, TErrorKind::Truncated, kTruncatedMessage);
    if (!IsSuspended() && !IsTerminated()) {
      Info.Output.Offset = out.Position();
      Info.Mode = TEngineStatus::Decompress;
      Info.Data = Transforms->QueryStatus();
      Report();
    }
    if (i >= size) {
      out.Flush();
      const TCodedEnd end = CheckCodedEnd(InStream, codedStart, scan, CodedBytesTaken(coder, InStream, codedStart));
      if (end.Trailer)
        Require(out.ContentHash() == end.Trailer->ContentHash, TErrorKind::Corrupt, kChecksumMismatchMessage);
      Require(end.Following == 0, TErrorKind::Corrupt, FollowingDataMessage(end.Following, end.Trailer.has_value()));
      fChecksum.store(end.Trailer ? TChecksum::Verified : TChecksum::Absent);
      FreeEngine();
      break;
    }
  }
  FreeEngine();
  if (!IsTerminated()) {
    Info.Mode = TEngineStatus::Done;
    if (fChecksum.load() == TChecksum::Absent) Info.Data |= kNotVerified;
    Report();
  }
  fTerminated.store(true);
}

}  // namespace tavo
