// SPDX-License-Identifier: MIT
#include "filter/DICOMParser.h"

#include "core/RawDescriptor.h"
#include "filter/ParserWindow.h"

namespace tavo {

namespace {

constexpr uint32_t kTransferSyntax = 0x00020010;
constexpr uint32_t kRecognitionCode = 0x00080010;
constexpr uint32_t kSamplesPerPixel = 0x00280002;
constexpr uint32_t kPhotometric = 0x00280004;
constexpr uint32_t kPlanarConfiguration = 0x00280006;
constexpr uint32_t kNumberOfFrames = 0x00280008;
constexpr uint32_t kRows = 0x00280010;
constexpr uint32_t kColumns = 0x00280011;
constexpr uint32_t kBitsAllocated = 0x00280100;
constexpr uint32_t kBitsStored = 0x00280101;
constexpr uint32_t kHighBit = 0x00280102;
constexpr uint32_t kPixelRepresentation = 0x00280103;
constexpr uint32_t kPixelData = 0x7FE00010;
constexpr uint32_t kUndefinedLength = 0xFFFFFFFFu;

bool IsDigit(uint32_t b) { return b >= '0' && b <= '9'; }

// The value representations whose length takes 32 bits, after two reserved zero bytes.
bool LongLengthVR(uint32_t lo) {
  switch (lo) {
    case 0x4F420000:  // OB
    case 0x4F460000:  // OF
    case 0x4F570000:  // OW
    case 0x53510000:  // SQ
    case 0x554E0000:  // UN
    case 0x55540000:  // UT
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TDICOMParser::Reset(TParseData& Data) {
  Data.DICOM = TDICOMImage{};
  State = DICOM_NONE;
  // Not kept for the next data set: its first length would be read at the wrong width.
  Use4ByteLength = false;
  return false;
}

bool TDICOMParser::Parse(uint8_t B, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType,
                         TFilterStatus& Status, uint32_t& Offset) {
  switch (State) {
    case DICOM_TAG:
      return ReadHeader(Data, FileType, Status, Offset);
    case DICOM_VR:
      return ReadValue(B, Data);
    default:
      return Search(Data);
  }
}

bool TDICOMParser::Search(TParseData& Data) {
  TDICOMImage& d = Data.DICOM;
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  if (d.Header == 0 && lo == 0x4449434D) {  // "DICM"
    d.Header = Data.lastPos;
    d.TransferSyntax = 1;  // the file meta group is explicit VR little endian
    State = DICOM_TAG;
    pTag = 0;
    Pos = Data.lastPos;
    Use4ByteLength = false;
    return false;
  }
  // Element headers at which a bare data set is picked up.
  if (hi == 0x28000200 && lo == 0x02000000) {         // (0028,0002), implicit VR, length 2
  } else if (hi == 0x28000200 && lo == 0x55530200) {  // (0028,0002) "US", little endian
    d.TransferSyntax = 1;
  } else if (hi == 0x00280002 && lo == 0x55530002) {  // (0028,0002) "US", big endian
    d.TransferSyntax = 2;
  } else if (hi == 0x08001000 && lo == 0x0C000000) {  // (0008,0010), implicit VR, length 12
    d.SamplesPerPixel = 1;
    d.ACR_NEMA = true;
  } else {
    return false;
  }
  const bool recognition = hi == 0x08001000;
  State = DICOM_VR;
  Tag = recognition ? kRecognitionCode : kSamplesPerPixel;
  Length = recognition ? 12 : 2;
  Pos = Data.lastPos;
  return false;
}

bool TDICOMParser::ReadHeader(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  TDICOMImage& dicom = Data.DICOM;
  const uint32_t d = Data.lastPos - Pos;
  Length = d;
  if (d > 8) return Reset(Data);
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data), le32 = WindowLE32(Data);
  if (d == 4) {
    // The file meta group is little endian whatever the data set's syntax.
    if ((lo >> 16) == 0x0200 || dicom.TransferSyntax < 2)
      Tag = (le32 >> 16) | (le32 << 16);
    else
      Tag = lo;
    if (Tag > pTag) return false;
    return Reset(Data);
  }
  if (d != 8) return false;
  const bool group2 = (Tag >> 16) == 2;
  const bool le = dicom.TransferSyntax < 2 || group2;
  if (Use4ByteLength) {
    Length = le ? le32 : lo;
  } else {
    const uint32_t x = le ? le32 : lo << 16;
    Length = (dicom.TransferSyntax > 0 || group2) ? x >> 16 : x;
  }
  Use4ByteLength = false;
  if (dicom.TransferSyntax > 0 && LongLengthVR(lo) && hi != lo) {
    Pos += 4;  // the 32-bit length completes when d reaches 8 again
    Use4ByteLength = true;
    return false;
  }
  if (Tag == kTransferSyntax && Length != 18 && Length != 20) dicom.InvalidSyntax = true;
  if (Tag == kNumberOfFrames && Length > 6) return Reset(Data);
  if (Tag == kPixelData) {
    if (!dicom.InvalidSyntax && Report(Data, FileType, Status, Offset)) return true;
    return Reset(Data);
  }
  // An empty element, or one of undefined length, leaves the parser at the next header.
  if (Length != 0 && Length != kUndefinedLength) State = DICOM_VR;
  Pos = Data.lastPos;
  return false;
}

bool TDICOMParser::ReadValue(uint8_t B, TParseData& Data) {
  TDICOMImage& dicom = Data.DICOM;
  const uint32_t d = Data.lastPos - Pos;
  if (d > Length) return Reset(Data);
  if (Tag == kNumberOfFrames && B != ' ' && B != '+' && B != '-' && !IsDigit(B)) return Reset(Data);
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  switch (Tag) {
    case kTransferSyntax: {
      // Only "1.2.840.10008.1.2", ".1.2.1" and ".1.2.2" (zero-padded): the uncompressed ones.
      const bool bad = (d == 8 && (hi != 0x312E322E || lo != 0x3834302E)) ||
                       (d == 16 && (hi != 0x31303030 || lo != 0x382E312E)) ||
                       (d == 18 && Length == 18 && lo != 0x312E3200) ||
                       (d == 20 && Length == 20 && lo != 0x322E3100 && lo != 0x322E3200);
      if (bad)
        dicom.InvalidSyntax = true;
      else if (!dicom.InvalidSyntax && d == Length)
        dicom.TransferSyntax = static_cast<uint8_t>(Length <= 18 ? 0 : WindowByte(Data, 1) ^ 0x30);
      break;
    }
    case kRecognitionCode:
      if (d == 8 && (hi != 0x4143522D || lo != 0x4E454D41)) return Reset(Data);     // "ACR-NEMA"
      if (d == Length && lo != 0x20312E30 && lo != 0x20322E30) return Reset(Data);  // " 1.0", " 2.0"
      break;
    case kPhotometric:
      if (Length > 8 && d == 8) dicom.Palette = hi == 0x50414C45 && lo == 0x54544520;  // "PALETTE "
      break;
    case kNumberOfFrames:
      if (IsDigit(B)) {
        if (dicom.NumberOfFrames != 0 && !IsDigit(WindowByte(Data, 1))) return Reset(Data);
        dicom.NumberOfFrames = dicom.NumberOfFrames * 10 + (B - '0');
      }
      break;
    default:
      break;
  }
  if (d != Length) return false;

  const uint32_t b0 = WindowByte(Data, 0), b1 = WindowByte(Data, 1);
  const uint16_t v = static_cast<uint16_t>(dicom.TransferSyntax < 2 ? b1 | (b0 << 8) : (b1 << 8) | b0);
  switch (Tag) {
    case kSamplesPerPixel:
      dicom.SamplesPerPixel = v;
      break;
    case kPlanarConfiguration:
      dicom.PlanarConfiguration = v;
      break;
    case kRows:
      dicom.Rows = v;
      break;
    case kColumns:
      dicom.Collumns = v;
      break;
    case kBitsAllocated:
      dicom.BitsAllocated = v;
      break;
    case kBitsStored:
      dicom.BitsStored = v;
      break;
    case kHighBit:
      if (uint32_t{v} + 1 != dicom.BitsStored) return Reset(Data);
      dicom.HighBit = v;
      break;
    case kPixelRepresentation:
      dicom.PixelRepresentation = v;
      break;
    default:
      break;
  }
  pTag = Tag;
  State = DICOM_TAG;
  Pos = Data.lastPos;
  return false;
}

bool TDICOMParser::Report(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  TDICOMImage& dicom = Data.DICOM;
  if (dicom.BitsStored == 0) dicom.BitsStored = dicom.BitsAllocated;
  if (dicom.ACR_NEMA && dicom.BitsAllocated == 24 && dicom.BitsStored == 24 && dicom.HighBit == 23 &&
      dicom.SamplesPerPixel == 1) {
    // 24-bit colour stored as one sample: three 8-bit samples.
    dicom.BitsAllocated = 8;
    dicom.BitsStored = 8;
    dicom.SamplesPerPixel = 3;
  }
  const uint32_t spp = dicom.SamplesPerPixel, allocated = dicom.BitsAllocated, stored = dicom.BitsStored;
  if (spp < 1 || spp > 4 || dicom.PlanarConfiguration > 1) return false;
  if (allocated != 1 && (allocated < 8 || allocated > 16)) return false;
  // No empty image (the image models divide by its width), and samples whose significant
  // bits fit in what they occupy: the raw descriptor has four bits for each count.
  if (dicom.Rows == 0 || dicom.Collumns == 0 || stored < 1 || stored > allocated) return false;
  // Undefined length: encapsulated (compressed) pixel data, never a native image.
  if (Length == kUndefinedLength) return false;

  const uint64_t frames = dicom.NumberOfFrames != 0 ? dicom.NumberOfFrames : 1;
  const uint64_t columns = dicom.Collumns, rows = dicom.Rows;
  TBlockReport r;
  r.FileType = TFileType::DICOM;
  r.Start = int64_t{Data.lastPos} + 1;
  r.Width = columns;
  r.Height = rows * frames;
  bool grey = false;
  if (allocated == 8 && (spp == 1 || dicom.PlanarConfiguration == 1)) {
    // Planes of planar data and frames stacked as one tall image.
    r.Status = TFilterStatus::Img8b;
    r.Height = rows * spp * frames;
    r.Info = columns;
    r.Size = r.Width * r.Height;
    grey = !dicom.Palette;
  } else if (allocated == 8 && spp == 3) {
    r.Status = TFilterStatus::Img24b;
    r.Info = 3 * columns;
    r.Size = r.Info * r.Height;
  } else if (allocated == 1 && spp == 1) {
    r.Status = TFilterStatus::Img1b;
    r.Info = (columns + 7) >> 3;
    r.Size = Length;
  } else {
    // Raw samples, BitsStored bits each, the colours of a row in turn; planes and frames
    // are stacked as rows of Collumns samples.
    const bool le = dicom.TransferSyntax < 2;
    const uint32_t s = stored - 1, n = spp - 1;
    r.Status = TFilterStatus::ImgRAW;
    r.Info = 0x1B0000u + 17 * s + (le ? raw::kLittleEndian : 0) + 0x4004000u * n;
    r.Size = Length;
    if (!ReportBlock(r, false, Data, FileType, Status, Offset)) return false;
    Data.LittleEndian = le;
    return true;
  }
  if (!ReportBlock(r, false, Data, FileType, Status, Offset)) return false;
  if (r.Status == TFilterStatus::Img24b) {
    Data.ChunkSize = 3;
    Data.PixelFormat = pfRGB;
  } else if (grey) {
    Data.PixelFormat = pfGrayScale;
  }
  return true;
}

}  // namespace tavo
