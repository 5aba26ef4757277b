// SPDX-License-Identifier: MIT
// The WAV, AIFF and AVI parsers: each follows its container's chunks by their sizes from
// the signature on, reading the fields it needs at fixed distances as they complete in
// the window. Positions, sizes and their sums are 32-bit and wrap.
#include "filter/AudioParsers.h"

#include <algorithm>

namespace tavo {

namespace {

constexpr uint32_t kRIFF = FourCC("RIFF"), kWAVE = FourCC("WAVE"), kSfbk = FourCC("sfbk"), kFmt = FourCC("fmt "),
                   kData = FourCC("data"), kLIST = FourCC("LIST"), kINFO = FourCC("INFO"), kSdta = FourCC("sdta"),
                   kSmpl = FourCC("smpl");
constexpr uint32_t kFORM = FourCC("FORM"), kAIFF = FourCC("AIFF"), kCOMM = FourCC("COMM"), kSSND = FourCC("SSND");
constexpr uint32_t kAVI = FourCC("AVI "), kHdrl = FourCC("hdrl"), kStrl = FourCC("strl"), kMovi = FourCC("movi"),
                   kAvih = FourCC("avih"), kStrh = FourCC("strh"), kStrf = FourCC("strf"), kAuds = FourCC("auds"),
                   kRec = FourCC("rec "), kWb = FourCC("00wb");
constexpr uint32_t kSize56 = 0x38000000;  // a little-endian 56 as it stands in the window

constexpr uint32_t kMaxRiffSize = 0x3FFFFFFF;
constexpr uint32_t kMaxSkipAfterFormat = 0xFFFFF;
constexpr uint32_t kMaxSkipBeforeSSND = 1024;
constexpr uint32_t kMaxSSNDSize = 0x0FFFFFFF;

// 8 or 16 bits, one or two channels: what the audio model codes.
constexpr bool PcmFormat(uint32_t Bits, uint32_t Channels) {
  return (Bits == 8 || Bits == 16) && (Channels == 1 || Channels == 2);
}

// The PCM format tag with a channel count of 0-3 below 256, as the window holds the tag
// and the count (both little-endian).
constexpr bool PcmTagAndChannels(uint32_t lo) { return (lo & 0xFFFFFCFF) == 0x01000000; }
// Block align's high byte and the bits per sample field clear but for 8/16/24 bits.
constexpr bool PlainBits(uint32_t lo) { return (lo & 0xE7FF) == 0; }

bool GiveUp(TWAVAudio& r) {
  r.Header = 0;
  return false;
}

}  // namespace

// ---- WAV ----

bool TWAVParser::Parse(uint8_t, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                       uint32_t& Offset) {
  TWAVAudio& r = Data.WAV;
  const uint32_t lo = WindowLo(Data);
  if (r.Header == 0) {
    if (lo == kRIFF) {
      r = TWAVAudio{};
      r.Header = Data.lastPos;  // file offset 3
      Length = 0;
      Tag = 0;
    }
    return false;
  }
  Pos = Data.lastPos - r.Header;  // file offset - 3
  if (Pos == 4) {
    RiffSize = WindowLE32(Data);
    if (RiffSize > kMaxRiffSize) return GiveUp(r);
    return false;
  }
  if (Pos < 8) return false;
  if (Pos == 8) {
    if (lo == kWAVE)
      r.Type = 1;
    else if (lo == kSfbk)
      r.Type = 2;
    else
      return GiveUp(r);
    return false;
  }
  return r.Type == 1 ? ReadWave(Data, FileType, Status, Offset) : ReadSoundFont(Data, FileType, Status, Offset);
}

bool TWAVParser::ReadWave(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  TWAVAudio& r = Data.WAV;
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  const uint32_t pos = Pos, len = Length;
  if (pos == len + 16) {  // a chunk header before the format chunk
    if (hi == kFmt && WindowLE32(Data) == 16) return false;
    if (hi == kFmt) return GiveUp(r);  // an extended format
    Length = len + EvenSize(WindowLE32(Data)) + 8;
  } else if (pos == len + 20) {  // format tag, channels
    r.Channels = WindowByte(Data, 1);
    if ((r.Channels != 1 && r.Channels != 2) || !PcmTagAndChannels(lo)) return GiveUp(r);
  } else if (pos == len + 32) {  // block align, bits per sample
    r.BitsPerSample = WindowByte(Data, 1);
    if ((r.BitsPerSample != 8 && r.BitsPerSample != 16) || !PlainBits(lo)) return GiveUp(r);
  } else if (pos == len + r.Offset + 40) {  // a chunk header after the format chunk
    const uint32_t size = WindowLE32(Data);
    if (hi != kData) {
      r.Offset += EvenSize(size) + 8;
      if (r.Offset > kMaxSkipAfterFormat) return GiveUp(r);
      return false;
    }
    const uint32_t frame = r.BitsPerSample / 8 * r.Channels;
    if (size == 0 || size % frame != 0) return GiveUp(r);
    r.Size = size;
    return Report(Data, FileType, Status, Offset);
  }
  return false;
}

bool TWAVParser::ReadSoundFont(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  TWAVAudio& r = Data.WAV;
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  if (Pos == 16) {
    if (hi != kLIST) return GiveUp(r);
  } else if (Pos == 20) {
    if (lo != kINFO) return GiveUp(r);
  } else if (Pos > 20 && hi == kLIST) {
    Length = WindowLE32(Data);
    Tag = Data.lastPos;
    if (Length == 0) return GiveUp(r);
  } else if (Tag != 0) {
    const uint32_t d = Data.lastPos - Tag;
    if (d == 8) {
      if (hi != kSdta && lo != kSmpl) return GiveUp(r);
    } else if (d == 12) {
      r.Size = WindowLE32(Data);
      if (r.Size == 0 || r.Size + 12 != Length) return GiveUp(r);
      r.BitsPerSample = 16;
      r.Channels = 1;
      return Report(Data, FileType, Status, Offset);
    }
  }
  return false;
}

bool TWAVParser::Report(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  TWAVAudio& r = Data.WAV;
  const uint32_t b = r.BitsPerSample / 8 * r.Channels;
  // The data may run past the RIFF container (a size left at 0, a file cut or extended):
  // the filter stops the block at the end of the stream.
  const uint64_t start = uint64_t{Data.lastPos} + b + (Pos & 1);
  if (!ReportAudio(TFileType::WAV, start, uint64_t{r.Size} - b + 1, r.BitsPerSample / 4 + r.Channels - 3, Data,
                   FileType, Status, Offset))
    return GiveUp(r);
  return true;
}

// ---- AIFF ----

bool TAIFFParser::Parse(uint8_t, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                        uint32_t& Offset) {
  TWAVAudio& r = Data.AIFF;
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  if (r.Header == 0) {
    if (lo == kFORM) {
      r = TWAVAudio{};
      r.Header = Data.lastPos;
      SSND = 0;
    }
    return false;
  }
  Pos = Data.lastPos - r.Header;
  const uint64_t pos = Pos;
  if (pos == 12) {
    if (hi != kAIFF || lo != kCOMM) return GiveUp(r);  // COMM must come first
  } else if (pos == 24) {                              // channels, frames, sample size
    r.BitsPerSample = lo & 0xFFFF;
    r.Channels = hi >> 16;
    const uint32_t frames = ((hi & 0xFFFF) << 16) | (lo >> 16);
    if (frames == 0 || !PcmFormat(r.BitsPerSample, r.Channels)) return GiveUp(r);
  } else if (pos == uint64_t{SSND} + 42) {  // a chunk header after COMM
    if (hi == kSSND) {
      r.Size = lo - 8;  // a size below 8 wraps to a huge one, refused with it
      if (r.Size == 0 || r.Size > kMaxSSNDSize) return GiveUp(r);
    } else {
      SSND += EvenSize(lo) + 8;
      if (SSND > kMaxSkipBeforeSSND) return GiveUp(r);
    }
  } else if (pos == uint64_t{SSND} + 46) {  // the SSND offset field
    r.Offset = lo;
    if (r.Offset >= r.Size) return GiveUp(r);
    // From the last byte of the block-size field, moved by the offset.
    const uint64_t start = uint64_t{Data.lastPos} + r.Offset + 4;
    if (!ReportAudio(TFileType::AIFF, start, r.Size, r.BitsPerSample / 4 + r.Channels + 1, Data, FileType, Status,
                     Offset))
      return GiveUp(r);
    return true;
  }
  return false;
}

// ---- AVI ----

bool TAVIParser::Parse(uint8_t, TIOMode Mode, TRecordModel*, TParseData& Data, TFileType& FileType,
                       TFilterStatus& Status, uint32_t& Offset) {
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  if (RIFF == 0) {
    if (hi == kRIFF) {
      // A new file starts from a cleared state.
      const uint32_t size = WindowLE32(Data);
      *this = TAVIParser{};
      FileSize = size;
      if (FileSize < 0x80000000u) RIFF = Data.lastPos;
    }
    return false;
  }
  // Bytes since the previous call in the movie list (Pos held the list-relative position).
  const uint32_t d = Data.lastPos - LIST - Pos;
  Pos = Data.lastPos - RIFF;
  if (Pos > FileSize || (Pos == 4 && lo != kAVI)) return GiveUp();
  if (Pos <= 4) return false;
  switch (State) {
    case ReadID:
      return ReadChunkHeader(Data);
    case LIST_FourCC: {
      const uint32_t q = Data.lastPos - LIST;
      if (q > 4) return GiveUp();  // the type passed unseen inside another block
      if (q < 4) return false;
      lFourCC = lo;
      if (lo == kHdrl) {
        State = ReadHdrL;
      } else if (lo == kStrl) {
        State = ReadID;
        Index = 0;
      } else if (lo == kMovi) {
        if (strIndex == 0) return GiveUp();
        State = ReadMovi;
        Index = 0;
        Length = 0;
      } else {
        Length -= 4;
        State = SKIP;
      }
      return false;
    }
    case ReadHdrL: {
      const uint32_t p = Data.lastPos - LIST - 4;
      if (p == 8) {
        if (hi != kAvih || lo != kSize56) return GiveUp();
      } else if (p == 36) {
        nStreams = WindowLE32(Data);
        if (nStreams < 1 || nStreams > kMaxStreams) return GiveUp();
      } else if (p == 64) {
        State = ReadID;
        Index = 0;
      } else if (p > 64) {
        return GiveUp();
      }
      return false;
    }
    case ReadStrH:
      // A second header list could announce streams again: never more than the arrays hold.
      if (nStreams == 0 || strIndex >= kMaxStreams) return GiveUp();
      Length -= 1;
      if (Length == 48 && hi == kAuds) {  // type "auds", then the handler
        Format[strIndex] = WindowLE32(Data);
        IsAudio[strIndex] = Format[strIndex] < 2;
      }
      if (Length == 0) {
        strIndex += 1;
        nStreams -= 1;
        State = ReadID;
        Index = 0;
      }
      return false;
    case ReadStrF: {
      if (strIndex == 0) return GiveUp();
      const uint32_t s = strIndex - 1;
      if (IsAudio[s]) {
        Index += 1;
        if (Index == 4) {
          Channels[s] = static_cast<uint16_t>(WindowByte(Data, 1));
          if ((Channels[s] != 1 && Channels[s] != 2) || !PcmTagAndChannels(lo)) IsAudio[s] = false;
        } else if (Index == 16) {
          BitsPerSample[s] = static_cast<uint16_t>(WindowByte(Data, 1));
          if ((BitsPerSample[s] != 8 && BitsPerSample[s] != 16) || !PlainBits(lo)) IsAudio[s] = false;
        }
      }
      if (--Length == 0) {
        State = ReadID;
        Index = 0;
      }
      return false;
    }
    case SKIP:
      if (--Length == 0) {
        State = ReadID;
        Index = 0;
      }
      return false;
    case ReadMovi:
      return ReadMovie(d, Mode, Data, FileType, Status, Offset);
  }
  return GiveUp();
}

bool TAVIParser::ReadChunkHeader(TParseData& Data) {
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  Index += 1;
  if (Index < 8) return false;
  const uint32_t size = WindowLE32(Data);
  if (hi == kLIST) {
    LIST = Data.lastPos;
    lSize = size;
    if (lSize < 8) return GiveUp();
    State = LIST_FourCC;
  } else if (hi == kStrh && lo == kSize56 && lFourCC == kStrl) {
    State = ReadStrH;
    lFourCC = kStrh;
  } else if (hi == kStrf && lFourCC == kStrh) {
    State = ReadStrF;
    Index = 0;
  } else {
    State = SKIP;
  }
  Length = EvenSize(size);
  // An empty chunk (or one whose padded size wraps to 0) is passed over at once: counting
  // its length down from 0 would wrap and hold the parser to the end of the file.
  if (Length == 0 && (State == SKIP || State == ReadStrF)) {
    State = ReadID;
    Index = 0;
  }
  return false;
}

bool TAVIParser::ReadMovie(uint32_t d, TIOMode Mode, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                           uint32_t& Offset) {
  const uint32_t lo = WindowLo(Data), hi = WindowHi(Data);
  const uint32_t p = Data.lastPos - LIST;
  Pos = p;
  if (p > lSize) return GiveUp();  // the end of the movie list
  // Bytes a block of another parser covered inside a chunk count at once.
  Index += (d > 1 && Length > 1) ? d : 1;
  if (Index == Length + 4 && lo == kLIST) {
    Index -= 4;  // a list inside the movie: its size and type are read as a chunk header
    lREC = p + 8;
  }
  if (Index != Length + 8) return false;
  Index = 0;
  if (p == lREC) {
    lREC = 0;
    if (lo != kRec) return GiveUp();
    Length = 0;  // the chunks of the 'rec ' list follow
    return false;
  }
  Length = EvenSize(WindowLE32(Data));
  // "0?wb" with ? from "0" to "?": the stream number comes from the id only once it matched.
  if ((hi & 0xFFF0FFFF) != kWb) return false;
  const uint32_t s = std::min<uint32_t>(((hi >> 16) & 0xFF) - '0', kMaxStreams - 1);
  if (!IsAudio[s] || !PcmFormat(BitsPerSample[s], Channels[s])) return false;
  const uint32_t a = BitsPerSample[s] / 8 * Channels[s];
  if (Length < a) return false;  // shorter than one frame: no block, the chunk is passed over
  const uint64_t start = uint64_t{Data.lastPos} + a;
  if (!ReportAudio(TFileType::AVI, start, uint64_t{Length} - a + 1, BitsPerSample[s] / 4 + Channels[s] - 3, Data,
                   FileType, Status, Offset))
    return false;
  // The last byte of the block is handed over once more when decompressing.
  Length = Mode == mdOutput ? 1 : 0;
  return true;
}

}  // namespace tavo
