// SPDX-License-Identifier: MIT
#include "engine/Engine.h"

#include <utility>

#include "engine/Dispatcher.h"
#include "engine/Predictor.h"

namespace tavo {

namespace {

TStatusCallback StatusCallback(const TEngineOptions& Options) {
  if (!Options.Progress) return {};
  // Options is captured by reference, so the callback only works while Options lives; the stream
  // functions below keep it alive until the job has finished.
  return [&Options](const TCompressionInfo* Info) { Options.Progress(*Info); };
}

TPredictorFactory Factory(const TEngineOptions& Options) {
  // An empty factory falls back to CreatePredictor.
  return Options.Factory ? Options.Factory : TPredictorFactory(CreatePredictor);
}

// Runs the job to its end on the calling thread's behalf: the direct dispatcher never
// waits for this thread, so joining cannot deadlock.
TEngineResult Run(TJob& Job) {
  Job.Start();
  Job.WaitFor();
  TEngineResult result;
  result.Last = Job.LastReport();
  result.Checksum = Job.Checksum();
  // An error the job recorded takes precedence; a job that ended without one but never reported
  // Done is turned into an Internal error, so a result never reads as success unless the job
  // reached Done.
  if (const auto kind = Job.ErrorKind()) {
    result.Kind = kind;
    result.Message = Job.ErrorMessage();
  } else if (result.Last.Mode != TEngineStatus::Done) {
    result.Kind = TErrorKind::Internal;
    result.Message = "The job ended without finishing";
  }
  return result;
}

}  // namespace

std::unique_ptr<TCompressionJob> NewCompressionJob(TStream& In, TStream& Out, const TCompressionFlags& Flags,
                                                   TStatusCallback Callback, TDispatcher& Dispatcher,
                                                   const TEngineOptions& Options) {
  auto job = std::make_unique<TCompressionJob>(In, Out, Flags, std::move(Callback), Dispatcher, Factory(Options));
  job->SetInputName(Options.InputName);
  job->SetMemoryLimit(Options.MemoryLimit);
  job->SetParserSet(Options.ParserSet);
  return job;
}

std::unique_ptr<TDecompressionJob> NewDecompressionJob(TStream& In, TStream& Out, TStatusCallback Callback,
                                                       TDispatcher& Dispatcher, const TEngineOptions& Options) {
  auto job = std::make_unique<TDecompressionJob>(In, Out, std::move(Callback), Dispatcher, Factory(Options));
  // Only the memory limit is applied here; the input name and parser set in Options are not passed
  // to the decompression job.
  job->SetMemoryLimit(Options.MemoryLimit);
  return job;
}

TEngineResult CompressStream(TStream& In, TStream& Out, const TCompressionFlags& Flags, const TEngineOptions& Options) {
  TDirectDispatcher dispatcher;
  const auto job = NewCompressionJob(In, Out, Flags, StatusCallback(Options), dispatcher, Options);
  TEngineResult result = Run(*job);
  result.Options = Flags;
  return result;
}

TEngineResult DecompressStream(TStream& In, TStream& Out, const TEngineOptions& Options) {
  TDirectDispatcher dispatcher;
  const auto job = NewDecompressionJob(In, Out, StatusCallback(Options), dispatcher, Options);
  TEngineResult result = Run(*job);
  // Unlike compression, which reports the flags it was given, this reports the options the job
  // holds once it has finished.
  result.Options = job->Options();
  return result;
}

}  // namespace tavo
