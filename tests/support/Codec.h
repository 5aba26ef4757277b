// SPDX-License-Identifier: MIT
// Whole-buffer compression and restoration through the real jobs, for tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "engine/Container.h"
#include "engine/Engine.h"
#include "engine/Predictor.h"

namespace tavo::test {

// Bytes holds whatever the output stream received, even when the job failed; Error, Kind and
// Checksum are copied from the engine's result.
struct TCodecResult {
  std::vector<uint8_t> Bytes;
  std::string Error;  // empty when the job ended with Done
  std::optional<TErrorKind> Kind;
  TChecksum Checksum = TChecksum::None;
};

// The job's part of a compressed file: size, options record, coded stream, trailer.
inline TCodecResult CompressBuffer(const std::vector<uint8_t>& Data, const TCompressionFlags& Flags,
                                   TPredictorFactory Factory = CreatePredictor, uint64_t MemoryLimit = 0,
                                   uint32_t ParserSet = kParserSetRevision) {
  // The input stream reads from Data, and out collects everything the job writes, which is
  // returned as Bytes.
  TMemoryStream in(Data), out;
  TEngineOptions options;
  options.Factory = std::move(Factory);
  options.MemoryLimit = MemoryLimit;
  options.ParserSet = ParserSet;
  // MemoryLimit and ParserSet go to the engine unchanged.
  const TEngineResult r = CompressStream(in, out, Flags, options);
  return {out.Bytes(), r.Message, r.Kind, r.Checksum};
}

inline TCodecResult DecompressBuffer(const std::vector<uint8_t>& Packed, TPredictorFactory Factory = CreatePredictor,
                                     uint64_t MemoryLimit = 0) {
  // Only the factory and memory limit are set, so ParserSet keeps its TEngineOptions default when
  // decompressing.
  TMemoryStream in(Packed), out;
  TEngineOptions options;
  options.Factory = std::move(Factory);
  options.MemoryLimit = MemoryLimit;
  const TEngineResult r = DecompressStream(in, out, options);
  return {out.Bytes(), r.Message, r.Kind, r.Checksum};
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  // If the file cannot be opened, the stream is in a failed state, the iterator range is empty and
  // an empty vector results.
  std::ifstream f(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> Fixture(const std::string& Name) {
  // The name is joined to the TAVO_TEST_DATA directory with a slash, so a missing fixture reads as
  // empty bytes.
  return ReadFileBytes(std::string(TAVO_TEST_DATA) + "/" + Name);
}

}  // namespace tavo::test
