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

// 326 bytes on which the delta transform's look-ahead sees bytes 1-3 ahead in different
// forms in the two directions, so that they decide differently (an unchecked encoder's
// file restores byte 261 as 0xFF).
inline std::vector<uint8_t> DeltaSplitStream() {
  std::vector<uint8_t> b(326, 0xDF);
  b[0] = 0xB5;
  b[253] = 0xDE;
  b[261] = 0x5F;
  return b;
}

// A table of counters: records of two 16-bit counters for the first half, then one
// 32-bit counter per record.
inline std::vector<uint8_t> CounterTable(size_t Size) {
  std::vector<uint8_t> t;
  for (uint32_t k = 0; t.size() < Size / 2; ++k) {
    const uint32_t a = 500 + 7 * k, b = 40000 - 3 * k;
    for (uint32_t v : {a, b})
      for (int j = 0; j < 2; ++j) t.push_back(static_cast<uint8_t>(v >> (8 * j)));
  }
  for (uint32_t k = 0; t.size() < Size; ++k) {
    const uint32_t v = 100000 + 123 * k;
    for (int j = 0; j < 4; ++j) t.push_back(static_cast<uint8_t>(v >> (8 * j)));
  }
  t.resize(Size);
  return t;
}

}  // namespace tavo::test
