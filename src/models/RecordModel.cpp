// SPDX-License-Identifier: MIT
#include "models/RecordModel.h"

#include "modelling/HashTables.h"
#include "modelling/Mixer.h"
#include "modelling/Numeric.h"

namespace tavo {

namespace {

constexpr uint32_t kMapSizes[4] = {21, 18, 18, 20};

// Byte classes of the column masks: zero, blank, slash, digit, letter, comma or full
// stop, at sign, other.
constexpr uint8_t ByteClass(uint32_t c) {
  if (c == 0) return 1;
  if (c == 9 || c == ' ') return 2;
  if (c == '/') return 3;
  if (c >= '0' && c <= '9') return 4;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 5;
  if (c == ',' || c == '.') return 6;
  if (c == '@') return 7;
  return 0;
}

uint32_t Clamp255(int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); }

}  // namespace

TRecordModel::TRecordModel(uint32_t Size, uint32_t Complexity)
    : Complex(Complexity & 1),
      Map(kMapSizes[0], 0),
      Map2(kMapSizes[1], 0),
      Map3(kMapSizes[2], 0),
      Map4(kMapSizes[3], 0) {
  const uint32_t n = Complex ? 13 : 4;
  CreateMap(Size, n, Complexity >= 2);
}

uint64_t TRecordModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  uint64_t bytes = ContextMapBytes(Size, (Complexity & 1) ? 13 : 4, Complexity >= 2);
  for (uint32_t s : kMapSizes) bytes += uint64_t{1} << s;
  return bytes;
}

void TRecordModel::Predict(TMixer& Mixer) {
  ContextMap->Predict(Mixer, Column16());
  Map.Predict(Mixer);
  Map2.Predict(Mixer);
  Map3.Predict(Mixer);
  Map4.Predict(Mixer);
}

void TRecordModel::Update(const TGlobalInfo& Info, TRingBuffer& Ring) {
  ContextMap->Update(Info);
  Map.Update(Info, 1023);
  Map2.Update(Info, 1023);
  Map3.Update(Info, 1023);
  Map4.Update(Info, 1023);
  if (Info.BitCount == 8) ByteStep(Info, Ring);
}

void TRecordModel::DetectPeriod(uint32_t c, const TRingBuffer& Ring) {
  const uint32_t* p = bPosLUT[c];
  // Differences wrap like positions do: a value seen only once gives a huge distance.
  const uint32_t d = pos - p[0];
  if (d <= 1 || d != p[0] - p[1] || d != p[1] - p[2]) return;
  if (d <= 32 && d != p[2] - p[3]) return;
  if (d <= 10 && (Ring.ReadBack(5 * d + 1) != c || Ring.ReadBack(6 * d + 1) != c)) return;
  if (d == rLength[1]) {
    rCount[0] += 1;
  } else if (d == rLength[2]) {
    rCount[1] += 1;
  } else if (rCount[0] > rCount[1]) {
    rLength[2] = d;
    rCount[1] = 1;
  } else {
    rLength[1] = d;
    rCount[0] = 1;
  }
}

void TRecordModel::PromoteCandidates() {
  for (uint32_t j = 1; j <= 2; ++j) {
    uint32_t& count = rCount[j - 1];
    const uint32_t r = rLength[j];
    // Signed: long candidates need more than zero evidence, not an impossible amount.
    const int64_t need = std::max<int64_t>(12 - static_cast<int64_t>(ILog2(r)), 0);
    if (static_cast<int64_t>(count) <= need) continue;
    const uint32_t R = rLength[0];
    if (r == R) {
      count /= 4;
    } else {
      const bool multiple = r > R && r % R == 0;
      // Twice a long record is more likely the record itself; a period of 3 inside a
      // record whose length is a multiple of 3 is more likely a field of it. The shift is
      // evaluated last: R >= 6 there, so it is never negative.
      const bool reject = multiple ? (R > 32 && r / R == 2) : (R % r == 0 && r == 3 && R > 3 * (1u << (ILog2(R) - 2)));
      if (reject) {
        rCount[0] /= 2;
        rCount[1] /= 2;
        continue;
      }
      rLength[0] = r;
      count = 0;
    }
    const uint32_t k = 3 - j;
    if (16 * rLength[j] > rLength[k]) rCount[k - 1] = 0;
  }
}

void TRecordModel::ByteStep(const TGlobalInfo& Info, const TRingBuffer& Ring) {
  const uint32_t c = Info.c0;
  auto B = [&Ring](uint32_t k) -> uint32_t { return Ring.ReadBack(k); };

  DetectPeriod(c, Ring);
  PromoteCandidates();
  const uint32_t R = rLength[0];
  col = pos % R;

  const uint32_t a1 = B(R), a2 = B(2 * R), a3 = B(3 * R), a4 = B(4 * R), a5 = B(5 * R);
  const uint32_t A = a1 | (a2 << 8) | (a3 << 16) | (a4 << 24);
  T2[B(R + 1) + 256 * B(2 * R + 1)] = static_cast<uint8_t>(c);
  if (B(2) == ' ' && c != ' ') prev = Info.Position;
  maskN = 8 * maskN + ByteClass(B(R - 1));
  maskW = 8 * maskW + ByteClass(c);

  const int32_t ia1 = static_cast<int32_t>(a1), ic = static_cast<int32_t>(c);
  Map.SetContext(col & 0x7FF);
  Map2.SetContext(Clamp255(ia1 + ic - static_cast<int32_t>(B(R + 1))));
  Map3.SetContext(Clamp255(ia1 + static_cast<int32_t>(B(3)) - static_cast<int32_t>(B(R + 3))));
  // Unsigned on purpose: a negative difference also lands on 255.
  const uint32_t v = std::min(B(3) + c - B(4), 255u);
  Map4.SetContext(v + 256 * (col % 3));

  const uint32_t C = std::min(col, 4095u);
  TBaseMap& m = *ContextMap;
  m.SetContext(256 * C + a1);
  m.SetContext(65536 * C + (A & 0xFCFF));
  m.SetContext(256 * col + c);
  m.SetContext(a1 + 256 * (a2 >> 4) + 4096 * (a3 >> 4) + 65536 * (a4 >> 4) + (1u << 20) * (col & 0xFFF));
  if (Complex) {
    m.SetContext(Hash(std::min(col / 8, 255u), maskN & 0x3F, maskW & 0x1FF));
    m.SetContext(col);
    m.SetContext(Hash(A & 0xF0F0F0F0u, a5, col));
    m.SetContext((A & 0xFFFCFC) + (1u << 24) * (col & 0xFF));
    m.SetContext(256 * a1 + c);
    m.SetContext(T2[a1 + 256 * a2]);
    m.SetContext(Column16() + 16 * (a1 / 8));
    if (R < 16) {
      m.SetContext(0);
    } else {
      const uint32_t gap = std::min({R, 255u, Info.Position - prev});
      const uint32_t spaces = (Info.c4 & 0xFFFF) == 0x2020 ? 1 : 0;
      m.SetContext(Hash(gap, std::min(col, 1023u), (Info.c4 & 0xF0F0) + spaces));
    }
    m.SetContext(Hash(c, B(R - 2)));
  }

  uint32_t* p = bPosLUT[c];
  p[3] = p[2];
  p[2] = p[1];
  p[1] = p[0];
  p[0] = pos;
  pos += 1;
}

}  // namespace tavo
