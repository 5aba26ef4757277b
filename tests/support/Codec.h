// SPDX-License-Identifier: MIT
// Whole-buffer compression and restoration through the real jobs, for tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "engine/Container.h"
#include "engine/Dispatcher.h"
#include "engine/Job.h"
#include "engine/Predictor.h"

namespace tavo::test {

struct TCodecResult {
  std::vector<uint8_t> Bytes;
  std::string Error;  // empty when the job ended with Done
};

// The job's part of a compressed file: size, options record, coded stream.
inline TCodecResult CompressBuffer(const std::vector<uint8_t>& Data, const TCompressionFlags& Flags,
                                   TPredictorFactory Factory = CreatePredictor) {
  TDirectDispatcher dispatcher;
  TMemoryStream in(Data), out;
  TCompressionJob job(
      in, out, Flags, [](const TCompressionInfo*) {}, dispatcher, std::move(Factory));
  job.Start();
  job.WaitFor();
  return {out.Bytes(), job.ErrorMessage()};
}

inline TCodecResult DecompressBuffer(const std::vector<uint8_t>& Packed, TPredictorFactory Factory = CreatePredictor) {
  TDirectDispatcher dispatcher;
  TMemoryStream in(Packed), out;
  TDecompressionJob job(
      in, out, [](const TCompressionInfo*) {}, dispatcher, std::move(Factory));
  job.Start();
  job.WaitFor();
  return {out.Bytes(), job.ErrorMessage()};
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> Fixture(const std::string& Name) {
  return ReadFileBytes(std::string(TAVO_TEST_DATA) + "/" + Name);
}

}  // namespace tavo::test
