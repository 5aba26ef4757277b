// SPDX-License-Identifier: MIT
// Small synthetic audio files of the formats the filter detects (RIFF WAVE, SoundFont 2,
// AIFF, AVI with PCM audio, IT, S3M, MOD and XM modules), each built from a few fields and
// the sample bytes, so that parser tables, round trips, fuzz seeds and hostile variants
// (a field patched afterwards) share one source of well-formed files. The layouts are
// written field by field as the formats define them; offsets in the comments are file
// offsets.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/ImageFixtures.h"

namespace tavo::test {

// Sample bytes of a slow sine with a little noise: something the audio model can
// predict, but not for free.
inline TBytes WaveBytes(size_t n, uint32_t Seed = 1) {
  TBytes p(n);
  uint32_t x = Seed * 2654435761u + 7;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    p[i] = static_cast<uint8_t>(128 + 90 * std::sin(static_cast<double>(i) * 0.05) + ((x >> 28) & 7));
  }
  return p;
}

struct TChunk {
  std::string Id;  // four characters
  TBytes Payload;
  int64_t Size = -1;  // the size field, when it must lie
};

// A RIFF-style chunk: id, little-endian size, payload, a pad byte after an odd payload.
inline TBytes RiffChunk(const TChunk& c) {
  TBytes b;
  PutText(b, c.Id);
  PutLE32(b, c.Size >= 0 ? static_cast<uint32_t>(c.Size) : static_cast<uint32_t>(c.Payload.size()));
  PutBytes(b, c.Payload);
  if (c.Payload.size() % 2) b.push_back(0);
  return b;
}

// ---- WAV and SoundFont ----

struct TWav {
  uint32_t Channels = 2, Bits = 16, Frames = 100;
  uint32_t FmtSize = 16;
  std::vector<TChunk> Before = {}, After = {};  // chunks before the format chunk and between it and the data
  int64_t RiffSize = -1, DataSize = -1;         // the size fields, when they must lie
};

inline TBytes WavFile(const TWav& s) {
  const uint32_t frame = s.Bits / 8 * s.Channels;
  TBytes body;
  PutText(body, "WAVE");
  for (const TChunk& c : s.Before) PutBytes(body, RiffChunk(c));
  TBytes fmt;
  PutLE16(fmt, 1);
  PutLE16(fmt, s.Channels);
  PutLE32(fmt, 22050);
  PutLE32(fmt, 22050 * frame);
  PutLE16(fmt, frame);
  PutLE16(fmt, s.Bits);
  fmt.resize(s.FmtSize, 0);
  PutBytes(body, RiffChunk({"fmt ", fmt}));
  for (const TChunk& c : s.After) PutBytes(body, RiffChunk(c));
  PutBytes(body, RiffChunk({"data", WaveBytes(size_t{s.Frames} * frame), s.DataSize}));
  TBytes b;
  PutText(b, "RIFF");
  PutLE32(b, s.RiffSize >= 0 ? static_cast<uint32_t>(s.RiffSize) : static_cast<uint32_t>(body.size()));
  PutBytes(b, body);
  return b;
}

// A SoundFont 2 bank: LIST INFO (one ifil chunk) at 12, LIST sdta at 36 with its smpl chunk
// (size field at 52-55, samples from 56), then LIST pdta.
struct TSoundFont {
  uint32_t Samples = 200;  // 16-bit
  int64_t RiffSize = -1, SdtaSize = -1, SmplSize = -1;
};

inline TBytes SoundFontFile(const TSoundFont& s) {
  TBytes info;
  PutText(info, "INFO");
  PutBytes(info, RiffChunk({"ifil", {2, 0, 1, 0}}));
  TBytes sdta;
  PutText(sdta, "sdta");
  PutBytes(sdta, RiffChunk({"smpl", WaveBytes(size_t{s.Samples} * 2, 3), s.SmplSize}));
  TBytes pdta;
  PutText(pdta, "pdta");
  PutBytes(pdta, RiffChunk({"phdr", TBytes(38, 0)}));
  TBytes body;
  PutText(body, "sfbk");
  PutBytes(body, RiffChunk({"LIST", info}));
  PutBytes(body, RiffChunk({"LIST", sdta, s.SdtaSize}));
  PutBytes(body, RiffChunk({"LIST", pdta}));
  TBytes b;
  PutText(b, "RIFF");
  PutLE32(b, s.RiffSize >= 0 ? static_cast<uint32_t>(s.RiffSize) : static_cast<uint32_t>(body.size()));
  PutBytes(b, body);
  return b;
}

// ---- AIFF ----

// FORM, AIFF, COMM (18 bytes of data at 20-37), other chunks, then SSND: its header at
// 38 + skipped, offset and block-size fields, the offset's padding, the frames.
struct TAiff {
  uint32_t Channels = 1, Bits = 8, Frames = 300;
  uint32_t SsndOffset = 0;
  std::vector<TChunk> Between = {};  // chunks between COMM and SSND (big-endian sizes)
};

inline TBytes AiffChunk(const std::string& Id, const TBytes& Payload) {
  TBytes b;
  PutText(b, Id);
  PutBE32(b, static_cast<uint32_t>(Payload.size()));
  PutBytes(b, Payload);
  if (Payload.size() % 2) b.push_back(0);
  return b;
}

inline TBytes AiffFile(const TAiff& s) {
  TBytes comm;
  PutBE16(comm, s.Channels);
  PutBE32(comm, s.Frames);
  PutBE16(comm, s.Bits);
  const uint8_t rate[10] = {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};  // 44100 as an 80-bit float
  comm.insert(comm.end(), rate, rate + 10);
  TBytes ssnd;
  PutBE32(ssnd, s.SsndOffset);
  PutBE32(ssnd, 0);
  ssnd.resize(ssnd.size() + s.SsndOffset, 0);
  PutBytes(ssnd, WaveBytes(size_t{s.Frames} * s.Bits / 8 * s.Channels, 5));
  TBytes body;
  PutText(body, "AIFF");
  PutBytes(body, AiffChunk("COMM", comm));
  for (const TChunk& c : s.Between) PutBytes(body, AiffChunk(c.Id, c.Payload));
  PutBytes(body, AiffChunk("SSND", ssnd));
  TBytes b;
  PutText(b, "FORM");
  PutBE32(b, static_cast<uint32_t>(body.size()));
  PutBytes(b, body);
  return b;
}

// ---- AVI ----

struct TAviStream {
  bool Audio = true;
  uint32_t Handler = 0;  // the stream header's handler field (0 or 1 for PCM)
  uint32_t FormatTag = 1, Channels = 2, Bits = 16;
};

// RIFF AVI: LIST hdrl at 12 (avih 24-87), one LIST strl per stream (the first at 88: strh
// data 108-163, strf header 164-171, WAVEFORMAT 172-187 for audio), then LIST movi with
// the chunks as given (ids such as "00wb", or "LIST" with a payload starting "rec ").
struct TAvi {
  std::vector<TAviStream> Streams = {TAviStream{}};
  std::vector<TChunk> Movie = {};
  int64_t StreamCount = -1;  // the avih field, when it must lie
};

inline TBytes AviFile(const TAvi& s) {
  TBytes avih(56, 0);
  PatchLE32(avih, 24, s.StreamCount >= 0 ? static_cast<uint32_t>(s.StreamCount) : s.Streams.size());
  TBytes hdrl;
  PutText(hdrl, "hdrl");
  PutBytes(hdrl, RiffChunk({"avih", avih}));
  for (const TAviStream& st : s.Streams) {
    TBytes strh(56, 0);
    const char* type = st.Audio ? "auds" : "vids";
    for (int k = 0; k < 4; ++k) strh[k] = static_cast<uint8_t>(type[k]);
    PatchLE32(strh, 4, st.Handler);
    TBytes strf;
    if (st.Audio) {
      PutLE16(strf, st.FormatTag);
      PutLE16(strf, st.Channels);
      PutLE32(strf, 22050);
      PutLE32(strf, 22050 * st.Bits / 8 * st.Channels);
      PutLE16(strf, st.Bits / 8 * st.Channels);
      PutLE16(strf, st.Bits);
    } else {
      strf.resize(40, 0);
    }
    TBytes strl;
    PutText(strl, "strl");
    PutBytes(strl, RiffChunk({"strh", strh}));
    PutBytes(strl, RiffChunk({"strf", strf}));
    PutBytes(hdrl, RiffChunk({"LIST", strl}));
  }
  TBytes movi;
  PutText(movi, "movi");
  for (const TChunk& c : s.Movie) PutBytes(movi, RiffChunk(c));
  TBytes body;
  PutText(body, "AVI ");
  PutBytes(body, RiffChunk({"LIST", hdrl}));
  PutBytes(body, RiffChunk({"LIST", movi}));
  PutBytes(body, RiffChunk({"idx1", TBytes(16, 0)}));
  TBytes b;
  PutText(b, "RIFF");
  PutLE32(b, static_cast<uint32_t>(body.size()));
  PutBytes(b, body);
  return b;
}

// A 'rec ' list of chunks, as a movie chunk.
inline TChunk AviRecList(const std::vector<TChunk>& Chunks) {
  TBytes p;
  PutText(p, "rec ");
  for (const TChunk& c : Chunks) PutBytes(p, RiffChunk(c));
  return {"LIST", p};
}

// ---- Modules ----

struct TModSample {
  uint32_t Length = 0;  // IT, S3M: in samples; XM: bytes
  uint32_t Bits = 8;
  bool Stereo = false;  // IT flag 4, S3M flag 2
  uint8_t Flags = 0;    // IT: extra flag bits (8 = compressed); S3M: the flags byte if not 0
  uint8_t Convert = 1;  // IT conversion flags
  uint8_t Pack = 0;     // S3M
  uint8_t Type = 1;     // S3M instrument type
  uint32_t Bytes() const { return Length * (Bits / 8) * (Stereo ? 2 : 1); }
};

// IT: the 192-byte header, OrdNum orders, no instruments, the sample-header offsets at
// 192 + OrdNum, 80-byte sample headers, then the sample data in order.
struct TIt {
  uint32_t Orders = 2;
  std::vector<TModSample> Samples = {};
};

struct TModuleLayout {
  TBytes File;
  std::vector<uint32_t> DataAt;  // file offset of each sample's data
};

inline TModuleLayout ItFile(const TIt& s) {
  const uint32_t n = static_cast<uint32_t>(s.Samples.size());
  const uint32_t table = 192 + s.Orders, headers = table + 4 * n;
  uint32_t data = headers + 80 * n;
  TModuleLayout m;
  TBytes& b = m.File;
  PutText(b, "IMPM");
  PutText(b, "test song");
  b.resize(30, 0);  // the name ends in 0 at 29
  PutLE16(b, 0);
  PutLE16(b, s.Orders);
  PutLE16(b, 0);  // instruments
  PutLE16(b, n);
  PutLE16(b, 1);  // patterns
  b.resize(192, 0);
  for (uint32_t k = 0; k < s.Orders; ++k) b.push_back(k == 0 ? 0 : 255);
  for (uint32_t i = 0; i < n; ++i) PutLE32(b, headers + 80 * i);
  for (const TModSample& smp : s.Samples) {
    TBytes h(80, 0);
    h[0] = 'I', h[1] = 'M', h[2] = 'P', h[3] = 'S';
    h[18] = static_cast<uint8_t>(1 | (smp.Bits == 16 ? 2 : 0) | (smp.Stereo ? 4 : 0) | smp.Flags);
    h[46] = smp.Convert;
    PatchLE32(h, 48, smp.Length);
    PatchLE32(h, 72, data);
    m.DataAt.push_back(data);
    data += smp.Bytes();
    PutBytes(b, h);
  }
  uint32_t seed = 11;
  for (const TModSample& smp : s.Samples) PutBytes(b, WaveBytes(smp.Bytes(), seed++));
  return m;
}

// S3M: the 96-byte header, the orders, the instrument parapointers, instruments at the
// next 16-byte boundaries (80 bytes each), then each sample's data at a 16-byte boundary.
struct TS3m {
  uint32_t Orders = 2;
  std::vector<TModSample> Samples = {};
};

inline TModuleLayout S3mFile(const TS3m& s) {
  const uint32_t n = static_cast<uint32_t>(s.Samples.size());
  auto para = [](uint32_t x) { return (x + 15) / 16; };
  const uint32_t first = para(96 + s.Orders + 2 * n) * 16;
  uint32_t data = first + 80 * n;
  TModuleLayout m;
  TBytes& b = m.File;
  PutText(b, "test song");
  b.resize(28, 0);
  b.push_back(0x1A);
  b.push_back(16);
  PutLE16(b, 0);
  PutLE16(b, s.Orders);
  PutLE16(b, n);
  PutLE16(b, 1);  // patterns
  PutLE16(b, 0);  // flags
  PutLE16(b, 0x1320);
  PutLE16(b, 2);  // unsigned samples
  PutText(b, "SCRM");
  b.resize(96, 0);
  for (uint32_t k = 0; k < s.Orders; ++k) b.push_back(k == 0 ? 0 : 255);
  for (uint32_t i = 0; i < n; ++i) PutLE16(b, para(first + 80 * i));
  b.resize(first, 0);
  std::vector<uint32_t> at;
  for (const TModSample& smp : s.Samples) {
    data = para(data) * 16;
    at.push_back(data);
    data += smp.Bytes();
  }
  for (uint32_t i = 0; i < n; ++i) {
    const TModSample& smp = s.Samples[i];
    TBytes h(80, 0);
    h[0] = smp.Type;
    const uint32_t seg = at[i] / 16;
    h[13] = static_cast<uint8_t>(seg >> 16);
    h[14] = static_cast<uint8_t>(seg);
    h[15] = static_cast<uint8_t>(seg >> 8);
    PatchLE32(h, 16, smp.Length);
    h[28] = 64;
    h[30] = smp.Pack;
    h[31] = smp.Flags ? smp.Flags : static_cast<uint8_t>((smp.Stereo ? 2 : 0) | (smp.Bits == 16 ? 4 : 0));
    h[76] = 'S', h[77] = 'C', h[78] = 'R', h[79] = 'S';
    PutBytes(b, h);
  }
  m.DataAt = at;
  uint32_t seed = 21;
  for (uint32_t i = 0; i < n; ++i) {
    b.resize(at[i], 0);
    PutBytes(b, WaveBytes(s.Samples[i].Bytes(), seed++));
  }
  return m;
}

// MOD: title, 31 sample headers (lengths in words, big-endian), song length, orders,
// the signature at 1080-1083, the patterns (64 rows of 4 bytes per channel), the samples.
struct TMod {
  std::string Signature = "M.K.";
  uint32_t Channels = 4;  // for the size of the pattern data written
  std::vector<uint32_t> SampleWords = {100, 0, 50};
  uint32_t Patterns = 2;
  uint8_t SongLength = 2;
};

inline TBytes ModFile(const TMod& s) {
  TBytes b;
  PutText(b, "test song");
  b.resize(20, 0);
  for (uint32_t i = 0; i < 31; ++i) {
    TBytes h(30, 0);
    const uint32_t w = i < s.SampleWords.size() ? s.SampleWords[i] : 0;
    PatchBE16(h, 22, w);
    h[25] = w ? 64 : 0;
    PatchBE16(h, 28, 1);
    PutBytes(b, h);
  }
  b.push_back(s.SongLength);
  b.push_back(127);
  for (uint32_t k = 0; k < 128; ++k) b.push_back(static_cast<uint8_t>(k < s.Patterns ? k : 0));
  PutText(b, s.Signature);
  PutBytes(b, TBytes(size_t{s.Patterns} * s.Channels * 256, 0));
  uint32_t seed = 31;
  for (uint32_t w : s.SampleWords) PutBytes(b, WaveBytes(2 * size_t{w}, seed++));
  return b;
}

// XM: the 60-byte start and the 276-byte header (orders to 335), the patterns (9-byte
// headers, packed data), then per instrument its header (263 bytes with samples, 29
// without), its 40-byte sample headers and its sample data.
struct TXmInstrument {
  std::vector<TModSample> Samples = {};  // Length in bytes
};

struct TXm {
  uint32_t Channels = 4;
  std::vector<uint32_t> PatternBytes = {0, 20};  // packed data sizes
  std::vector<TXmInstrument> Instruments = {};
};

inline TModuleLayout XmFile(const TXm& s) {
  TModuleLayout m;
  TBytes& b = m.File;
  PutText(b, "Extended Module: test song");
  b.resize(37, ' ');
  b.push_back(0x1A);
  PutText(b, "tracker");
  b.resize(58, ' ');
  PutLE16(b, 0x0104);
  PutLE32(b, 276);
  PutLE16(b, 1);  // song length
  PutLE16(b, 0);
  PutLE16(b, s.Channels);
  PutLE16(b, static_cast<uint32_t>(s.PatternBytes.size()));
  PutLE16(b, static_cast<uint32_t>(s.Instruments.size()));
  b.resize(336, 0);
  for (uint32_t packed : s.PatternBytes) {
    PutLE32(b, 9);
    b.push_back(0);
    PutLE16(b, 64);
    PutLE16(b, packed);
    PutBytes(b, TBytes(packed, 0x80));
  }
  uint32_t seed = 41;
  for (const TXmInstrument& in : s.Instruments) {
    const uint32_t n = static_cast<uint32_t>(in.Samples.size());
    TBytes h;
    PutLE32(h, n ? 263 : 29);
    PutText(h, "instrument");
    h.resize(26, 0);
    h.push_back(0);
    PutLE16(h, n);
    if (n) {
      PutLE32(h, 40);
      h.resize(263, 0);
    }
    PutBytes(b, h);
    for (const TModSample& smp : in.Samples) {
      TBytes sh(40, 0);
      PatchLE32(sh, 0, smp.Length);
      sh[12] = 64;
      sh[14] = smp.Bits == 16 ? 0x10 : 0;
      PutBytes(b, sh);
    }
    for (const TModSample& smp : in.Samples) {
      m.DataAt.push_back(static_cast<uint32_t>(b.size()));
      PutBytes(b, WaveBytes(smp.Length, seed++));
    }
  }
  return m;
}

}  // namespace tavo::test
