// SPDX-License-Identifier: MIT
// Runs byte transforms over a whole buffer the way the job does, without any coding:
// compressing, once before each byte is read; decompressing, once after each byte is
// written.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/BufferHandler.h"
#include "core/Stream.h"
#include "transforms/TransformScheduler.h"

namespace tavo::test {

using TStep = std::function<void(TBufferHandler&)>;

// The bytes as the compressor codes them.
inline std::vector<uint8_t> RunForward(const std::vector<uint8_t>& Data, const TStep& Step) {
  TMemoryStream in(Data);
  TReader reader(&in);
  std::vector<uint8_t> coded;
  coded.reserve(Data.size());
  for (size_t i = 0; i < Data.size(); ++i) {
    Step(reader);
    coded.push_back(reader.NextByte());
  }
  return coded;
}

// The bytes as the decompressor restores them.
inline std::vector<uint8_t> RunInverse(const std::vector<uint8_t>& Coded, const TStep& Step) {
  TMemoryStream out;
  {
    TWriter writer(&out);
    writer.SetSize(static_cast<uint32_t>(Coded.size()));
    for (uint8_t b : Coded) {
      writer.WriteByte(b);
      Step(writer);
    }
    writer.Flush();
  }
  return out.Bytes();
}

struct TForward {
  std::vector<uint8_t> Coded;
  std::vector<uint32_t> Status;  // after each call
  bool Diverged = false;         // the in-step check's verdict
};

inline TForward ForwardTransforms(const std::vector<uint8_t>& Data, const TCompressionFlags& Flags, bool Check = true) {
  TTransformScheduler s(Flags, mdInput, Check);
  TForward r;
  r.Coded = RunForward(Data, [&](TBufferHandler& b) {
    s.Process(b);
    r.Status.push_back(s.QueryStatus());
  });
  r.Diverged = s.Finish();
  return r;
}

inline std::vector<uint8_t> InverseTransforms(const std::vector<uint8_t>& Coded, const TCompressionFlags& Flags,
                                              std::vector<uint32_t>* Status = nullptr) {
  TTransformScheduler s(Flags, mdOutput);
  return RunInverse(Coded, [&](TBufferHandler& b) {
    s.Process(b);
    if (Status) Status->push_back(s.QueryStatus());
  });
}

inline TCompressionFlags TransformFlags(bool Exe, bool CondJumps, bool Delta) {
  TCompressionFlags f;
  f.SetEXE(Exe);
  f.SetEXECondJumps(CondJumps);
  f.SetDelta(Delta);
  return f;
}

}  // namespace tavo::test
