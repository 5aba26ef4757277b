// SPDX-License-Identifier: MIT
// Follows the data elements of a DICOM data set (a file with its "DICM" marker, a bare
// data set picked up at its samples-per-pixel element, or an ACR-NEMA file picked up at
// its recognition code), collects the image attributes and the transfer syntax, and
// reports the pixel data element's value as an image block: 8-bit grey or palette, 24-bit
// RGB, 1-bit, or raw samples for the raw image model. Explicit and implicit VR little
// endian and explicit VR big endian are followed; any other syntax is never reported.
#pragma once

#include <cstdint>

#include "filter/Parser.h"

namespace tavo {

enum TDICOMState : uint8_t { DICOM_NONE = 0, DICOM_TAG = 1, DICOM_VR = 2 };

class TDICOMParser final : public TParser {
 public:
  // Tag: the current element's tag, group x 65536 + element. Pos: the position of the
  // last byte before the part of the element being read (its header, or its value).
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  // While a header is read: its bytes seen so far; once it is complete, the value length.
  uint32_t Length = 0;
  uint32_t pTag = 0;  // tag of the last completed element; tags must increase
  TDICOMState State = DICOM_NONE;
  bool Use4ByteLength = false;  // a 32-bit length follows two reserved bytes

 private:
  bool Search(TParseData& Data);
  bool ReadHeader(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  bool ReadValue(uint8_t B, TParseData& Data);
  bool Report(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  // Gives up: the record is cleared and the search starts again. Returns false.
  bool Reset(TParseData& Data);
};

}  // namespace tavo
