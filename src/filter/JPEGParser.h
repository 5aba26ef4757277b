// SPDX-License-Identifier: MIT
// Finds baseline JPEG images (also those nested in another JPEG's segments, such as
// thumbnails, and motion-JPEG frames that carry no tables of their own) and reports the
// entropy-coded data of their first scan. The block has no known length: the JPEG model
// decodes it in step with the coder and ends it at the next marker.
#pragma once

#include <cstdint>
#include <vector>

#include "filter/Parser.h"

namespace tavo {

class TJPEGParser final : public TParser {
 public:
  // Enclosing images kept while a nested one is read; deeper nests are not followed.
  static constexpr uint32_t kMaxDepth = 16;

  TJPEGParser();
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  // The four tables of the standard's annex (luminance and chrominance, DC and AC), as a
  // table segment would have entered them; used when a scan starts without any.
  static void InstallStandardTables(THuffman& Huffman);

  std::vector<TJPEGImage> Stack;  // reserved for kMaxDepth records up front
  uint32_t ParentAPP = 0;         // APP of the record on top of Stack, 0 when empty
  uint32_t Length = 0;            // bytes left in a table segment, or a header's length field
  uint32_t Code = 0;              // next Huffman code while a table's counts are read
  uint32_t Counter = 0;           // component index, or the symbols of the table being read
  uint8_t HTnum = 0, HTtype = 0, QTid = 0;
  int32_t ReadingHuffman = -1;  // 0 inside a Huffman-table segment
  int32_t State = -1;           // byte index within a Huffman table; -1 idle
  int32_t hVal = 0;             // Buffer index of the next symbol
  int32_t QTindex = -1;         // byte index within a quantization segment; -(bytes) after it

 private:
  void StartHuffmanSegment(TJPEGImage& J, uint32_t p, uint32_t L);
  void QuantByte(TJPEGImage& J, uint8_t B, uint32_t p);
  void HuffmanByte(TJPEGImage& J, uint8_t B);
  // The frame and scan headers; true when the image was reported.
  bool Headers(TParseData& Data, uint8_t B, uint32_t p, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  bool ReportScan(TParseData& Data, uint32_t p, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  void Abandon(TJPEGImage& J, uint32_t p);
};

}  // namespace tavo
