// SPDX-License-Identifier: MIT
// Test streams: an in-memory stream that records the size of every read and write.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "core/Stream.h"

namespace tavo::test {

// Wraps an in-memory stream and logs the size of every Read and Write request, in call order, so a
// test can check how a caller splits its input and output; all other calls pass straight to the
// inner stream.
class TRecordingStream final : public tavo::TStream {
 public:
  TRecordingStream() = default;
  explicit TRecordingStream(std::vector<uint8_t> Data) : fInner(std::move(Data)) {}

  // Logs the requested Count, not the number of bytes actually returned, so a short read at the
  // end still shows the full request.
  size_t Read(void* Buffer, size_t Count) override {
    Reads.push_back(Count);
    return fInner.Read(Buffer, Count);
  }
  void Write(const void* Buffer, size_t Count) override {
    Writes.push_back(Count);
    fInner.Write(Buffer, Count);
  }
  uint64_t Size() const override { return fInner.Size(); }
  uint64_t Position() const override { return fInner.Position(); }
  void Seek(uint64_t Position) override { fInner.Seek(Position); }
  const std::vector<uint8_t>& Bytes() const { return fInner.Bytes(); }

  std::vector<size_t> Reads, Writes;

 private:
  tavo::TMemoryStream fInner;
};

inline std::vector<uint8_t> RandomBytes(size_t Count, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::vector<uint8_t> v(Count);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

}  // namespace tavo::test
