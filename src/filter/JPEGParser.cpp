// SPDX-License-Identifier: MIT
// The JPEG parser. An image is read marker by marker: segments it does not need are
// skipped whole (APP moves to the next marker), the quantization and Huffman tables are
// read byte by byte into the record, and the frame and scan headers are read at fixed
// distances from their markers. The record travels to the JPEG model, so every table
// index it holds is checked here, where the bytes are read.
#include "filter/JPEGParser.h"

#include <algorithm>
#include <cassert>

#include "filter/ParserWindow.h"

namespace tavo {

namespace {

// A subsampled frame has the model lay out the blocks of every frame component, coded in
// this scan or not, one after the other in its per-block arrays of 10: a component of
// H x V blocks that does not start a single block touches H x V of them, or H when V is 0.
bool SubsampledLayoutFits(const TJPEGImage& J) {
  uint32_t E = 0;
  for (uint32_t j = 0; j < J.Nf && j < 4; ++j) {
    const uint32_t H = J.SOFComponents[j][1] >> 4, V = J.SOFComponents[j][1] & 15, n = H * V;
    if (n != 1 && H != 0 && E + std::max(H, n) > 10) return false;
    E += n;
  }
  return true;
}

// Markers that may follow the start-of-image marker directly.
bool InStartSet(uint32_t m) {
  return m == 0xC0 || m == 0xC1 || m == 0xC4 || (m >= 0xDB && m <= 0xDF) || (m >= 0xE0 && m <= 0xFE);
}

// Markers whose segments are skipped whole (progressive and lossless frames among them).
bool InSkipSet(uint32_t m) {
  return m == 0xC2 || m == 0xC3 || (m >= 0xC5 && m <= 0xCF) || m == 0xDC || m == 0xDE || m == 0xDF ||
         (m >= 0xE0 && m <= 0xFE);
}

void Clear(TJPEGImage& J) { J = TJPEGImage{}; }

// Code-length counts of the standard tables, and the symbols of the codes shorter than 16
// bits; the 16-bit AC codes take every remaining symbol (runs 0..15, sizes 1..10) in
// increasing order.
constexpr uint8_t kDCLumaCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDCChromaCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kACLumaCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
constexpr uint8_t kACChromaCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kACLumaShort[37] = {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13,
                                      0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42,
                                      0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82};
constexpr uint8_t kACChromaShort[43] = {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12,
                                        0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14,
                                        0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15,
                                        0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1};

// Enters one table as a segment would: per length its first code, end code and symbol index.
void EnterTable(THuffman& H, uint32_t Class, uint32_t Table, const uint8_t* Counts, const uint8_t* Symbols,
                uint32_t nSymbols) {
  uint32_t code = 0, index = 1024 * Class + 256 * Table;
  for (uint32_t len = 1; len <= 16; ++len) {
    uint32_t* e = H.Tables.Data[64 * Class + 16 * Table + len - 1];
    e[0] = code;
    e[1] = code + Counts[len - 1];
    e[2] = index;
    code = 2 * (code + Counts[len - 1]);
    index += Counts[len - 1];
  }
  std::copy(Symbols, Symbols + nSymbols, H.Buffer + 1024 * Class + 256 * Table);
}

// The AC symbols: the short codes' symbols, then every other run/size pair in order.
uint32_t ACSymbols(const uint8_t* Short, uint32_t nShort, uint8_t* Out) {
  std::copy(Short, Short + nShort, Out);
  uint32_t n = nShort;
  for (uint32_t s = 0; s < 256; ++s) {
    if (s != 0 && s != 0xF0 && ((s & 15) == 0 || (s & 15) > 10)) continue;
    if (std::find(Short, Short + nShort, static_cast<uint8_t>(s)) == Short + nShort) Out[n++] = static_cast<uint8_t>(s);
  }
  return n;
}

}  // namespace

TJPEGParser::TJPEGParser() { Stack.reserve(kMaxDepth); }

void TJPEGParser::InstallStandardTables(THuffman& Huffman) {
  static constexpr uint8_t kDCSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  uint8_t ac[256];
  EnterTable(Huffman, 0, 0, kDCLumaCounts, kDCSymbols, 12);
  EnterTable(Huffman, 0, 1, kDCChromaCounts, kDCSymbols, 12);
  EnterTable(Huffman, 1, 0, kACLumaCounts, ac, ACSymbols(kACLumaShort, 37, ac));
  EnterTable(Huffman, 1, 1, kACChromaCounts, ac, ACSymbols(kACChromaShort, 43, ac));
  Huffman.Tables.Size = 4;
}

void TJPEGParser::StartHuffmanSegment(TJPEGImage& J, uint32_t p, uint32_t L) {
  Length = L - 2;
  J.Huffman.Tables.Size += 1;
  ReadingHuffman = 0;
  State = 0;
  // A length below 3 holds no table; its count would wrap and read on for ever.
  if (J.Huffman.Tables.Size < 9 && L >= 3)
    J.APP = p + Length + 2;
  else
    Clear(J);
}

void TJPEGParser::QuantByte(TJPEGImage& J, uint8_t B, uint32_t p) {
  const int32_t i = QTindex % 65;
  if (i == 0) {
    QTid = B;
    if (B > 3)
      Clear(J);
    else if (QTindex == 0)
      J.APP = p + Length + 1;
  } else if (B == 0) {
    Clear(J);
  } else {
    assert(QTid <= 3);
    J.QuantTable[QTid & 3][i - 1] = static_cast<uint8_t>(B - 1);
  }
  Length -= 1;
  QTindex += 1;
  if (Length == 0) QTindex = -QTindex;
}

void TJPEGParser::HuffmanByte(TJPEGImage& J, uint8_t B) {
  THuffman& H = J.Huffman;
  if (State == 0) {
    HTnum = B & 15;
    HTtype = B >> 4;
    Code = 0;
    State = 1;
    Counter = 0;
    hVal = 1024 * HTtype + 256 * HTnum;
    if (HTnum > 3 || HTtype > 1) Clear(J);
  } else if (State <= 16) {
    uint32_t* e = H.Tables.Data[64 * HTtype + 16 * HTnum + State - 1];
    e[0] = Code;
    e[1] = Code + B;
    e[2] = static_cast<uint32_t>(hVal);
    Code = 2 * (Code + B);
    hVal += B;
    State += 1;
    Counter += B;
    if (State == 17) {
      if (hVal > 2047) {
        Clear(J);
      } else if (Counter == 0) {
        // A table without codes is complete here: otherwise the next byte would be taken
        // as its first symbol and the symbol index would never meet the count again.
        State = 0;
      }
    }
  } else {
    // hVal <= 2047 keeps this inside Buffer: the index stays below hVal.
    const int32_t at = 1024 * HTtype + 256 * HTnum + State - 17;
    assert(at >= 0 && at < 2048);
    H.Buffer[at & 2047] = B;
    State += 1;
    if (State == static_cast<int32_t>(Counter) + 17) {
      State = 0;
      Counter = 0;
    }
  }
  Length -= 1;
  ReadingHuffman = Length == 0 ? -1 : 0;
}

bool TJPEGParser::ReportScan(TParseData& Data, uint32_t p, TFileType& FileType, TFilterStatus& Status,
                             uint32_t& Offset) {
  TJPEGImage& J = Data.JPG;
  int32_t size = 0, hMax = 0;
  for (uint32_t i = 0; i < J.Ns; ++i) {
    for (uint32_t j = 0; j < J.Nf; ++j) {
      if (J.SOFComponents[j][0] != J.SOSComponents[i][0]) continue;
      const int32_t H = J.SOFComponents[j][1] >> 4, V = J.SOFComponents[j][1] & 15;
      hMax = std::max(hMax, H);
      const int32_t n = H * V;
      if (n < 1 || size + n > 10) {
        Clear(J);
        return false;
      }
      for (int32_t k = 0; k < n; ++k, ++size) {
        J.Huffman.Selection[size] = J.SOSComponents[i][1] >> 4;
        J.Huffman.Selection[10 + size] = J.SOSComponents[i][1] & 15;
        J.Color[size] = i;
        J.QuantMap[size] = J.SOFComponents[j][2];
      }
    }
  }
  J.MCUSize = size;
  J.hMax = hMax;
  if (hMax < 1 || hMax > 10 || (static_cast<int32_t>(J.Nf) < size && !SubsampledLayoutFits(J))) {
    Clear(J);
    return false;
  }
  const TStreamReport r{TFileType::JPG, TFilterStatus::JPEG, int64_t{p} + 4, 0, 0};
  if (!ReportStream(r, false, Data, FileType, Status, Offset)) {
    Clear(J);
    return false;
  }
  return true;
}

bool TJPEGParser::Headers(TParseData& Data, uint8_t B, uint32_t p, TFileType& FileType, TFilterStatus& Status,
                          uint32_t& Offset) {
  TJPEGImage& J = Data.JPG;
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  const uint32_t L = lo & 0xFFFF;
  if (J.SOF == 0 || J.SOF <= J.SOI) {
    Abandon(J, p);
    return false;
  }
  const uint32_t fromSOF = p - J.SOF;
  if (fromSOF == 3) {  // sample precision
    if (B != 8) Clear(J);
    Length = (lo >> 8) & 0xFFFF;
    return false;
  }
  if (fromSOF == 8) {
    J.Height = static_cast<uint16_t>(256 * (hi & 0xFF) + (lo >> 24));
    J.Width = static_cast<uint16_t>((lo >> 8) & 0xFFFF);
    J.Nf = B;
    if (!(Length == 3 * J.Nf + 8 && J.Nf <= 4 && J.Width != 0 && J.Height != 0)) Clear(J);
    Counter = 0;
    return false;
  }
  if (fromSOF == 3 * Counter + 11) {  // a frame component's quantization table
    if (B > 3) {
      Clear(J);
    } else {
      uint8_t* c = J.SOFComponents[Counter & 3];
      c[0] = WindowByte(Data, 2);
      c[1] = WindowByte(Data, 1);
      c[2] = B;
      Counter = std::min((Counter + 1) & 3, J.Nf - 1);
    }
    return false;
  }
  if (fromSOF < 4096 && L == 0xFFDA) {
    J.SOS = p;
    if (J.Huffman.Tables.Size == 0) InstallStandardTables(J.Huffman);
    return false;
  }
  if (J.SOS != 0 && p - J.SOS == 3) {
    Length = (lo >> 8) & 0xFFFF;
    J.Ns = B;
    if (!(Length == 2 * J.Ns + 6 && J.Ns <= 4)) Clear(J);
    Counter = 0;
    return false;
  }
  if (J.SOS != 0 && p - J.SOS == 5 + 2 * Counter) {  // a scan component's table selectors
    if ((B & 0xCC) != 0) {
      Clear(J);
      return false;
    }
    J.SOSComponents[Counter & 3][0] = WindowByte(Data, 1);
    J.SOSComponents[Counter & 3][1] = B;
    if (Counter == J.Ns - 1) return ReportScan(Data, p, FileType, Status, Offset);
    Counter = std::min((Counter + 1) & 3, J.Ns - 1);
  }
  Abandon(J, p);
  return false;
}

void TJPEGParser::Abandon(TJPEGImage& J, uint32_t p) {
  const uint32_t qt = static_cast<uint32_t>(QTindex < 0 ? -int64_t{QTindex} : QTindex);
  if (p - J.SOI > 0x1000000 && J.SOF == 0 && qt <= 1 && J.Huffman.Tables.Size == 0)
    Clear(J);
  else if (!Stack.empty() && Stack.back().APP < J.APP)
    Clear(J);
}

bool TJPEGParser::Parse(uint8_t B, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                        uint32_t& Offset) {
  TJPEGImage& J = Data.JPG;
  const uint32_t p = Data.lastPos;
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  const uint32_t L = lo & 0xFFFF;
  const bool idle = QTindex < 0 && ReadingHuffman < 0;

  if (J.SOI != 0) {
    if (p < J.APP && idle) {  // inside a skipped segment
      if (!Stack.empty() && Stack.back().APP < J.APP) {
        Clear(J);  // a nested image ran past the end of its parent's segment
      } else if ((lo & 0xFFFFFF00) == 0xFFD8FF00 && InStartSet(B) && Stack.size() < kMaxDepth) {
        Stack.push_back(J);
        ParentAPP = J.APP;
        Clear(J);
        J.SOI = p - 2;
        J.APP = p;  // B is read as a marker once its length has arrived
      }
      return false;
    }
    if (idle && p - J.APP >= 2 && p >= J.APP) {
      if (p - J.APP >= 4 && (hi & 0xFFFF) == 0xFFDD && (lo >> 16) == 4) {  // restart interval
        J.RestartInterval = static_cast<uint16_t>(L);
        J.APP = p + 2;
        return false;
      }
      if ((lo >> 24) == 0xFF && InSkipSet((lo >> 16) & 0xFF)) {
        J.APP = p + L;
        return false;
      }
      if ((lo >> 16) == 0xFFDB) {
        Length = L - 2;
        QTindex = 0;
        if (L < 3) Clear(J);  // no table; its count would wrap
        return false;
      }
      if ((lo >> 16) == 0xFFC4) {
        StartHuffmanSegment(J, p, L);
        return false;
      }
      if ((lo >> 17) == 0x7FE0) J.SOF = p - 2;  // a baseline or extended sequential frame
    }
    if (QTindex >= 0) {
      QuantByte(J, B, p);
      return false;
    }
    if (ReadingHuffman >= 0) {
      HuffmanByte(J, B);
      return false;
    }
    if (Headers(Data, B, p, FileType, Status, Offset)) return true;
    return false;
  }

  if (!Stack.empty()) {  // the nested image ended, reported or abandoned
    J = Stack.back();
    Stack.pop_back();
    ParentAPP = Stack.empty() ? 0 : Stack.back().APP;
    Counter = 0;
    QTindex = ReadingHuffman = State = -1;
    return false;
  }

  const uint32_t m = (lo >> 16) & 0xFF;
  if ((hi & 0xFFFF) == 0xFFD8 && (lo >> 24) == 0xFF && InStartSet(m)) {
    Clear(J);
    J.SOI = p - 4;
    J.APP = p + L;
    ParentAPP = 0;
    Counter = 0;
    QTindex = ReadingHuffman = State = -1;
    switch (m) {
      case 0xC0:
      case 0xC1:
        J.SOF = J.APP = p - 2;
        break;
      case 0xC4:
        StartHuffmanSegment(J, p, L);
        break;
      case 0xDB:
        Length = L - 2;
        QTindex = 0;
        if (L < 3) Clear(J);
        break;
      case 0xDD:
        J.APP = p - 2;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace tavo
