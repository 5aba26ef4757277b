// SPDX-License-Identifier: MIT
#include "filter/DBaseParser.h"

#include "models/RecordModel.h"

namespace tavo {

namespace {
constexpr uint32_t kDescriptorLength = 32;  // the record length while field descriptors pass
constexpr uint64_t kMaxPosition = 0xFFFFFFFFu;
}  // namespace

bool TDBaseParser::PlausibleHeaderSize(uint32_t Size) {
  return (Size >= 65 && (Size - 33) % 32 == 0) || (Size >= 328 && (Size - 296) % 32 == 0) ||
         (Size >= 117 && (Size - 69) % 48 == 0);
}

bool TDBaseParser::Parse(uint8_t B, TIOMode, TRecordModel* Record, TParseData& Data, TFileType&, TFilterStatus&,
                         uint32_t&) {
  const uint32_t at = Data.lastPos;
  Buffer[at % 32] = B;
  // After a block the window would hold bytes from before it: wait for 32 fresh bytes.
  fRun = (at == fNext && fRun != 0) ? (fRun < 32 ? fRun + 1 : 32) : 1;
  fNext = at + 1;
  if (Version == 0) {
    if (fRun == 32) TestHeader(at, Record);
    return false;
  }
  // The table ends once the byte after its last record is next. Compared as "reached",
  // not "equal": a block found inside the table may jump past that position. The record
  // model keeps the last length.
  if (uint64_t{at} + 1 >= fEnd) Version = 0;
  return false;
}

bool TDBaseParser::TestHeader(uint32_t At, TRecordModel* Record) {
  auto h = [&](uint32_t k) -> uint32_t { return Buffer[(At + 1 + k) % 32]; };
  auto h16 = [&](uint32_t k) { return h(k) | (h(k + 1) << 8); };
  const uint32_t v = h(0);
  if ((v & 7) != 3 && (v & 7) != 4 && (v >> 4) != 3) return false;
  if (h(2) < 1 || h(2) > 12 || h(3) < 1 || h(3) > 31) return false;
  const uint32_t header = h16(8), record = h16(10);
  if (header <= 32 || !PlausibleHeaderSize(header) || record <= 8) return false;
  if (h(12) != 0 || h(13) != 0 || h(14) > 1 || h(15) > 1) return false;

  Version = static_cast<uint8_t>((v >> 4) == 3 ? 3 : v & 7);
  nRecords = h16(4) | (h16(6) << 16);
  sHeader = static_cast<uint16_t>(header);
  sRecord = static_cast<uint16_t>(record);
  Pos = At;
  const uint64_t first = uint64_t{At} - 31;  // the header's first byte
  fEnd = first + sHeader + uint64_t{nRecords} * sRecord;
  Tag = static_cast<uint32_t>(fEnd);
  if (Record) {
    // Level 3: the field descriptors from the header's 33rd byte; every level: the
    // records. A table without records ends where they would start.
    if (Version == 3 && uint64_t{At} + 1 <= kMaxPosition) Record->SetLengthAt(At + 1, kDescriptorLength);
    if (nRecords != 0 && first + sHeader <= kMaxPosition)
      Record->SetLengthAt(static_cast<uint32_t>(first + sHeader), sRecord);
  }
  return true;
}

}  // namespace tavo
