// SPDX-License-Identifier: MIT
// Reversible rewrites of a detected block's bytes, in fixed-size units, so that the
// block's model sees a friendlier form: colour differences instead of RGB triples,
// big-endian instead of little-endian raw samples, byte-reversed raw chunks, running
// sums instead of stored sample differences. Compressing, a unit is rewritten in the
// reader's look-ahead just before its first byte is coded; decompressing, it is
// rewritten back in the writer's buffer just after its last byte was written. Both
// directions thus transform exactly the same units: those that start at or after
// NextPos and end before the block's last byte.
#pragma once

#include <cstdint>

#include "core/BufferHandler.h"
#include "core/Records.h"

namespace tavo {

class TFilterTransform {
 public:
  virtual ~TFilterTransform() = default;
  TFilterTransform(const TFilterTransform&) = delete;
  TFilterTransform& operator=(const TFilterTransform&) = delete;

  // Once per byte of the block: compressing before the byte is read, decompressing after
  // it was written. Leaves the buffer's Offset, Position and bookmark as found.
  virtual void Process(TBufferHandler& Buffer, TParseData& Data) = 0;
  // At the start of every block.
  virtual void Reset() = 0;

  TIOMode pMode;
  uint32_t NextPos = 0;  // relative to the block start: the next unit to transform
  uint32_t Len = 0;      // the block's length, clipped to the stream; 0 until known

 protected:
  explicit TFilterTransform(TIOMode Mode) : pMode(Mode) {}

  // The common frame, first half: sets Len on the first call of a block (the block's
  // length, clipped to what the stream still holds) and gives r, the position relative
  // to the block start (compressing, of the byte about to be read; decompressing, just
  // after the byte written). False when the block is empty.
  bool Begin(const TBufferHandler& Buffer, const TParseData& Data, uint32_t* r);
  // Second half: the C bytes this call must rewrite, or null. Compressing, the unit
  // starts at the reader; decompressing, it ends just before the writer. Only units with
  // NextPos <= s and s + C < Len qualify (compared so that nothing wraps); *Start gets s.
  uint8_t* Unit(TBufferHandler& Buffer, uint32_t r, uint32_t C, uint32_t* Start) const;
};

// Img24b/Img32b: B, G, R become G, G - B, G - R; a pixel that follows a long run of
// flat pixels (low bits all 0 or all 1) has those low bits folded first.
class TColorTransform final : public TFilterTransform {
 public:
  explicit TColorTransform(TIOMode Mode) : TFilterTransform(Mode) {}

  void Process(TBufferHandler& Buffer, TParseData& Data) override;
  void Reset() override;

  // Pixels this many flat ones in a row are followed by are folded.
  static constexpr uint32_t kFlatRun = 63;
  static bool Flat(uint8_t B, uint8_t G, uint8_t R);
  // Folds the low bits of v when its bit (k - 1) is set: k = 4 XOR 7, k = 3 XOR 3. Its own inverse.
  static uint8_t Norm(uint8_t v, uint32_t k);

  uint32_t Total = 0;  // flat pixels in a row so far, up to 65535
};

// ImgRAW with little-endian 16-bit (C = 2) or packed 12-bit (C = 3) samples: rewritten
// as big-endian. With control bytes (Info bit 8) the last byte of every 16 is kept.
class TEndianTransform final : public TFilterTransform {
 public:
  explicit TEndianTransform(TIOMode Mode) : TFilterTransform(Mode) {}

  void Process(TBufferHandler& Buffer, TParseData& Data) override;
  void Reset() override;
};

// ImgRW2: every chunk of 16 bytes is reversed; with a split (Info2 != 0) the chunks at
// and just before each 16 KiB boundary have the split size, Info2's low four bits.
class TRW2Transform final : public TFilterTransform {
 public:
  explicit TRW2Transform(TIOMode Mode) : TFilterTransform(Mode) {}

  void Process(TBufferHandler& Buffer, TParseData& Data) override;
  void Reset() override;

  // The size of the unit that starts at block-relative position s.
  static uint32_t ChunkAt(uint32_t s, uint32_t Info2);

  uint32_t Chunk = 0;  // the current unit's size; 0 while not chosen
};

// Delta-coded audio (Info2 != 0): the stored differences become running sums, 8-bit
// (C = 1) or 16-bit with the bytes of each difference exchanged (C = 2).
class TFilterDeltaTransform final : public TFilterTransform {
 public:
  explicit TFilterDeltaTransform(TIOMode Mode) : TFilterTransform(Mode) {}

  void Process(TBufferHandler& Buffer, TParseData& Data) override;
  void Reset() override { Reset(0); }
  // Sample: the 16-bit little-endian value of the two bytes just before the block.
  void Reset(int16_t Sample);

  uint8_t p8 = 0;
  int16_t p16 = 0;
};

}  // namespace tavo
