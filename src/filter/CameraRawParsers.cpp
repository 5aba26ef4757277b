// SPDX-License-Identifier: MIT
// The ARW and RW2 parsers watch a record for the stream to come within reach of its data;
// the RAF parser reads the file's directory and the colour filter header and reports one
// or two raw sections. All positions are 64-bit and every report is checked by ReportBlock.
#include "filter/CameraRawParsers.h"

#include <algorithm>

#include "filter/ParserWindow.h"

namespace tavo {

namespace {

// A block is reported from at most this many bytes before it.
constexpr int64_t kReach = 64;

// Keeps the record across block ends and returns the distance of its data from the byte
// being parsed when it is within reach (0 otherwise). The copy is taken when a record
// appears while none is held; a record whose data has gone by stays held (and keeps a
// newer one from being copied) until one of its kind is reported.
template <class R>
int64_t Watch(R& Record, R& Backup, uint32_t& Tag, uint32_t LastPos) {
  if (Tag == 0 && Record.Offset != 0) {
    Backup = Record;
    Tag = 1;
  } else if (Tag == 1 && Record.Offset == 0) {
    Record = Backup;
  }
  if (Record.Offset == 0) return 0;
  const int64_t d = static_cast<int64_t>(Record.Offset) - LastPos;
  return d > 0 && d <= kReach ? d : 0;
}

}  // namespace

bool TARWParser::Parse(uint8_t, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                       uint32_t& Offset) {
  TSonyARWImage& r = Data.ARW;
  if (Watch(r, BackupData, Tag, Data.lastPos) == 0) return false;
  Tag = 0;
  // One byte per pixel.
  const TBlockReport b{TFileType::ARW, TFilterStatus::SONYcRAW,     r.Offset, r.Width, r.Height,
                       r.Width,        uint64_t{r.Width} * r.Height};
  if (!ReportBlock(b, false, Data, FileType, Status, Offset)) {
    r = TSonyARWImage{};
    return false;
  }
  Data.LittleEndian = true;
  return true;
}

bool TRW2Parser::Parse(uint8_t, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                       uint32_t& Offset) {
  TRW2Image& r = Data.RW2;
  if (Watch(r, BackupData, Tag, Data.lastPos) == 0) return false;
  Tag = 0;
  // 14 pixels are packed in every 16 bytes.
  const uint64_t row = uint64_t{r.Width} / 14 * 16;
  const TBlockReport b{TFileType::RW2, TFilterStatus::ImgRW2, static_cast<int64_t>(r.Offset), r.Width, r.Height, row,
                       row * r.Height};
  const uint32_t flags = r.Flags;
  if (!ReportBlock(b, false, Data, FileType, Status, Offset)) {
    r = TRW2Image{};
    return false;
  }
  Data.LittleEndian = false;
  Data.Info2 = flags;
  return true;
}

bool TRAFParser::Parse(uint8_t B, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                       uint32_t& Offset) {
  TRAFImage& r = Data.RAF;
  const uint64_t last = Data.lastPos;
  // 1. Restore after a block end, until the stream has passed the sections. (The limit
  // adds the lengths of both sections to the first one's offset.)
  if (Tag == 1 && r.Header == 0) {
    const uint64_t limit =
        BackupData.Header + BackupData.RawOffsets[0] + uint64_t{BackupData.RawLengths[0]} + BackupData.RawLengths[1];
    if (last < limit)
      r = BackupData;
    else
      Tag = 0;
  }
  // 2. Searching for "FUJIFILM".
  if (r.Header == 0) {
    if (WindowHi(Data) == 0x46554A49 && WindowLo(Data) == 0x46494C4D) {
      r = TRAFImage{};  // nothing of a file given up earlier is kept
      r.Header = last;
      r.Index = 0xFF;
      BackupData = TRAFImage{};
    }
    return false;
  }
  const uint64_t k = last - r.Header;
  Pos = static_cast<uint32_t>(k);
  if (k <= 128) return ReadDirectory(B, Data, k);
  return ReadSections(Data, k, FileType, Status, Offset);
}

bool TRAFParser::ReadDirectory(uint8_t B, TParseData& Data, uint64_t k) {
  TRAFImage& r = Data.RAF;
  const uint32_t hi = WindowHi(Data), lo = WindowLo(Data);
  if ((r.Index == 0xFF && k > 8) || (k == 8 && (hi != 0x4343442D || lo != 0x52415720)) ||  // "CCD-RAW "
      (k == 12 && (lo & 0xF0F0F0F0) != 0x30303030)) {
    r.Header = 0;
    return false;
  }
  const bool two = r.Version != 0x159;  // any directory version but 0159 has two sections
  if (k == 8) {
    r.Index = 0;
  } else if (k >= 21 && k <= 52) {
    r.CameraName[k - 21] = B;
  } else if (k == 56) {
    r.Version = static_cast<uint16_t>(((lo >> 12) & 0xF000) | ((lo >> 8) & 0xF00) | ((lo >> 4) & 0xF0) | (lo & 0xF));
  } else if (k == 88 || (two && k == 116)) {
    r.HdrOffsets[r.Index] = lo;
  } else if (k == 92 || (two && k == 120)) {
    r.HdrLengths[r.Index] = lo;
  } else if (k == 96 || (two && k == 124)) {
    r.RawOffsets[r.Index] = lo;
  } else if (k == 100 || (two && k == 128)) {
    r.RawLengths[r.Index] = lo;
    if (two) r.Index = (r.Index + 1) & 1;
    if (k == 128 || !two) {
      const bool accept =
          r.HdrOffsets[1] == 0 || (uint64_t{r.HdrOffsets[0]} + r.HdrLengths[0] <= r.HdrOffsets[1] &&
                                   r.HdrLengths[0] == r.HdrLengths[1] && r.RawLengths[0] == r.RawLengths[1]);
      if (!accept) {
        r.Header = 0;
        return false;
      }
      BackupData = r;
      Tag = 1;
    }
  }
  return false;
}

bool TRAFParser::ReadSections(TParseData& Data, uint64_t k, TFileType& FileType, TFilterStatus& Status,
                              uint32_t& Offset) {
  TRAFImage& r = Data.RAF;
  const auto giveUp = [&] {
    r.Header = 0;
    Tag = 0;
    return false;
  };
  const uint64_t at = uint64_t{r.HdrOffsets[0]} + 4;
  if (k == at) {
    // Bytes 4-11 of the colour filter header: the first record's tag and size, then the
    // raw image's two dimensions.
    const uint32_t hi = WindowHi(Data), lo = WindowLo(Data);
    const uint32_t a = lo >> 16, b = lo & 0xFFFF;
    r.Width = static_cast<uint16_t>(std::max(a, b));
    r.Height = static_cast<uint16_t>(std::min(a, b));
    if ((hi != 0x01000004 && hi != 0x01110004) || uint64_t{r.Width} * r.Height * 2 != r.RawLengths[0]) return giveUp();
    return false;
  }
  if (r.Width == 0) return k > at ? giveUp() : false;
  if (r.Index > 1) return giveUp();
  const uint32_t ro = r.RawOffsets[r.Index];
  const uint64_t s = r.Header - 7 + ro;
  // A section without an offset, or one the stream has passed, can never be reported.
  if (ro == 0 || s <= Data.lastPos) return giveUp();
  if (s - Data.lastPos > static_cast<uint64_t>(kReach)) return false;
  if (uint64_t{r.RawOffsets[1]} < uint64_t{r.RawOffsets[0]} + r.RawLengths[0]) {
    // One section (or overlapping ones) holds both fields of the sensor side by side. A
    // width of 32768 or more would wrap to nothing when doubled.
    const uint64_t width = uint64_t{r.Width} * 2, length = uint64_t{r.RawLengths[0]} * 2;
    if (width > 0xFFFF || length > 0xFFFFFFFFu) return giveUp();
    r.Width = static_cast<uint16_t>(width);
    r.RawLengths[0] = static_cast<uint32_t>(length);
  }
  // 16-bit samples, 16 significant, four channels, 2x2 colour filter of cells 1, 2, 0, 1;
  // little-endian samples with a two-section directory.
  const uint32_t info = 0x0561C0FF + (r.Version != 0x159 ? 0x200 : 0);
  const TBlockReport b{TFileType::RAF, TFilterStatus::ImgRAW, static_cast<int64_t>(s), r.Width, r.Height,
                       info,           r.RawLengths[r.Index]};
  if (!ReportBlock(b, false, Data, FileType, Status, Offset)) return giveUp();
  Data.LittleEndian = (info & 0x200) != 0;
  r.Index += 1;
  if (r.Index == 1 && r.RawOffsets[1] != 0) {
    BackupData = r;  // the second section is reported from the restored record
    Tag = 1;
  } else {
    Tag = 0;
  }
  return true;
}

}  // namespace tavo
