// SPDX-License-Identifier: MIT
// The TIFF parser: header search, the agenda of what begins where, the readers of an IFD's
// entries and out-of-line values, and the decision, once an IFD is complete, whether and
// how its image becomes a block (plain images, the makers' raw layouts, the raw-sample
// descriptor). Every offset, count and size comes from the file and is hostile: positions
// are 64-bit, storage grows only with bytes actually read, and the agenda and the IFD list
// are bounded.
#include "filter/TIFFParser.h"

#include <algorithm>
#include <cctype>

#include "core/RawDescriptor.h"
#include "filter/ParserWindow.h"
#include "modelling/Numeric.h"

namespace tavo {

namespace {

using FId = TTiffFieldId;

constexpr uint32_t kMaxSide = 65535;
constexpr uint64_t kMaxPosition = 0xFFFFFFFFu;
constexpr uint32_t kMaxFirstIFD = 0x2000000;
// A detection command runs when the stream is this close to its block.
constexpr uint64_t kDetectDistance = 64;

constexpr uint32_t Swap16(uint32_t v) { return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }
constexpr uint32_t Order16(uint32_t v, bool BigEndian) { return BigEndian ? (v & 0xFFFF) : Swap16(v); }
constexpr uint32_t Order32(uint32_t v, bool BigEndian) { return BigEndian ? v : ByteSwap32(v); }
constexpr bool Side(uint64_t v) { return v >= 1 && v <= kMaxSide; }

std::string FieldText(const TTiffField& F) {
  std::string s;
  s.reserve(F.Index);
  for (size_t i = 0; i < F.Index; ++i) s.push_back(static_cast<char>(F[i] & 0xFF));
  return s;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && static_cast<uint8_t>(s.back()) <= ' ') s.pop_back();
  return s;
}

bool Contains(const std::string& Text, const std::string& Part) {
  const auto it = std::search(Text.begin(), Text.end(), Part.begin(), Part.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != Text.end() || Part.empty();
}

bool OneOf(const std::string& s, std::initializer_list<const char*> Names) {
  for (const char* n : Names)
    if (s == n) return true;
  return false;
}

// Predefined 6x6 colour filter tables of the raw image model, by camera model.
int FujiTable(const std::string& Model) {
  if (OneOf(Model, {"X-Pro1", "X-E1", "X-M1"})) return 0;
  if (OneOf(Model, {"X-T20", "X-T2", "X-T10", "X-T1", "X-E2S", "X-E2", "X100F", "X100S", "X100T", "X-Pro2", "X70"}))
    return 1;
  if (OneOf(Model, {"X20", "X30", "XQ1", "XQ2"})) return 2;
  return -1;
}

}  // namespace

void TTIFFParser::Reset() {
  IFDs.clear();
  Commands.clear();
  fStored = 0;
}

bool TTIFFParser::StoreValue(TTiffField& F, uint32_t v) {
  if (fStored >= kMaxStoredValues) return false;
  ++fStored;
  F.Append(v);
  return true;
}

bool TTIFFParser::Parse(uint8_t B, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                        uint32_t& Offset) {
  fLast = Data.lastPos;
  if (Header == 0) return SearchHeader(Data);
  if (State == TIFF_Process) {
    if (AgendaStep(Data, FileType, Status, Offset)) return true;
    if (Header == 0) return false;
  }
  switch (State) {
    case TIFF_ReadNumberEntries:
      ReadNumberEntries(Data);
      break;
    case TIFF_ReadTags:
      ReadTags(Data);
      break;
    case TIFF_ReadNextIFD:
      ReadNextIFD(Data);
      break;
    case TIFF_ReadField:
      ReadField(B, Data);
      break;
    default:
      break;
  }
  return false;
}

bool TTIFFParser::SearchHeader(TParseData& Data) {
  const uint32_t hi = WindowHi(Data), lo = WindowLo(Data);
  const bool olympusLE = (hi == 0x4949524F || hi == 0x49495253) && lo == 0x08000000;  // "IIRO", "IIRS"
  const bool olympusBE = hi == 0x4D4D4F52 && lo == 0x00000008;                        // "MMOR"
  if (hi != 0x49492A00 && hi != 0x4D4D002A && hi != 0x49495500 && !olympusLE && !olympusBE) return false;
  const bool be = (hi >> 16) == 0x4D4D;
  const uint32_t f = Order32(lo, be);
  if (f < 8 || f > kMaxFirstIFD) return false;
  BigEndian = be;
  Panasonic = hi == 0x49495500;
  const uint32_t low = hi & 0xFF;
  Olympus = low == 'O' || low == 'R' || low == 'S';
  Pentax = Hasselblad = FujiFilm = SonySR2 = false;
  CoolPixOffset = RealBPS = 0;
  Header = Data.lastPos;
  Address = P(f);
  Reset();
  IFDs.push_back(std::make_unique<TTiffIFD>());
  IFDs.back()->BigEndian = BigEndian;
  TTiffCommand c;
  c.Offset = Address;
  c.State = TIFF_ReadNumberEntries;
  AddCommand(c);
  State = TIFF_Process;
  return false;
}

bool TTIFFParser::AgendaStep(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  const uint64_t last = Data.lastPos;
  auto head = Commands.begin();
  while (head != Commands.end() && head->Offset < last) ++head;
  Commands.erase(Commands.begin(), head);
  if (Commands.empty()) {
    // The file is finished; searching resumes at the next byte.
    Header = 0;
    Reset();
    return false;
  }
  if (Commands.front().State == TIFF_Detection && Commands.front().Offset - last <= kDetectDistance) {
    const TTiffCommand c = Commands.front();
    Commands.erase(Commands.begin());
    // Whatever else begins at this byte is passed over, reported or not.
    return Detect(c, Data, FileType, Status, Offset);
  }
  while (!Commands.empty() && Commands.front().Offset == last) {
    const TTiffCommand c = Commands.front();
    Commands.erase(Commands.begin());
    // A detection command reached here shares its position with a processing command
    // sorted before it: its block would start at the byte being parsed, which no block
    // may, so it is dropped rather than left waiting for a state that has no handler.
    if (c.State == TIFF_Detection) continue;
    fCurrent = c.ID;
    if (c.State != TIFF_Process) {
      State = c.State;
      Address = c.Offset;
      fCommand = c;
      fRead = 0;
      break;
    }
    ProcessIFD(c.ID, Data);
  }
  return false;
}

void TTIFFParser::ReadNumberEntries(const TParseData& Data) {
  const int64_t k = int64_t{Data.lastPos} + 1 - static_cast<int64_t>(Address);
  if (k < 2) return;
  State = TIFF_Process;
  if (k > 2) return;
  TTiffIFD& ifd = *IFDs[fCurrent];
  ifd.Count = static_cast<uint16_t>(Order16(WindowLo(Data), ifd.BigEndian));
  Address = uint64_t{Data.lastPos} + 1;
  MaxOffset = 0;
  if (ifd.Count >= 1 && ifd.Count <= 256) State = TIFF_ReadTags;
}

void TTIFFParser::ReadTags(TParseData& Data) {
  const int64_t k = int64_t{Data.lastPos} + 1 - static_cast<int64_t>(Address);
  TTiffIFD& ifd = *IFDs[fCurrent];
  if (k == 8) {
    const uint32_t hi = WindowHi(Data);
    Entry.Tag = static_cast<uint16_t>(Order16(hi >> 16, ifd.BigEndian));
    Entry.Type = static_cast<uint16_t>(Order16(hi, ifd.BigEndian));
    Entry.Count = Order32(WindowLo(Data), ifd.BigEndian);
  } else if (k == 12) {
    Entry.Offset = Order32(WindowLo(Data), ifd.BigEndian);
    TagAction(Data);
    Address = uint64_t{Data.lastPos} + 1;
    ifd.Count = static_cast<uint16_t>(ifd.Count - 1);
    if (ifd.Count == 0) {
      // Complete: processed once its last out-of-line value has gone by.
      if (Data.lastPos < MaxOffset) {
        TTiffCommand c;
        c.Offset = MaxOffset;
        c.State = TIFF_Process;
        c.ID = fCurrent;
        AddCommand(c);
      } else {
        ProcessIFD(fCurrent, Data);
      }
      State = TIFF_ReadNextIFD;
    }
  } else if (k > 12) {
    State = TIFF_Process;
  }
}

void TTIFFParser::TagAction(TParseData& Data) {
  TTiffIFD& ifd = *IFDs[fCurrent];
  const uint32_t v = Entry.Offset;
  const uint32_t v16 = ifd.BigEndian && Entry.Type == 3 ? v >> 16 : v;
  const uint32_t type = Entry.Type, count = Entry.Count;
  const bool one = count == 1;
  bool ok = true;
  switch (Entry.Tag) {
    case 2:
    case 3:
      if (!Panasonic) break;
      (Entry.Tag == 2 ? ifd.ImageWidth : ifd.ImageLength) = v;
      ok = type == 3 && one;
      break;
    case 254:
      ifd.NewSubfileType = v;
      ok = type == 4 && one;
      break;
    case 256:
    case 0xF001:
      ifd.ImageWidth = v16;
      ok = one;
      if (one) FujiFilm = Entry.Tag == 0xF001;
      break;
    case 257:
    case 0xF002:
      ifd.ImageLength = v16;
      ok = one;
      break;
    case 258:
    case 0xF003:
      ok = type == (FujiFilm ? 4u : 3u);
      if (ok) ReadEntryValue(FId::BitsPerSample);
      break;
    case 259:
      ifd.Compression = static_cast<uint16_t>(v16);
      ok = (type == 3 || type == 4) && one;
      break;
    case 262:
      ifd.PhotometricInterpretation = static_cast<uint16_t>(v16);
      ok = type == 3 && one;
      break;
    case 266:
      ifd.FillOrder = static_cast<uint16_t>(v16);
      ok = type == 3 && one;
      break;
    case 271:
      ReadEntryValue(FId::Make);
      break;
    case 272:
      ReadEntryValue(FId::Model);
      break;
    case 273:
    case 0xF007:
      ok = type == 4 || (Panasonic && type == 3);
      if (ok) ReadEntryValue(FId::StripOffsets);
      break;
    case 277:
      ifd.SamplesPerPixel = static_cast<uint16_t>(v16);
      ok = type == 3 && one;
      break;
    case 278:
      ifd.RowsPerStrip = v16;
      ok = one;
      break;
    case 279:
    case 0xF008:
      ok = type == 4;
      if (ok) ReadEntryValue(FId::StripByteCounts);
      break;
    case 280:
      if (!Panasonic) break;
      ifd.PanasonicStripOffset = v;
      ok = type == 4 && one;
      break;
    case 284:
      ifd.PlanarConfiguration = static_cast<uint16_t>(v16);
      ok = type == 3 && one;
      break;
    case 320:
      ifd.ColorMap = 1;
      ok = type == 3;
      break;
    case 322:
      ifd.TileWidth = v16;
      ok = one;
      break;
    case 323:
      ifd.TileLength = v16;
      ok = one;
      break;
    case 324:
      ok = type == 4;
      if (ok) ReadEntryValue(FId::TileOffsets);
      break;
    case 325:
      ok = type == 4;
      if (ok) ReadEntryValue(FId::TileByteCounts);
      break;
    case 330:
      ok = type == 4 || type == 13;
      if (ok && one) AddIFD(P(v));
      if (ok && !one) ReadEntryValue(FId::ChildIFDs);
      break;
    case 338:
      ifd.ExtraSamples = static_cast<uint16_t>(v16);
      ok = type == 3 && one;
      break;
    case 0x828D:
      ok = type == 3;
      if (ok) ReadEntryValue(FId::CFARepeatPatternDim);
      break;
    case 0x828E:
    case 0xFD09:
      ok = type == 1;
      if (ok) ReadEntryValue(FId::CFAPattern);
      break;
    case 0x8290:
    case 0x8769:
    case 0xFE00:
      ok = type == 4 && one;
      if (ok) AddIFD(P(v));
      break;
    case 0x8606:
      if (ifd.F(FId::CFAPattern).Empty() && ifd.F(FId::CFARepeatPatternDim).Empty()) {
        ifd.F(FId::CFARepeatPatternDim).Assign({2, 2});
        ifd.F(FId::CFAPattern).Assign({2, 1, 1, 0});
      }
      break;
    case 0xA302: {
      // Two SHORT repeat dimensions, then one byte per cell. An entry of 4 bytes or fewer
      // has no cells: only the dimensions are read, so no command waits for values that
      // a negative count could never deliver.
      TTiffCommand c;
      c.Offset = P(v);
      c.State = TIFF_ReadField;
      c.ID = fCurrent;
      c.Type = 3;
      c.Count = 2;
      c.Field = FId::CFARepeatPatternDim;
      if (AddCommand(c)) MaxOffset = std::max(MaxOffset, c.Offset + 4);
      if (count > 4) {
        c.Offset = P(uint64_t{v} + 4);
        c.Type = 1;
        c.Count = std::min(count - 4, kMaxFieldValues);
        c.Field = FId::CFAPattern;
        if (AddCommand(c)) MaxOffset = std::max(MaxOffset, c.Offset + c.Count);
      }
      break;
    }
    case 0xC612:
      if (type == 1 && count == 4) DNG = (WindowLo(Data) >> 24) == 1;  // the first of the four bytes
      break;
    case 0xF000:
      ok = type == 13 && one;
      if (ok) AddIFD(P(v));
      break;
    case 0xFA13:
    case 0xFD00:
      ok = (type == 3 || type == 4) && one;
      if (ok) ReadEntryValue(FId::KodakWidth);
      break;
    case 0xFA14:
    case 0xFD01:
      ok = (type == 3 || type == 4) && one;
      if (ok) ReadEntryValue(FId::KodakHeight);
      break;
    case 0xFD04:
      ok = type == 4 && count >= 13;
      break;
    case 0xFD13:
      ok = type == 9 && count == 2;
      if (ok) ifd.KodakOffset = v;
      break;
    case 0xFD15:
      ok = type == 9 && one;
      if (ok) ifd.KodakOffset += v;
      break;
    default:
      break;
  }
  if (!ok) State = TIFF_Process;  // the IFD is abandoned
}

void TTIFFParser::ReadEntryValue(TTiffFieldId Id) {
  TTiffIFD& ifd = *IFDs[fCurrent];
  TTiffField& F = ifd.F(Id);
  const uint32_t type = Entry.Type, v = Entry.Offset;
  const uint64_t size = (type == 2 || type == 3) ? type - 1 : type;
  if (uint64_t{Entry.Count} * size <= 4) {
    // Inline: at most four values, as many as the entry counts.
    uint32_t n = 0;
    if (type == 1 || type == 2) {
      const uint32_t w = type == 1 ? v : ByteSwap32(v);
      for (int i = 0; i < 4 && n < Entry.Count; ++i, ++n) StoreValue(F, (w >> (24 - 8 * i)) & 0xFF);
    } else if (type == 3) {
      const uint32_t first = ifd.BigEndian ? v >> 16 : v & 0xFFFF;
      const uint32_t second = ifd.BigEndian ? v & 0xFFFF : v >> 16;
      if (n++ < Entry.Count) StoreValue(F, first);
      if (n++ < Entry.Count) StoreValue(F, second);
    } else {
      F.Set(0, v);
      F.Index = 1;
    }
    return;
  }
  TTiffCommand c;
  c.Offset = P(v);
  c.State = TIFF_ReadField;
  c.ID = fCurrent;
  c.Type = static_cast<uint16_t>(type);
  c.Count = std::min(Entry.Count, kMaxFieldValues);
  c.Field = Id;
  // A value that can no longer be read (behind, or beyond any stream) is not waited for.
  if (AddCommand(c)) MaxOffset = std::max(MaxOffset, c.Offset + uint64_t{c.Count} * size);
}

void TTIFFParser::ReadNextIFD(const TParseData& Data) {
  const int64_t k = int64_t{Data.lastPos} + 1 - static_cast<int64_t>(Address);
  if (k < 4) return;
  State = TIFF_Process;
  if (k > 4) return;  // passed inside a block: the offset was never seen whole
  Address = P(Order32(WindowLo(Data), IFDs[fCurrent]->BigEndian));
  if (Address > Data.lastPos) AddIFD(Address);
}

void TTIFFParser::ReadField(uint8_t B, const TParseData& Data) {
  const int64_t k = int64_t{Data.lastPos} + 1 - static_cast<int64_t>(Address);
  const TTiffCommand& c = fCommand;
  TTiffIFD& ifd = *IFDs[c.ID];
  bool stored = false, ok = true;
  if ((c.Type == 1 || c.Type == 2) && k == 1) {
    ok = StoreValue(ifd.F(c.Field), B);
    stored = true;
  } else if (c.Type == 3 && k == 2) {
    ok = StoreValue(ifd.F(c.Field), Order16(WindowLo(Data), ifd.BigEndian));
    stored = true;
  } else if (c.Type == 4 && k == 4) {
    ok = StoreValue(ifd.F(c.Field), Order32(WindowLo(Data), ifd.BigEndian));
    stored = true;
  } else if (k >= 5) {
    State = TIFF_Process;  // a type this parser does not read, or passed inside a block
    return;
  }
  if (!stored) return;
  Address = uint64_t{Data.lastPos} + 1;
  // Counted per command: a field that already held values (a repeated tag) must not
  // keep this command reading far past its own values.
  ++fRead;
  if (!ok || fRead >= c.Count) State = TIFF_Process;
}

void TTIFFParser::AddIFD(uint64_t p) {
  if (IFDs.size() >= kMaxIFDs) return;
  IFDs.push_back(std::make_unique<TTiffIFD>());
  IFDs.back()->BigEndian = BigEndian;
  TTiffCommand c;
  c.Offset = p;
  c.State = TIFF_ReadNumberEntries;
  c.ID = static_cast<uint8_t>(IFDs.size() - 1);
  AddCommand(c);
}

bool TTIFFParser::AddCommand(const TTiffCommand& c) {
  // Sorted by the whole position (a stream never reaches one beyond 32 bits, so such a
  // command is dropped): an order by the low 32 bits could put a command that never comes
  // in front of all the others. One behind the parsed byte would only be dropped later.
  if (Commands.size() >= kMaxCommands || c.Offset > kMaxPosition || c.Offset < fLast) return false;
  const auto at =
      std::upper_bound(Commands.begin(), Commands.end(), c, [](const TTiffCommand& a, const TTiffCommand& b) {
        return a.Offset != b.Offset ? a.Offset < b.Offset : a.State < b.State;
      });
  Commands.insert(at, c);
  return true;
}

void TTIFFParser::AddDetection(uint8_t ID, uint64_t At, uint64_t Size, uint32_t Descriptor) {
  if (Size > kMaxPosition) return;
  TTiffCommand c;
  c.Offset = At;
  c.State = TIFF_Detection;
  c.ID = ID;
  c.Size = static_cast<uint32_t>(Size);
  c.Data = Descriptor;
  AddCommand(c);
}

void TTIFFParser::ProcessIFD(uint8_t ID, TParseData& Data) {
  TTiffIFD& d = *IFDs[ID];
  TTiffField& so = d.F(FId::StripOffsets);
  TTiffField& sbc = d.F(FId::StripByteCounts);
  TTiffField& bps = d.F(FId::BitsPerSample);
  TTiffField& dims = d.F(FId::CFARepeatPatternDim);
  TTiffField& pattern = d.F(FId::CFAPattern);
  const uint32_t le = d.BigEndian ? 0 : raw::kLittleEndian;

  // 1. Sub-IFDs, the last first.
  TTiffField& children = d.F(FId::ChildIFDs);
  for (size_t i = children.Index; i-- > 0;) AddIFD(P(children[i]));
  children.Clear();
  // 2.-3. Maker and model.
  if (!d.F(FId::Make).Empty()) {
    Make = Trimmed(FieldText(d.F(FId::Make)));
    Pentax = Pentax || Contains(Make, "PENTAX");
    Hasselblad = Hasselblad || Contains(Make, "Hasselblad");
  }
  if (!SonySR2 && !d.F(FId::Model).Empty()) {
    Model = Trimmed(FieldText(d.F(FId::Model)));
    SonySR2 = Contains(Model, "DSC-R1") && Contains(Make, "Sony");
    if (Contains(Model, "COOLPIX P6000"))
      CoolPixOffset = 2544;
    else if (Contains(Model, "COOLPIX P7000"))
      CoolPixOffset = 3248;
    else if (Contains(Model, "COOLPIX P7100"))
      CoolPixOffset = 448;
  }
  // Products of the dimensions are taken in 64 bits: a product that wrapped could match a
  // byte count by accident and give a block of the wrong layout.
  uint64_t W = d.ImageWidth, H = d.ImageLength;

  // 4. Panasonic layout.
  if (Panasonic || (d.Compression == 32769 && Contains(Make, "EPSON"))) {
    if (Side(W) && Side(H) && so.Index == 1 && sbc.Index == 1 && d.RowsPerStrip == H) {
      const uint64_t n = sbc[0];
      if (d.PanasonicStripOffset == 0 && !(n == 2 * W * H && so[0] > 1536)) {
        if (n == 2 * W * H)
          AddDetection(ID, P(so[0]), n, 0x0594C0FB + le);
        else if (n == 16 * W * H / 10)
          AddDetection(ID, P(so[0]), n, 0x0594C1BB + le);
      } else {
        Data.RW2 = TRW2Image{};
        Data.RW2.Offset = P(d.PanasonicStripOffset != 0 ? d.PanasonicStripOffset : so[0]);
        Data.RW2.Width = static_cast<uint32_t>(W);
        Data.RW2.Height = static_cast<uint32_t>(H);
        Data.RW2.CFAPattern = 0x02010100;
        Data.RW2.Flags = d.PanasonicStripOffset != 0 ? 0x2008 : 0;
      }
    }
    return;
  }
  // 5. Sony: compressed data goes to the ARW record (when it has a place and a size the
  // ARW model can work with), packed 12-bit data goes on as uncompressed.
  if (d.Compression == 32767 && d.PhotometricInterpretation == 32803 && dims.Index == 2 && dims[0] == 2 &&
      dims[1] == 2) {
    if (sbc[0] == W * H) {
      uint32_t cfa = 0;
      for (size_t i = 0; i < pattern.Index; ++i) {
        if (pattern[i] > 2) return;
        if (i < 4) cfa |= pattern[i] << (24 - 8 * i);
      }
      if (pattern.Empty()) cfa = 0x02010100;
      const uint64_t at = P(so[0]);
      if (Side(W) && Side(H) && !so.Empty() && at <= kMaxPosition) {
        Data.ARW.Offset = static_cast<uint32_t>(at);
        Data.ARW.Width = static_cast<uint32_t>(W);
        Data.ARW.Height = static_cast<uint32_t>(H);
        Data.ARW.CFAPattern = cfa;
      }
    } else if (2 * uint64_t{sbc[0]} == 3 * W * H) {
      d.Compression = 1;
    }
  }
  // 6. Kodak: the raw data sits at a fixed offset.
  TTiffField& kw = d.F(FId::KodakWidth);
  TTiffField& kh = d.F(FId::KodakHeight);
  if (d.KodakOffset != 0 && !kw.Empty() && !kh.Empty()) {
    const TTiffIFD& first = *IFDs[0];
    if (first.Compression != 7) return;
    if (Contains(FieldText(first.F(FId::Model)), "EasyShare"))
      d.KodakOffset = d.KodakOffset < 0x15000 ? 0x15000 : 0x17000;
    const TTiffIFD& L = *IFDs.back();
    if (&L == &d || L.F(FId::KodakWidth).Empty()) {
      W = uint64_t{kw[0]} + 80;
      H = uint64_t{kh[0]} + 70;
    } else {
      W = L.F(FId::KodakWidth)[0];
      H = (uint64_t{L.F(FId::KodakHeight)[0]} + 1) & ~uint64_t{1};
    }
    // The same limits as every other image: the additions must not reach a zero or an
    // oversized side.
    if (!Side(W) || !Side(H)) return;
    d.ImageWidth = static_cast<uint32_t>(W);
    d.ImageLength = static_cast<uint32_t>(H);
    AddDetection(ID, P(d.KodakOffset), W * H * 12 / 8, 0x0594C0BB);
    return;
  }
  // 7. Samsung.
  if (d.Compression == 32769 || d.Compression == 32770) {
    d.BigEndian = false;
    if (d.Compression == 32770)
      d.BigEndian = bps[0] == 12 && !OneOf(Model, {"NX1000", "NX1100", "NX20", "NX200", "NX210"});
    d.Compression = 1;
    d.SamplesPerPixel = 1;
  }
  // 8. Missing compression.
  if (d.Compression == 0 && !so.Empty() && !sbc.Empty() && !bps.Empty() && W * H * bps[0] / 8 == sbc[0]) {
    d.Compression = 1;
    if (d.SamplesPerPixel == 0 && !FujiFilm) d.SamplesPerPixel = bps.Index;
  }
  // 9. Acceptance.
  const uint32_t spp = d.SamplesPerPixel;
  const bool compression = d.Compression == 1 || (Pentax && d.Compression == 32773) || (FujiFilm && d.Compression == 0);
  const bool samples = spp == 3 || spp == 4 || (FujiFilm ? spp == 0 : spp == 1);
  if (!compression || !Side(W) || !Side(H) || !samples || d.ExtraSamples > 2 || d.FillOrder > 1 ||
      d.PlanarConfiguration > 2 || bps.Empty())
    return;
  const size_t n = so.Index;
  // 10. Olympus: strips scanned in stored order.
  if (Olympus && n >= 1 && sbc.Index == n && d.PlanarConfiguration <= 1 && ID == 0) {
    uint64_t total = sbc[0], partial = sbc[0];
    size_t start = 1;
    for (size_t i = 1; i < n; ++i) {
      if (so[i] < so[i - 1] || uint64_t{so[i - 1]} + sbc[i - 1] != so[i]) {
        start = i;
        partial = total;
      }
      total += sbc[i];
    }
    if (total == 2 * W * H) {
      AddDetection(ID, P(so[0]), total, 0x0500C4FB + le);
    } else if (n == 1 && sbc[0] == 16 * W * H / 10) {
      AddDetection(ID, P(so[0]), sbc[0], 0x0500C1BB + le);
    } else if (total == 3 * W * H / 2) {
      AddDetection(ID, P(so[0]), partial, 0x0500C0BB);
      AddDetection(ID, P(so[start]), total - partial, 0x0500C0BB);
    }
    return;
  }
  // 11. Pentax.
  if (Pentax && bps[0] == 12 && so.Index == 1 && sbc.Index == 1 && (sbc[0] == 2 * W * H || sbc[0] == 3 * W * H / 2) &&
      d.PlanarConfiguration <= 1) {
    AddDetection(ID, P(so[0]), sbc[0], (sbc[0] == 2 * W * H ? 0x0594C0FF : 0x0594C0BB) + le);
    return;
  }
  // 12. Tiles: one tile of the whole image is a strip.
  TTiffField& to = d.F(FId::TileOffsets);
  TTiffField& tbc = d.F(FId::TileByteCounts);
  if (!to.Empty()) {
    if (d.TileWidth != W || d.TileLength != H || d.TileWidth == 0 || d.TileLength == 0 || to.Index != tbc.Index) return;
    so = to;
    sbc = tbc;
  }
  // 13.
  const size_t strips = so.Index;
  if (strips == 0 || sbc.Index != strips) return;
  // 14. Bits per sample: one value must be 1, 4 or 8-16; several must be equal and at
  // most 16, and not 0, 2 or 3 either (no model takes samples that narrow, and 0 would
  // wrap the descriptor).
  const uint32_t b0 = bps[0];
  if (bps.Index == 1 ? !(b0 == 1 || b0 == 4 || (b0 >= 8 && b0 <= 16)) : (b0 > 16 || b0 == 0 || b0 == 2 || b0 == 3))
    return;
  for (size_t i = 1; i < bps.Index; ++i)
    if (bps[i] != b0) return;
  // 15. Several strips: merged into one when they follow each other without a gap.
  uint32_t pad = 0;
  if (strips > 1) {
    std::vector<std::pair<uint32_t, uint32_t>> s(strips);
    for (size_t i = 0; i < strips; ++i) s[i] = {so[i], sbc[i]};
    std::stable_sort(s.begin(), s.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (d.RowsPerStrip == 1 && s[0].second == W && (W & 1) != 0 && uint64_t{s[1].first} - s[0].first == W + 1)
      pad = 1;  // one-byte rows padded to even length
    uint64_t merged = s[strips - 1].second;
    for (size_t i = 0; i + 1 < strips; ++i) {
      if (uint64_t{s[i].first} + s[i].second + pad != s[i + 1].first) return;
      merged += uint64_t{s[i].second} + pad;
    }
    if (merged > kMaxPosition) return;
    W += pad;
    d.ImageWidth = static_cast<uint32_t>(W);
    so.Clear();
    sbc.Clear();
    so.Append(s[0].first);
    sbc.Append(static_cast<uint32_t>(merged));
  }
  // 16. Size. After a merge of padded rows the last row's pad byte lies outside the last
  // strip: the test allows for it, and the block ends with the last strip, so that it
  // never takes in a byte that belongs to whatever follows.
  const uint64_t total = sbc[0];
  const uint64_t pixels = W * H * std::max<uint32_t>(spp, 1);
  const uint64_t q = pixels * b0;
  if (total + pad == q / 8 + CoolPixOffset) {
  } else if (FujiFilm && total + pad == q / 8 + 3248) {
  } else if (b0 >= 9 && total + pad == pixels * 2) {
    RealBPS = b0;
    bps.Set(0, 16);
  } else {
    return;
  }
  // 17.
  if (P(so[0]) <= Data.lastPos || pattern.Index > 4 || uint64_t{dims[0]} * dims[1] > 4 || dims[0] > 4 || dims[1] > 4)
    return;
  // 18. Default colour filter.
  if (FujiFilm || CoolPixOffset != 0 || (Hasselblad && dims.Empty() && bps[0] > 8)) {
    bps.Index = 3;
    dims.Set(0, 2);
    dims.Set(1, 2);
    pattern.Assign({0, 1, 1, 2});
  }
  // 19. The detection command.
  const uint32_t bits = bps[0];
  if (bits == 1 || bits == 4 || bits == 8) {
    AddDetection(ID, P(so[0]), 0, 0);
    return;
  }
  uint32_t pat = 0;
  for (uint32_t k = 0; k < pattern.Index; ++k) pat += std::min<uint32_t>(pattern[k], 3) << (2 * (3 - k));
  if (!Olympus && dims.Empty() && d.SamplesPerPixel != 0) {
    if (d.PlanarConfiguration == 2) d.SamplesPerPixel = 1;
    dims.Set(0, d.SamplesPerPixel);
    dims.Set(1, 1);
    if (pat == 0)
      for (uint32_t i = 0; i < d.SamplesPerPixel; ++i) pat += i << (2 * (3 - i));
  }
  const uint32_t cw = dims[0] == 0 ? 1 : dims[0], ch = dims[1] == 0 ? 1 : dims[1];
  const uint32_t c = d.SamplesPerPixel == bps.Index ? d.SamplesPerPixel : bps.Index;
  const uint32_t chn = std::min<uint32_t>(c - 1, 3);
  uint32_t leBit = d.BigEndian ? 0 : 1;
  if (SonySR2 || (DNG && bits != 8 && bits != 16)) leBit = 0;
  uint32_t desc = ((cw - 1) << raw::kCfaWidthShift) + ((ch - 1) << raw::kCfaHeightShift) + (pat << raw::kCfaShift) +
                  (chn << raw::kChannelsShift) + (leBit << 9) + (bits - 1) * 17;
  if (RealBPS != 0) desc = (desc & ~15u) | (RealBPS - 1);
  if (Contains(Make, "FUJIFILM")) {
    const int g = FujiTable(Model);
    if (g >= 0) desc = (desc & 0xF000FFFF) | raw::kPredefinedCfa | (static_cast<uint32_t>(g) << raw::kCfaShift);
  }
  AddDetection(ID, P(so[0]), total, desc);
}

bool TTIFFParser::Detect(const TTiffCommand& c, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                         uint32_t& Offset) {
  if (c.Offset <= Data.lastPos) return false;  // a block starts after the byte being parsed
  const TTiffIFD& d = *IFDs[c.ID];
  TBlockReport r{
      TFileType::TIFF, TFilterStatus::Parsing, static_cast<int64_t>(c.Offset), d.ImageWidth, d.ImageLength, 0, 0};
  TPixelFormat format = pfRGB;
  uint32_t chunk = 0;
  uint32_t desc = c.Data;
  if (desc == 0) {
    const uint32_t bits = d.F(FId::BitsPerSample)[0], spp = d.SamplesPerPixel;
    if ((bits == 4 || bits == 8) && spp == 1) {
      r.Status = bits == 8 ? TFilterStatus::Img8b : TFilterStatus::Img4b;
      if (d.ColorMap == 0) format = pfGrayScale;
      r.Info = bits == 8 ? r.Width : (r.Width + 1) / 2;
    } else if (bits == 8 && d.PlanarConfiguration == 2) {
      r.Status = TFilterStatus::Img8b;  // each plane an 8-bit image
      r.Info = r.Width;
    } else if (bits == 8 && spp == 3 && d.PlanarConfiguration <= 1) {
      r.Status = TFilterStatus::Img24b;
      r.Info = 3 * r.Width;
      chunk = 3;
    } else {
      return false;  // 1-bit images and other layouts
    }
    r.Size = d.F(FId::StripByteCounts)[0];
  } else {
    r.Status = TFilterStatus::ImgRAW;
    if (((desc >> raw::kCfaShift) & 0xFF) == 0 && Olympus) {
      const TTiffIFD* source = IFDs.back().get();
      for (const auto& ifd : IFDs)
        if (!ifd->F(FId::CFAPattern).Empty()) {
          source = ifd.get();
          break;
        }
      const TTiffField& p = source->F(FId::CFAPattern);
      if (p.Index == 4) {
        uint32_t cells = 0;
        for (size_t i = 0; i < 4; ++i) cells = cells * 4 + std::min<uint32_t>(p[i], 3);
        desc |= cells << raw::kCfaShift;
      } else {
        desc |= 0x16u << raw::kCfaShift;  // 0, 1, 1, 2
      }
    }
    r.Info = desc;
    r.Size = c.Size;
  }
  if (!ReportBlock(r, false, Data, FileType, Status, Offset)) return false;
  Data.PixelFormat = format;
  Data.ChunkSize = chunk;
  if (desc != 0) {
    Data.LittleEndian = (desc & raw::kLittleEndian) != 0;
    Data.Stride = c.Pitch;
  }
  return true;
}

}  // namespace tavo
