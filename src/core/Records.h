// SPDX-License-Identifier: MIT
// Plain records and enumerations that cross subsystem borders.
#pragma once

#include <cstdint>
#include <functional>

namespace tavo {

// History of prediction misses: one bit per coded bit, newest in bit 0.
struct TMissHistory {
  uint32_t Data = 0;
  uint32_t Data2 = 0;  // the 32 bits shifted out of Data
  uint32_t State = 0;  // bit-history state driven by the miss bits
};

// Top bit of every byte, shifted in at the byte's first bit.
struct TAsciiHistory {
  uint32_t Data = 0;
  uint32_t State = 0;
};

// The shared view of the current place in the bit stream; models only read it.
struct TGlobalInfo {
  uint32_t Position = 0;
  uint32_t c8 = 0;
  uint32_t c4 = 0;
  uint32_t c0 = 1;
  uint32_t Bit = 0;
  uint32_t BitCount = 0;
  uint32_t Prediction = 0;
  TMissHistory Misses;
  TAsciiHistory Ascii;
  uint32_t Text = 0;
  uint32_t lowerText = 0;
  uint32_t PosOf[256] = {};
};

enum class TEngineStatus : uint8_t { Init, Compress, Decompress, Pause, Resume, Done, Error };

enum TIOMode : uint8_t { mdInput, mdOutput };

enum class TFileType : uint8_t {
  BMP,
  TGA,
  SGI,
  WAV,
  AIFF,
  JPG,
  GIF,
  AVI,
  TIFF,
  PNM,
  IT,
  S3M,
  MOD,
  XM,
  PSD,
  ARW,
  DICOM,
  RW2,
  RAF
};

enum class TFilterStatus : uint8_t {
  Parsing,
  Img1b,
  Img4b,
  Img8b,
  Img24b,
  Img32b,
  Audio,
  JPEG,
  GIF8x,
  ImgRAW,
  SONYcRAW,
  ImgRW2
};

enum TPixelFormat : uint8_t { pfBGR, pfRGB, pfGrayScale };

// Per-format parser records; each parser fills its own when it lands. A record whose
// Header is 0 belongs to a parser that is searching for a signature.
struct TBMPImage {
  uint32_t Header = 0;  // position of the "M" of "BM" (header-less: info header start - 13)
  uint32_t Offset = 0;  // the file's pixel-data offset
  uint32_t BPP = 0;
  uint32_t Size = 0;    // image size field of the info header
  uint8_t HdrType = 0;  // info header size: 12, 40, 108 or 124
  bool NoHeader = false;
  int32_t Width = 0;
  int32_t Height = 0;  // absolute value
};
struct TTGAImage {
  uint32_t Header = 0;  // position of header byte 7
  uint32_t IdLength = 0, BPP = 0, ImgType = 0;
  uint32_t MapSize = 0;  // bytes per palette entry
  uint32_t Width = 0, Height = 0;
};
struct TSGIImage {
  uint32_t Header = 0;  // position of header byte 7
  uint32_t Width = 0, Height = 0;
};

// Audio streams in RIFF (WAVE, SoundFont) and AIFF files.
struct TWAVAudio {
  uint32_t Header = 0;  // position of the signature's last byte; 0 while searching
  uint32_t Type = 0;    // WAV: 1 WAVE, 2 SoundFont
  uint32_t Channels = 0, BitsPerSample = 0;
  uint32_t Offset = 0;  // WAV: chunk bytes skipped after the format chunk; AIFF: the SSND offset
  uint32_t Size = 0;    // bytes of sample data
};

// Tracker modules.
struct TITAudio {
  uint32_t Header = 0;  // position of the signature's last byte
};

// Huffman tables as the JPEG parser reads them and the JPEG model decodes with them.
struct THuffmanTables {
  // At 64*class + 16*table + length - 1: first code of that length, first code plus the
  // number of codes of that length, index in THuffman::Buffer of the first code's symbol.
  uint32_t Data[128][3] = {};
  int32_t Size = 0;  // table segments read, or 4 once the standard tables are installed
};

struct THuffman {
  THuffmanTables Tables;
  uint8_t Buffer[2048] = {};    // symbols, 256 per table, at 1024*class + 256*table
  uint32_t Selection[20] = {};  // per block of an MCU: 0..9 DC table, 10..19 AC table
};

struct TJPEGImage {
  uint8_t SOFComponents[4][3] = {};  // identifier, sampling (H high nibble, V low), quant table
  uint8_t SOSComponents[4][2] = {};  // selector, tables (DC high nibble, AC low)
  uint8_t QuantTable[4][64] = {};    // each value minus 1, zig-zag order
  uint32_t QuantMap[10] = {};        // per block of an MCU: its component's quant table
  uint32_t Color[10] = {};           // per block of an MCU: its component's index in the scan
  THuffman Huffman;
  uint32_t SOI = 0, APP = 0, SOF = 0, SOS = 0;
  uint32_t Nf = 0, Ns = 0;
  int32_t MCUSize = 0, hMax = 0;
  uint16_t RestartInterval = 0;
  uint16_t Width = 0, Height = 0;
};

// All values 32-bit unsigned.
struct TGIFImage {
  uint32_t Header = 0;   // position of file byte 5; 0 while searching
  uint32_t Version = 0;  // 0x57 GIF87a, 0x59 GIF89a
  uint32_t Frame = 0;    // images reported before the current one
  uint32_t Interlaced = 0, GrayScale = 0;
  uint32_t Width = 0, Height = 0;  // logical screen
  uint32_t Background = 0;         // colour index, + 256 with a global colour table
  uint32_t Transparency = 0;       // colour index, + 256 when the transparency flag is set
  uint32_t BlockX = 0, BlockY = 0, BlockWidth = 0, BlockHeight = 0;
};

struct TPNMImage {
  uint32_t Header = 0;     // position of the whitespace after the magic
  uint32_t HdrNumber = 0;  // digit of the magic, 4 to 7
  uint32_t Width = 0, Height = 0, Depth = 0, MaxColor = 0;
  bool Comment = false;  // inside a comment line
};
struct TPSDImage {
  uint64_t Header = 0;  // position of file byte 7
  uint32_t Width = 0, Height = 0;
  uint16_t Channels = 0, Depth = 0, Mode = 0;
};

// Camera raw records; the parsers keep a backup across the clearing after each block.
struct TSonyARWImage {
  uint32_t Offset = 0;  // position of the compressed data; 0 = no record
  uint32_t Width = 0, Height = 0;
  uint32_t CFAPattern = 0;  // colour of the four 2x2 cells, the first in the top byte
};

struct TDICOMImage {
  uint64_t Header = 0;         // position of the "M" of "DICM"
  uint8_t TransferSyntax = 0;  // 0 implicit VR LE, 1 explicit VR LE, 2 explicit VR BE
  bool ACR_NEMA = false, InvalidSyntax = false, Palette = false;
  uint16_t SamplesPerPixel = 0, PlanarConfiguration = 0, Rows = 0, Collumns = 0;
  uint16_t BitsAllocated = 0, BitsStored = 0, HighBit = 0, PixelRepresentation = 0;
  uint32_t NumberOfFrames = 0;
};

struct TRW2Image {
  uint64_t Offset = 0;  // position of the raw data; 0 = no record
  uint32_t Width = 0, Height = 0;
  uint32_t CFAPattern = 0;
  uint32_t Flags = 0;  // 0x2008 when the file gives the raw offset in its own tag
};

struct TRAFImage {
  uint64_t Header = 0;  // position of file byte 7; 0 = no RAF file being read
  uint8_t CameraName[32] = {};
  uint16_t Version = 0;  // one decimal digit per nibble
  uint16_t Width = 0, Height = 0;
  uint32_t HdrOffsets[2] = {}, HdrLengths[2] = {};
  uint32_t RawOffsets[2] = {}, RawLengths[2] = {};
  uint8_t Index = 0;  // section read or reported next; 0xFF until the magic is confirmed
};

// Reserved: cleared with the record, read and written by nobody.
struct TTIFFImage {
  uint32_t Header = 0, BitsPerComponent = 0, ComponentsPerPixel = 0, Compression = 0, Offset = 0, ChildIFDs = 0,
           CFAPattern = 0, StripByteCounts = 0;
  bool Palette = false, OffsetValue = false;
  uint32_t Width = 0, Height = 0;
};

// Everything the parsers have learned about the stream; zero-filled by the filter.
struct TParseData {
  TBMPImage BMP;
  TTGAImage TGA;
  TSGIImage SGI;
  TWAVAudio WAV;
  TWAVAudio AIFF;
  TITAudio IT, S3M, XM;
  TJPEGImage JPG;
  TGIFImage GIF;
  TTIFFImage TIFF;
  TPNMImage PNM;
  TPSDImage PSD;
  TSonyARWImage ARW;
  TDICOMImage DICOM;
  TRW2Image RW2;
  TRAFImage RAF;
  uint32_t buf[2] = {0, 0};
  uint32_t Offset = 0;
  uint32_t Info = 0;
  uint32_t Info2 = 0;
  uint32_t Size = 0;
  uint32_t Width = 0, Height = 0;
  uint32_t Stride = 0;
  uint32_t ChunkSize = 0;
  uint32_t lastPos = 0;
  bool LittleEndian = false;
  TPixelFormat PixelFormat = pfBGR;
};

// 64-bit: a compressed file may outgrow 4 GiB even though an input may not.
struct TStreamProgress {
  uint64_t Offset = 0;
  uint64_t Size = 0;
};

// Blocks coded by the filter, one counter per kind from Img1b to ImgRW2.
struct TFilterCounters {
  uint16_t Count[11] = {};
  uint16_t& operator[](TFilterStatus s) { return Count[static_cast<int>(s) - 1]; }
  uint16_t operator[](TFilterStatus s) const { return Count[static_cast<int>(s) - 1]; }
};

// Progress record shared by a job, its filter and the front end.
struct TCompressionInfo {
  TStreamProgress Input;
  TStreamProgress Output;
  TEngineStatus Mode = TEngineStatus::Init;
  TFilterCounters Counters;
  uint32_t Data = 0;  // OR of the status bits of the active transforms
};
// Set in Data when the job restarted with its transforms switched off, because they
// would not have restored the input exactly.
inline constexpr uint32_t kTransformsSwitchedOff = 0x100;
// Set in Data on a decompression's Done report when the file carried no checksum, so the
// restored bytes could not be verified.
inline constexpr uint32_t kNotVerified = 0x200;
using PCompressionInfo = TCompressionInfo*;

using TStatusCallback = std::function<void(const TCompressionInfo*)>;
using TCallback = std::function<void()>;

}  // namespace tavo
