// SPDX-License-Identifier: MIT
// Finds TIFF files (and the camera raw files built on TIFF) anywhere in the stream and
// reports the pixel data of their usable images: 4- and 8-bit and RGB images to the image
// models, uncompressed sensor data as raw blocks with a raw-sample descriptor. A TIFF file
// is a tree of offsets while the parser sees each byte once, in order: it keeps an agenda
// of what begins where (an IFD, an out-of-line value, image data) and acts when the stream
// gets there; whatever an offset puts behind the current position is lost. Sony and
// Panasonic raw data only fill the ARW and RW2 records, which the camera raw parsers report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filter/Parser.h"

namespace tavo {

enum TTiffState : uint8_t {
  TIFF_Process = 0,
  TIFF_Detection = 1,
  TIFF_ReadNumberEntries = 2,
  TIFF_ReadTags = 3,
  TIFF_ReadNextIFD = 4,
  TIFF_ReadField = 5
};

struct TTiffEntry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0;
  uint32_t Offset = 0;  // the four value-or-offset bytes, in the file's byte order
};

// The values of one multi-valued tag. Storage grows with the values actually read (a
// field holds at most 65,536; Index wraps there), and a value never stored reads as 0.
struct TTiffField {
  std::vector<uint32_t> Data;
  uint16_t Index = 0;  // values stored

  uint32_t operator[](size_t i) const { return i < Data.size() ? Data[i] : 0; }
  bool Empty() const { return Index == 0; }
  void Append(uint32_t v) {
    if (Index < Data.size())
      Data[Index] = v;
    else
      Data.push_back(v);
    Index = static_cast<uint16_t>(Index + 1);
  }
  void Set(size_t i, uint32_t v) {
    if (i >= Data.size()) Data.resize(i + 1, 0);
    Data[i] = v;
  }
  void Assign(std::initializer_list<uint32_t> v) {
    Data.assign(v);
    Index = static_cast<uint16_t>(v.size());
  }
  void Clear() {
    Data.clear();
    Index = 0;
  }
};

// The fields an IFD keeps values of; a field command names one.
enum class TTiffFieldId : uint8_t {
  BitsPerSample,
  Make,
  Model,
  StripOffsets,
  StripByteCounts,
  TileOffsets,
  TileByteCounts,
  ChildIFDs,
  CFARepeatPatternDim,
  CFAPattern,
  KodakWidth,
  KodakHeight,
  Count
};

struct TTiffIFD {
  uint32_t NewSubfileType = 0;
  uint32_t ImageWidth = 0, ImageLength = 0;
  uint16_t Compression = 0, PhotometricInterpretation = 0, FillOrder = 0;
  uint16_t SamplesPerPixel = 0;
  uint32_t RowsPerStrip = 0;
  uint32_t PanasonicStripOffset = 0;
  uint16_t PlanarConfiguration = 0, ColorMap = 0;
  uint32_t TileWidth = 0, TileLength = 0;
  uint16_t ExtraSamples = 0;
  uint32_t KodakOffset = 0;
  bool BigEndian = false;
  uint16_t Count = 0;  // entries still to be read
  TTiffField Fields[static_cast<size_t>(TTiffFieldId::Count)];

  TTiffField& F(TTiffFieldId Id) { return Fields[static_cast<size_t>(Id)]; }
  const TTiffField& F(TTiffFieldId Id) const { return Fields[static_cast<size_t>(Id)]; }
};

struct TTiffCommand {
  uint64_t Offset = 0;  // stream position at which it runs
  TTiffState State = TIFF_Process;
  uint8_t ID = 0;  // index of its IFD
  uint16_t Type = 0;
  uint32_t Count = 0;  // values to read
  TTiffFieldId Field = TTiffFieldId::Count;
  uint32_t Size = 0;   // byte length of the image block
  uint32_t Pitch = 0;  // always 0 here
  uint32_t Data = 0;   // raw-sample descriptor, 0 for a plain image
};

class TTIFFParser final : public TParser {
 public:
  static constexpr size_t kMaxIFDs = 256, kMaxCommands = 256;
  static constexpr uint32_t kMaxFieldValues = 65535;  // read from one entry
  // Values stored in all the fields of one file: the storage grows only with values read
  // from the stream, and this keeps a hostile file from making it grow without end. It
  // holds 256 pages of 16,384 strips each (one-row strips of an A4 page at 1,200 dpi),
  // offsets and byte counts both.
  static constexpr uint64_t kMaxStoredValues = uint64_t{1} << 23;

  // The most the parser holds besides its own object while it reads one file: the stored
  // values with the slack of growing vectors, the IFDs and the agenda.
  static constexpr uint64_t MemoryNeeded() {
    return 2 * kMaxStoredValues * sizeof(uint32_t) + kMaxIFDs * (sizeof(TTiffIFD) + 2 * sizeof(void*)) +
           2 * kMaxCommands * sizeof(TTiffCommand);
  }

  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  uint64_t Header = 0;     // position of TIFF byte 7; 0 while searching
  uint64_t MaxOffset = 0;  // end of the farthest out-of-line value of the IFD being read
  uint64_t Address = 0;    // where the structure being read began
  bool BigEndian = false;
  TTiffState State = TIFF_Process;
  TTiffEntry Entry;
  std::vector<std::unique_ptr<TTiffIFD>> IFDs;
  std::vector<TTiffCommand> Commands;  // the agenda, sorted by Offset, then State
  uint32_t RealBPS = 0;
  uint32_t CoolPixOffset = 0;
  std::string Model, Make;
  bool DNG = false, Hasselblad = false, SonySR2 = false, Panasonic = false, Pentax = false, FujiFilm = false,
       Olympus = false;

 private:
  bool SearchHeader(TParseData& Data);
  bool AgendaStep(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  void ReadNumberEntries(const TParseData& Data);
  void ReadTags(TParseData& Data);
  void TagAction(TParseData& Data);
  void ReadNextIFD(const TParseData& Data);
  void ReadField(uint8_t B, const TParseData& Data);
  void AddIFD(uint64_t p);
  bool AddCommand(const TTiffCommand& c);
  void ReadEntryValue(TTiffFieldId F);
  void ProcessIFD(uint8_t ID, TParseData& Data);
  void AddDetection(uint8_t ID, uint64_t At, uint64_t Size, uint32_t Descriptor);
  bool Detect(const TTiffCommand& c, TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  void Reset();
  bool StoreValue(TTiffField& F, uint32_t v);
  // Stream position of file offset x.
  uint64_t P(uint64_t x) const { return Header - 7 + x; }

  uint8_t fCurrent = 0;   // index of the IFD being read or processed
  uint64_t fLast = 0;     // position of the byte being parsed
  TTiffCommand fCommand;  // the command being carried out (field reads)
  uint32_t fRead = 0;     // values the current field command has stored
  uint64_t fStored = 0;   // values stored in this file's fields
};

}  // namespace tavo
