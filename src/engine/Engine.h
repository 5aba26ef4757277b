// SPDX-License-Identifier: MIT
// The engine as two calls: a whole stream in, a result or a typed error out. They run the
// same jobs as the window (engine/Job.h) on a worker thread and wait for it, so tools,
// tests and fuzzers exercise exactly what users run; only front ends that pause, stop or
// show progress on their own thread use the jobs directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/CompressionFlags.h"
#include "core/Error.h"
#include "core/Records.h"
#include "core/Stream.h"
#include "engine/Job.h"
#include "engine/PredictorBase.h"

namespace tavo {

struct TEngineOptions {
  // The most memory an options record may ask for; 0 means DefaultMemoryLimit().
  uint64_t MemoryLimit = 0;
  // Called with every progress report (Init, Compress/Decompress, Done or Error). It
  // runs on the worker thread while the worker waits; keep it short.
  std::function<void(const TCompressionInfo&)> Progress;
  // Builds the predictor; empty means the real one (CreatePredictor).
  TPredictorFactory Factory;
  // The input's name in messages (the "too large" refusal).
  std::string InputName = "input";
  // Compression: the parser set to run (and record); older sets stay available so that
  // files made with them can be made again byte for byte.
  uint32_t ParserSet = kParserSetRevision;
};

struct TEngineResult {
  std::optional<TErrorKind> Kind;  // empty on success
  std::string Message;             // the error's text; empty on success
  TCompressionFlags Options;       // the record used (decompression: as read from the file)
  TChecksum Checksum = TChecksum::None;
  TCompressionInfo Last;  // the last progress record (sizes, filter counters)

  bool Ok() const { return !Kind.has_value(); }
};

// Compresses In from its start into Out after whatever Out already holds (a name header):
// uncompressed size, options record, coded stream, padding and trailer.
TEngineResult CompressStream(TStream& In, TStream& Out, const TCompressionFlags& Flags,
                             const TEngineOptions& Options = {});

// Restores from In's position (just after the name header) into Out.
TEngineResult DecompressStream(TStream& In, TStream& Out, const TEngineOptions& Options = {});

// The same work as a job on a thread of its own, for front ends that pause, resume and
// stop it: set up from Options (memory limit, input name, predictor; Options.Progress is
// not used, Callback gets the reports through Dispatcher) and not yet started.
std::unique_ptr<TCompressionJob> NewCompressionJob(TStream& In, TStream& Out, const TCompressionFlags& Flags,
                                                   TStatusCallback Callback, TDispatcher& Dispatcher,
                                                   const TEngineOptions& Options = {});
std::unique_ptr<TDecompressionJob> NewDecompressionJob(TStream& In, TStream& Out, TStatusCallback Callback,
                                                       TDispatcher& Dispatcher, const TEngineOptions& Options = {});

}  // namespace tavo
