// SPDX-License-Identifier: MIT
// Writes files of the first format for tests: the job's header and the coded stream and
// nothing after it (no padding, no trailer), made with the whole first parser list. Such a
// file may also select the byte transforms beside the parsers, which our own compressor
// never writes; KeepTransforms makes one.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Stream.h"
#include "engine/Dispatcher.h"
#include "engine/Engine.h"
#include "engine/Predictor.h"

namespace tavo::test {

struct TFirstFormatFile {
  std::vector<uint8_t> Bytes;  // empty when the job failed
  TFilterCounters Counters;    // the blocks the filter coded
};

inline TFirstFormatFile CompressFirstFormat(const std::vector<uint8_t>& Data, const TCompressionFlags& Flags,
                                            bool KeepTransforms = false) {
  TMemoryStream in(Data), out;
  TDirectDispatcher dispatcher;
  TEngineOptions options;
  options.ParserSet = kTrailerlessParserSet;
  const auto job = NewCompressionJob(in, out, Flags, {}, dispatcher, options);
  job->WriteFirstFormat(KeepTransforms);
  job->Start();
  job->WaitFor();
  if (job->ErrorKind()) return {};
  return {out.Bytes(), job->LastReport().Counters};
}

}  // namespace tavo::test
