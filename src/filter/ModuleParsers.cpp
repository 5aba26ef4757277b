// SPDX-License-Identifier: MIT
// The tracker-module parsers. IT and S3M read the table of sample-header offsets, then each
// sample header where the table says it lies, then wait for each sample's data; XM walks
// its headers, patterns and instruments in file order, with the sample data right after
// each instrument's sample headers; MOD judges the 1084-byte header at its signature.
// Positions derived from file fields are taken in 64 bits. A sample header or sample data
// that lies behind the bytes already seen (out of order, or passed inside another block)
// is given up or passed over rather than waited for.
#include "filter/ModuleParsers.h"

#include <algorithm>

#include "filter/AudioParsers.h"
#include "filter/ParserWindow.h"

namespace tavo {

namespace {

constexpr uint32_t kIMPM = FourCC("IMPM"), kIMPS = FourCC("IMPS"), kSCRM = FourCC("SCRM"), kSCRS = FourCC("SCRS");
constexpr uint32_t kS3MMark = 0x1A100000;  // bytes 0x1A, 16, 0, 0 at file offsets 28-31
constexpr uint32_t kExte = FourCC("Exte"), kNded = FourCC("nded"), kMod = FourCC(" Mod"), kUle = FourCC("ule:");

constexpr uint32_t kMaxITLength = 0x400000, kMaxITOffset = 0x10000000;
constexpr uint32_t kMaxS3MLength = 64001, kMaxS3MOffset = 0x3FFFFFF;

// The little-endian 16-bit value of the bytes k + 1 and k places back (k + 1 the older).
uint32_t LE16Back(const TParseData& Data, unsigned k) { return WindowByte(Data, k + 1) | (WindowByte(Data, k) << 8); }

// Giving up a module once its place is kept in Tag ends the restoring too.
bool Abandon(TITAudio& r, uint32_t& Tag) {
  r.Header = 0;
  Tag = 0;
  return false;
}

}  // namespace

// ---- IT ----

void TITParser::Advance(TModuleState s) {
  if (++SmpIdx == SmpNum) {
    State = s;
    SmpIdx = 0;
  }
}

bool TITParser::Parse(uint8_t B, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                      uint32_t& Offset) {
  TITAudio& r = Data.IT;
  if (Tag != 0 && r.Header == 0) r.Header = Tag;
  if (r.Header == 0) {
    if (WindowLo(Data) == kIMPM) {
      r.Header = Data.lastPos;  // file offset 3
      State = ReadHdrOffsets;
      SmpIdx = SmpNum = SmpHdrs = Length = 0;
    }
    return false;
  }
  Pos = Data.lastPos - r.Header + 3;  // the file offset of B
  switch (State) {
    case ReadHdrOffsets:
      if (Pos == 29) {
        if (B != 0) return Abandon(r, Tag);  // the song name ends in 0
      } else if (Pos == 39) {
        SmpNum = LE16Back(Data, 2);
        if (SmpNum == 0) return Abandon(r, Tag);
        const uint64_t table = uint64_t{r.Header} + LE16Back(Data, 6) + 4 * uint64_t{LE16Back(Data, 4)} + 189;
        if (table > 0xFFFFFFFFu) return Abandon(r, Tag);
        SmpHdrs = static_cast<uint32_t>(table);
      } else if (Pos > 39) {
        const uint64_t end = uint64_t{SmpHdrs} + 4 * uint64_t{SmpNum};
        if (Data.lastPos > end) return Abandon(r, Tag);  // the table passed unseen
        if (Data.lastPos >= SmpHdrs && ++Length == 4) {
          Length = 0;
          Samples[SmpIdx] = TITSample{};
          Samples[SmpIdx].HdrPos = WindowLE32(Data);
          Advance(ReadHeaders);
          Tag = r.Header;
        }
      }
      return false;
    case ReadHeaders:
      return ReadSampleHeader(B, Data);
    case ProcessSample:
      return NextSample(Data, FileType, Status, Offset);
  }
  return Abandon(r, Tag);
}

bool TITParser::ReadSampleHeader(uint8_t B, TParseData& Data) {
  TITAudio& r = Data.IT;
  TITSample& s = Samples[SmpIdx];
  const uint64_t h = s.HdrPos, pos = Pos;
  if (pos == h + 3) {
    if (WindowLo(Data) != kIMPS) return Abandon(r, Tag);
  } else if (pos == h + 18) {  // flags
    if (B & 8) {
      Advance(ProcessSample);  // compressed: the sample stays empty
    } else {
      s.Bits = (B & 2) ? 16 : 8;
      s.Channels = (B & 4) ? 2 : 1;
    }
  } else if (pos == h + 46) {  // conversion flags
    if (B > 3) Advance(ProcessSample);
  } else if (pos == h + 51) {
    s.Length = WindowLE32(Data);
    if (s.Length >= kMaxITLength) return Abandon(r, Tag);
  } else if (pos == h + 75) {
    s.Offset = WindowLE32(Data);
    const uint64_t start = uint64_t{s.Offset} + r.Header - 3;
    if (start < Data.lastPos || s.Offset >= kMaxITOffset) return Abandon(r, Tag);
    Advance(ProcessSample);
  } else if (pos > h + 75) {
    return Abandon(r, Tag);  // a header behind the bytes seen
  }
  return false;
}

bool TITParser::NextSample(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  TITAudio& r = Data.IT;
  const uint64_t base = uint64_t{r.Header} - 3;
  // Empty samples and those whose data lie behind this byte are passed over.
  while (SmpIdx < SmpNum && (Samples[SmpIdx].Length == 0 || base + Samples[SmpIdx].Offset < Data.lastPos)) ++SmpIdx;
  if (SmpIdx >= SmpNum) return Abandon(r, Tag);  // finished
  const TITSample& s = Samples[SmpIdx];
  if (base + s.Offset != Data.lastPos) return false;
  if (++SmpIdx == SmpNum) Abandon(r, Tag);
  // The channels of a stereo sample lie one after the other: one mono block.
  const uint64_t size = uint64_t{s.Bits} / 8 * s.Length * s.Channels - 1;
  return ReportAudio(TFileType::IT, uint64_t{Data.lastPos} + 1, size, s.Bits / 4 - 2, Data, FileType, Status, Offset);
}

// ---- S3M ----

void TS3MParser::Advance(TModuleState s) {
  if (++Index == InstrumentCount) {
    State = s;
    Index = 0;
  }
}

bool TS3MParser::Parse(uint8_t B, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                       uint32_t& Offset) {
  TITAudio& r = Data.S3M;
  if (Tag != 0 && r.Header == 0) r.Header = Tag;
  if (r.Header == 0) {
    if (WindowLo(Data) == kS3MMark) {
      r.Header = Data.lastPos;  // file offset 31
      State = ReadHdrOffsets;
      Index = InstrumentCount = Length = 0;
      InstrumentPtrs = 0;
    }
    return false;
  }
  Pos = Data.lastPos - r.Header + 31;  // the file offset of B
  switch (State) {
    case ReadHdrOffsets:
      if (Pos == 35) {
        // Orders and instruments; more than 255 orders is no S3M file.
        const uint64_t ptrs = uint64_t{r.Header} + LE16Back(Data, 2) + 65;
        InstrumentCount = static_cast<uint16_t>(LE16Back(Data, 0));
        if (InstrumentCount == 0 || (WindowByte(Data, 2) & 1) != 0 || ptrs > 0xFFFFFFFFu) return Abandon(r, Tag);
        InstrumentPtrs = static_cast<uint32_t>(ptrs);
      } else if (Pos == 47) {
        if (WindowLo(Data) != kSCRM) return Abandon(r, Tag);
      } else if (Pos > 47) {
        const uint64_t end = uint64_t{InstrumentPtrs} + 2 * uint64_t{InstrumentCount};
        if (Data.lastPos > end) return Abandon(r, Tag);  // the table passed unseen
        if (Data.lastPos >= InstrumentPtrs && ++Length == 2) {
          Length = 0;
          Samples[Index] = TS3MSample{};
          Samples[Index].Parapointer = static_cast<uint16_t>(LE16Back(Data, 0));
          Advance(ReadHeaders);
          Tag = r.Header;
        }
      }
      return false;
    case ReadHeaders:
      return ReadInstrument(B, Data);
    case ProcessSample:
      return NextSample(Data, FileType, Status, Offset);
  }
  return Abandon(r, Tag);
}

bool TS3MParser::ReadInstrument(uint8_t B, TParseData& Data) {
  TITAudio& r = Data.S3M;
  TS3MSample& s = Samples[Index];
  const uint64_t h = 16 * uint64_t{s.Parapointer}, pos = Pos;
  const uint32_t lo = WindowLo(Data);
  if (pos == h) {  // instrument type: 1 a sample, 2-7 others, 0 empty
    if (B >= 8) return Abandon(r, Tag);
    if (B != 1) Advance(ProcessSample);
  } else if (pos == h + 19) {
    s.Offset = 16 * ((WindowByte(Data, 6) << 16) | LE16Back(Data, 4));
    s.Length = WindowLE32(Data);
    const uint64_t start = uint64_t{s.Offset} + r.Header - 31;
    if (start < Data.lastPos || s.Offset > kMaxS3MOffset || s.Length >= kMaxS3MLength) return Abandon(r, Tag);
  } else if (pos == h + 31) {  // volume, reserved, pack, flags
    if ((lo & 0x00FFFEF8) != 0) return Abandon(r, Tag);
    if (WindowByte(Data, 1) == 1) {
      // Packed samples are skipped, as compressed IT samples are: their bytes are not PCM.
      // The length read at h + 19 would otherwise report them, so it is cleared here.
      s.Length = 0;
      Advance(ProcessSample);
    } else if (B == 2) {
      s.Length *= 2;  // stereo
    }
  } else if (pos == h + 79) {
    if (lo != kSCRS) return Abandon(r, Tag);
    Advance(ProcessSample);
  } else if (pos > h + 79) {
    return Abandon(r, Tag);  // a header behind the bytes seen
  }
  return false;
}

bool TS3MParser::NextSample(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  TITAudio& r = Data.S3M;
  const uint64_t base = uint64_t{r.Header} - 31;
  while (Index < InstrumentCount && (Samples[Index].Length == 0 || base + Samples[Index].Offset < Data.lastPos))
    ++Index;
  if (Index >= InstrumentCount) return Abandon(r, Tag);  // finished
  const TS3MSample& s = Samples[Index];
  if (base + s.Offset != Data.lastPos) return false;
  if (++Index == InstrumentCount) Abandon(r, Tag);
  return ReportAudio(TFileType::S3M, uint64_t{Data.lastPos} + 1, uint64_t{s.Length} - 1, 0, Data, FileType, Status,
                     Offset);
}

// ---- MOD ----

namespace {

constexpr bool Digit(uint32_t c) { return c >= '0' && c <= '9'; }
constexpr bool EvenDigit(uint32_t c) { return c == '0' || c == '2' || c == '4' || c == '6' || c == '8'; }

bool ModSignature(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, uint32_t lo) {
  if (lo == FourCC("M.K.") || lo == FourCC("M!K!") || lo == FourCC("FLT4") || lo == FourCC("FLT8") ||
      lo == FourCC("OCTA") || lo == FourCC("OKTA") || lo == FourCC("CD81"))
    return true;
  if (EvenDigit(c1) && c2 == 'C' && c3 == 'H' && c4 == 'N') return true;
  if (c1 == 'T' && c2 == 'D' && c3 == 'Z' && c4 >= '0' && c4 <= '3') return true;
  return Digit(c1) && Digit(c2) && c3 == 'C' && (c4 == 'H' || c4 == 'N');
}

}  // namespace

bool TMODParser::Parse(uint8_t B, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                       uint32_t& Offset) {
  const uint32_t last = Data.lastPos;
  Buffer[last % Buffer.size()] = B;
  // The last four order-table entries (file offsets 1076-1079) are below 64.
  if (last < 1083 || (WindowHi(Data) & 0xC0C0C0C0) != 0) return false;
  const uint32_t lo = WindowLo(Data);
  const uint32_t c1 = lo >> 24, c2 = (lo >> 16) & 0xFF, c3 = (lo >> 8) & 0xFF, c4 = lo & 0xFF;
  if (!ModSignature(c1, c2, c3, c4, lo)) return false;
  const auto at = [&](uint32_t k) { return uint32_t{Buffer[(last - 1083 + k) % Buffer.size()]}; };
  if (at(950) > 128) return false;  // song length

  const bool twoDigits = c3 == 'C' && (c4 == 'H' || c4 == 'J' || c4 == 'L' || c4 == 'N');
  uint32_t channels = 4;
  if (c1 == 'T') channels = c4 - '0';
  if (twoDigits) channels = (c1 - '0') * 10 + (c2 - '0');
  if (c4 == '8' || c4 == 'A' || (c3 == '8' && c4 == '1')) channels = 8;
  if (EvenDigit(c1) && !twoDigits) channels = c1 - '0';
  const bool ch = c3 == 'C' && c4 == 'H';
  if (channels == 0 || (ch && channels % 2 != 0)) return false;

  uint64_t total = 0;
  for (uint32_t i = 0; i < 31; ++i) {
    const uint32_t h = 20 + 30 * i;  // the sample header after the 20-byte title
    const uint32_t length = 2 * ((at(h + 22) << 8) | at(h + 23));
    if (length != 0 && (at(h + 24) > 15 || at(h + 25) > 64)) return false;  // finetune, volume
    total += length;
  }
  uint32_t patterns = 0;
  for (uint32_t k = 952; k < 1080; ++k) patterns = std::max(patterns, at(k));
  patterns += 1;
  if (patterns > ((ch || lo == FourCC("M!K!")) ? 128u : 64u)) return false;
  // The sample data follow the patterns of 64 rows of 4-byte notes per channel.
  const uint64_t start = uint64_t{last} + 1 + uint64_t{patterns} * channels * 256;
  return ReportAudio(TFileType::MOD, start, total, 4, Data, FileType, Status, Offset);
}

// ---- XM ----

bool TXMParser::Parse(uint8_t B, TIOMode Mode, TRecordModel*, TParseData& Data, TFileType& FileType,
                      TFilterStatus& Status, uint32_t& Offset) {
  TITAudio& r = Data.XM;
  if (r.Header == 0 && Tag > 2) r.Header = Tag;
  if (r.Header == 0) return Search(B, Data);
  switch (State) {
    case XM_READ_FILEHEADER:
      return ReadFileHeader(Data);
    case XM_READ_PATTERNHEADER:
      return ReadPatternHeader(Data);
    case XM_SKIP_PATTERNDATA:
      if (--Length == 0) State = nPatterns > 0 ? XM_READ_PATTERNHEADER : XM_READ_INSTRUMENT;
      return false;
    case XM_READ_INSTRUMENT:
      return ReadInstrument(Data);
    case XM_READ_SAMPLE:
      Length += 1;
      if (Length == 4) {
        Samples[Index].Length = WindowLE32(Data);
      } else if (Length == 15) {  // type
        Samples[Index].Bits = (B & 0x10) ? 16 : 8;
      } else if (Length == 40) {
        Length = 0;
        if (++Index == nSamples) {
          Index = 0;
          State = XM_PROCESS_SAMPLE;  // the sample data follow the headers
        }
      }
      return false;
    case XM_PROCESS_SAMPLE:
      return NextSample(Mode, Data, FileType, Status, Offset);
  }
  return Abandon(r, Tag);
}

bool TXMParser::Search(uint8_t B, TParseData& Data) {
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  // "Extended Module: " in three steps, the last byte (file offset 16) a space.
  if (Tag == 0) {
    if (hi == kExte && lo == kNded) {
      Pos = Data.lastPos;
      Tag = 1;
    }
  } else if (Tag == 1) {
    // Decided eight bytes on; also if those bytes were passed inside a block, which would
    // otherwise leave the search waiting for ever.
    const uint32_t d = Data.lastPos - Pos;
    if (d >= 8) Tag = (d == 8 && hi == kMod && lo == kUle) ? 2 : 0;
  } else {
    if (B == ' ') {
      Data.XM.Header = Data.lastPos;
      State = XM_READ_FILEHEADER;
    }
    Tag = 0;
  }
  return false;
}

bool TXMParser::ReadFileHeader(TParseData& Data) {
  TITAudio& r = Data.XM;
  Pos = Data.lastPos - r.Header + 16;  // the file offset of B
  switch (Pos) {
    case 37:
      if (WindowByte(Data, 0) != 0x1A) return Abandon(r, Tag);
      break;
    case 59:
      if ((WindowLo(Data) & 0xFFFF) != 0x0401) return Abandon(r, Tag);  // version 1.04
      break;
    case 63:
      if (WindowLE32(Data) != 276) return Abandon(r, Tag);  // header size
      break;
    case 73:
      nChannels = static_cast<uint16_t>(LE16Back(Data, 4));
      nPatterns = static_cast<uint16_t>(LE16Back(Data, 2));
      nInstruments = static_cast<uint16_t>(LE16Back(Data, 0));
      if (nChannels == 0 || nChannels % 2 != 0 || nChannels > 32 || nPatterns == 0 || nPatterns > 256 ||
          nInstruments == 0 || nInstruments > 128)
        return Abandon(r, Tag);
      break;
    case 335:  // the end of the 276-byte header at file offset 60
      State = XM_READ_PATTERNHEADER;
      Length = 0;
      break;
    default:
      if (Pos > 335) return Abandon(r, Tag);
      break;
  }
  return false;
}

bool TXMParser::ReadPatternHeader(TParseData& Data) {
  TITAudio& r = Data.XM;
  Length += 1;
  if (Length == 4) {
    if (WindowLE32(Data) != 9) return Abandon(r, Tag);  // header length
  } else if (Length == 9) {
    const uint32_t packing = WindowByte(Data, 4), rows = LE16Back(Data, 2), packed = LE16Back(Data, 0);
    if (packing != 0 || rows == 0 || rows > 256) return Abandon(r, Tag);
    nPatterns -= 1;
    Length = static_cast<int32_t>(packed);
    if (packed == 0) {
      if (nPatterns == 0) State = XM_READ_INSTRUMENT;
    } else {
      State = XM_SKIP_PATTERNDATA;
    }
  }
  return false;
}

bool TXMParser::ReadInstrument(TParseData& Data) {
  TITAudio& r = Data.XM;
  Length += 1;
  if (Length == 4) {
    InstrHdrSize = WindowLE32(Data);
    if (InstrHdrSize <= 28 || InstrHdrSize >= 264) return Abandon(r, Tag);
  } else if (Length == 29) {
    if (nInstruments > 0) nInstruments -= 1;
    nSamples = static_cast<uint16_t>(LE16Back(Data, 0));
    if (nSamples == 0 && nInstruments == 0) return Abandon(r, Tag);  // nothing more to find
  } else if (Length == 33) {
    if (nSamples != 0 && WindowLE32(Data) != 40) return Abandon(r, Tag);  // sample header size
  }
  if (Length > 0 && static_cast<uint32_t>(Length) == InstrHdrSize) {
    Length = 0;
    Index = 0;
    if (nSamples != 0) State = XM_READ_SAMPLE;
  }
  return false;
}

bool TXMParser::NextSample(TIOMode Mode, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                           uint32_t& Offset) {
  TITAudio& r = Data.XM;
  if (Length > 0) {
    Length -= 1;
    return false;
  }
  while (Index < nSamples && Samples[Index].Length == 0) ++Index;
  if (Index >= nSamples) {
    // The instrument's remaining samples are empty: B is the first byte of the next
    // instrument header, and is counted as such in both directions.
    if (nInstruments == 0) return Abandon(r, Tag);
    State = XM_READ_INSTRUMENT;
    Length = 1;
    return false;
  }
  const TXMSample& s = Samples[Index];
  // 16-bit samples start one byte further, at the high byte of the second sample.
  const uint32_t chunk = s.Bits / 8 + (s.Bits == 16 ? 1 : 0);
  ++Index;
  const bool reported =
      s.Length > chunk && ReportAudio(TFileType::XM, uint64_t{Data.lastPos} + chunk, uint64_t{s.Length} - chunk,
                                      chunk < 2 ? 4 : 2, Data, FileType, Status, Offset);
  if (!reported) {
    // Too short for a block (its size would wrap or be 0): its bytes are passed over.
    Length = static_cast<int32_t>(std::min<uint32_t>(s.Length, 0x7FFFFFFF) - 1);
    return false;
  }
  Data.Info2 = chunk == 1 ? 1 : 0;  // 8-bit samples are stored as differences
  Data.ChunkSize = chunk;
  Tag = r.Header;
  // Decompressing, the block's last byte is handed over once more.
  Length = Mode == mdOutput ? 1 : 0;
  if (Index == nSamples) {
    Length = 0;
    if (nInstruments > 0) {
      State = XM_READ_INSTRUMENT;
      Length = Mode == mdOutput ? -1 : 0;
    } else {
      Abandon(r, Tag);
    }
  }
  return true;
}

}  // namespace tavo
