// SPDX-License-Identifier: MIT
#include "filter/FilterTransforms.h"

#include <algorithm>
#include <utility>

namespace tavo {

namespace {

uint16_t Swap16(uint16_t w) { return static_cast<uint16_t>((w >> 8) | (w << 8)); }

}  // namespace

bool TFilterTransform::Begin(const TBufferHandler& Buffer, const TParseData& Data, uint32_t* r) {
  const uint32_t pos = Buffer.Position();
  if (Len == 0) {
    // Decompressing, the block's first byte is already behind the writer.
    const uint64_t end = uint64_t{Buffer.Size()} + (pMode == mdOutput ? 1 : 0);
    Len = static_cast<uint32_t>(std::min<uint64_t>(Data.Size, end > pos ? end - pos : 0));
    if (Len == 0) return false;
  }
  *r = pos - Data.Offset;  // a call before the block wraps to far beyond Len
  return true;
}

uint8_t* TFilterTransform::Unit(TBufferHandler& Buffer, uint32_t r, uint32_t C, uint32_t* Start) const {
  TBuffer& b = Buffer.Buffer;
  if (C == 0) return nullptr;
  if (pMode == mdInput) {
    // The unit lies in the reader's window or its look-ahead: C is at most 16.
    if (r < NextPos || uint64_t{r} + C >= Len || uint64_t{b.Offset} + C > sizeof(b.Data)) return nullptr;
    *Start = r;
    return b.Data + b.Offset;
  }
  // The writer keeps its last 64 bytes; the unit is the last C of them.
  if (r < C || r - C < NextPos || r >= Len || b.Offset < C) return nullptr;
  *Start = r - C;
  return b.Data + (b.Offset - C);
}

bool TColorTransform::Flat(uint8_t B, uint8_t G, uint8_t R) {
  const auto ends = [](uint32_t v, uint32_t mask) { return (v & mask) == 0 || (v & mask) == mask; };
  return ends(B, 15) && ends(G, 7) && ends(R, 15);
}

uint8_t TColorTransform::Norm(uint8_t v, uint32_t k) {
  const uint32_t top = 1u << (k - 1);
  return (v & top) ? static_cast<uint8_t>(v ^ (top - 1)) : v;
}

void TColorTransform::Reset() {
  Len = 0;
  Total = 0;
  NextPos = 0;
}

void TColorTransform::Process(TBufferHandler& Buffer, TParseData& Data) {
  const uint32_t C = Data.ChunkSize;
  if (C != 3 && C != 4) return;  // anything else is no pixel layout this transform knows
  uint32_t r, s;
  if (!Begin(Buffer, Data, &r)) return;
  uint8_t* u = Unit(Buffer, r, C, &s);
  if (!u) return;
  // Row padding is left alone, and NextPos stays, so the next row's first pixel is met.
  const uint64_t row = uint64_t{Data.Width} * C;
  if (Data.Info > row && s % Data.Info >= row) return;

  const uint32_t t = Total;
  const auto count = [&](uint8_t B, uint8_t G, uint8_t R) {
    Total = C == 3 && Flat(B, G, R) ? std::min<uint32_t>(t + 1, 65535) : 0;
  };
  const auto fold = [&](uint8_t& B, uint8_t& G, uint8_t& R) {
    if (t < kFlatRun) return;
    B = Norm(B, 4);
    G = Norm(G, 3);
    R = Norm(R, 4);
  };
  if (pMode == mdInput) {
    uint8_t B = u[0], G = u[1], R = u[2];
    count(B, G, R);
    fold(B, G, R);
    u[0] = G;
    u[1] = static_cast<uint8_t>(G - B);
    u[2] = static_cast<uint8_t>(G - R);
  } else {
    uint8_t B = static_cast<uint8_t>(u[0] - u[1]), G = u[0], R = static_cast<uint8_t>(u[0] - u[2]);
    fold(B, G, R);
    count(B, G, R);
    u[0] = B;
    u[1] = G;
    u[2] = R;
  }
  NextPos = s + C;  // a 32-bit pixel's fourth byte stays as it is
}

void TEndianTransform::Reset() {
  Len = 0;
  NextPos = 0;
}

void TEndianTransform::Process(TBufferHandler& Buffer, TParseData& Data) {
  const uint32_t C = Data.ChunkSize;
  if (C != 2 && C != 3) return;
  uint32_t r, s;
  if (!Begin(Buffer, Data, &r)) return;
  uint8_t* u = Unit(Buffer, r, C, &s);
  if (!u) return;
  if (C == 2) {
    std::swap(u[0], u[1]);
  } else if (pMode == mdInput) {
    // Nibbles a1 a0, b1 b0, c1 c0 -> b0 a1, a0 c1, c0 b1: the two 12-bit samples big-endian.
    const uint32_t a = u[0], b = u[1], c = u[2];
    u[0] = static_cast<uint8_t>((b << 4) | (a >> 4));
    u[1] = static_cast<uint8_t>((a << 4) | (c >> 4));
    u[2] = static_cast<uint8_t>((c << 4) | (b >> 4));
  } else {
    const uint32_t d = u[0], f = u[1], g = u[2];
    u[0] = static_cast<uint8_t>((d << 4) | (f >> 4));
    u[1] = static_cast<uint8_t>((g << 4) | (d >> 4));
    u[2] = static_cast<uint8_t>((f << 4) | (g >> 4));
  }
  NextPos = s + C;
  // Control bytes: the last byte of every 16 is skipped.
  if ((Data.Info & 0x100) != 0 && NextPos % 16 == 15) ++NextPos;
}

uint32_t TRW2Transform::ChunkAt(uint32_t s, uint32_t Info2) {
  // A split size of 0 would make a unit of no bytes, which the decompressing side cannot
  // mirror (it chooses the size only after a unit's first byte): such a split is ignored.
  const uint32_t k = Info2 & 15;
  if (Info2 == 0 || k == 0) return 16;
  const uint32_t m = s % 16384;
  return m == 0 || m == 16384 - k ? k : 16;
}

void TRW2Transform::Reset() {
  Len = 0;
  NextPos = 0;
  Chunk = 0;
}

void TRW2Transform::Process(TBufferHandler& Buffer, TParseData& Data) {
  uint32_t r, s;
  if (!Begin(Buffer, Data, &r)) return;
  // Both sides handle only the unit at NextPos: once it runs past the block's end nothing
  // more is transformed, even where a shorter split unit would still fit further on,
  // because the decompressing side never gets to choose a size there.
  if (pMode == mdInput) {
    if (r != NextPos) return;
    Chunk = ChunkAt(r, Data.Info2);
  } else {
    if (r <= NextPos) return;
    if (Chunk == 0) Chunk = ChunkAt(NextPos, Data.Info2);  // right after the unit's first byte
  }
  uint8_t* u = Unit(Buffer, r, Chunk, &s);
  if (!u) return;
  std::reverse(u, u + Chunk);
  NextPos = s + Chunk;
  Chunk = 0;
}

void TFilterDeltaTransform::Reset(int16_t Sample) {
  const uint16_t v = static_cast<uint16_t>(Sample);
  Len = 0;
  NextPos = 0;
  p8 = static_cast<uint8_t>(v >> 8);
  p16 = static_cast<int16_t>(Swap16(v));
}

void TFilterDeltaTransform::Process(TBufferHandler& Buffer, TParseData& Data) {
  const uint32_t C = Data.ChunkSize;
  if (C != 1 && C != 2) return;
  uint32_t r, s;
  if (!Begin(Buffer, Data, &r)) return;
  uint8_t* u = Unit(Buffer, r, C, &s);
  if (!u) return;
  if (C == 1) {
    if (pMode == mdInput) {
      p8 = static_cast<uint8_t>(p8 + u[0]);
      u[0] = p8;
    } else {
      const uint8_t v = u[0];
      u[0] = static_cast<uint8_t>(v - p8);
      p8 = v;
    }
  } else {
    const uint16_t w = static_cast<uint16_t>(u[0] | (u[1] << 8));
    uint16_t out;
    if (pMode == mdInput) {
      out = static_cast<uint16_t>(static_cast<uint16_t>(p16) + Swap16(w));
      p16 = static_cast<int16_t>(out);
    } else {
      out = Swap16(static_cast<uint16_t>(w - static_cast<uint16_t>(p16)));
      p16 = static_cast<int16_t>(w);
    }
    u[0] = static_cast<uint8_t>(out);
    u[1] = static_cast<uint8_t>(out >> 8);
  }
  NextPos = s + C;
}

}  // namespace tavo
