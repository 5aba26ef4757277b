// SPDX-License-Identifier: MIT
// Small synthetic TIFF files (either byte order, one or several IFDs, strips written in
// any order, grey, RGB, palette and 16-bit images) and files of the camera raw layouts the
// parsers know (Sony- and Panasonic-like TIFFs, a Fujifilm RAF), so that the parser tables,
// the differential runs and the fuzz seeds share one source of well-formed files and can
// derive hostile variants by patching a field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filter/FilterParts.h"
#include "support/ImageFixtures.h"
#include "support/ParseTrace.h"

namespace tavo::test {

struct TTiffTag {
  uint16_t Tag = 0, Type = 0;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 9 SLONG, 13 IFD
  std::vector<uint32_t> Values;
};

// One image: its IFD and its pixel data.
struct TTiffPicture {
  uint32_t Width = 8, Height = 4;
  std::vector<uint32_t> Bps = {8};
  uint32_t Spp = 1;  // 0: no tag
  uint32_t Compression = 1;
  uint32_t Photometric = 1;
  uint32_t Planar = 0;  // 0: no tag
  bool Palette = false;
  uint32_t RowsPerStrip = 0;     // 0: one strip
  int StripOrder = 0;            // how the strips lie in the file: 0 in order, 1 reversed, 2 odd ones first
  uint32_t StripGap = 0;         // bytes between strips as they lie
  bool PanasonicOffset = false;  // tag 280 with the data's offset
  std::string Make, Model;
  std::vector<TTiffTag> Extra;
  size_t DataSize = 0;  // 0: the bits of Width x Height x samples
  uint32_t Seed = 1;

  size_t Bytes() const {
    if (DataSize != 0) return DataSize;
    return size_t{Width} * Height * std::max<uint32_t>(Spp, 1) * Bps.at(0) / 8;
  }
};

struct TTiffFile {
  bool BigEndian = false;
  uint32_t Magic = 0;  // the first four bytes when not 0 (e.g. 0x49495500 "IIU\0")
  std::vector<TTiffPicture> Images;
  uint32_t Gap = 16;       // bytes between the last IFD's values and the first image's data
  uint32_t DataGap = 0;    // bytes between the data of two images
  bool DataFirst = false;  // pixel data right after the header, IFDs behind it
};

namespace tiff_detail {

inline uint32_t TypeSize(uint32_t Type) {
  switch (Type) {
    case 1:
    case 2:
      return 1;
    case 3:
      return 2;
    default:
      return 4;
  }
}

struct TWriter {
  bool BigEndian = false;
  TBytes Out;
  void U16(uint32_t v) { BigEndian ? PutBE16(Out, v) : PutLE16(Out, v); }
  void U32(uint32_t v) { BigEndian ? PutBE32(Out, v) : PutLE32(Out, v); }
  void Value(uint32_t Type, uint32_t v) {
    if (TypeSize(Type) == 1)
      Out.push_back(static_cast<uint8_t>(v));
    else if (TypeSize(Type) == 2)
      U16(v);
    else
      U32(v);
  }
};

inline size_t ValueBytes(const TTiffTag& t) { return t.Values.size() * TypeSize(t.Type); }

inline TTiffTag Text(uint16_t Tag, const std::string& s) {
  TTiffTag t{Tag, 2, {}};
  for (char c : s) t.Values.push_back(static_cast<uint8_t>(c));
  t.Values.push_back(0);
  return t;
}

// The strips of an image: their sizes in data order and the order in which they lie.
struct TStrips {
  std::vector<size_t> Sizes;
  std::vector<size_t> Layout;  // strip indices as they lie in the file
};

inline TStrips Strips(const TTiffPicture& p) {
  TStrips s;
  const size_t total = p.Bytes();
  const uint32_t rows = p.RowsPerStrip == 0 ? p.Height : p.RowsPerStrip;
  const size_t per = p.Height == 0 ? total : total / p.Height * rows;
  for (size_t done = 0; done < total || s.Sizes.empty(); done += per) s.Sizes.push_back(std::min(per, total - done));
  const size_t n = s.Sizes.size();
  for (size_t i = 0; i < n; ++i) s.Layout.push_back(p.StripOrder == 1 ? n - 1 - i : i);
  if (p.StripOrder == 2) {
    s.Layout.clear();
    for (size_t i = 1; i < n; i += 2) s.Layout.push_back(i);
    for (size_t i = 0; i < n; i += 2) s.Layout.push_back(i);
  }
  return s;
}

inline std::vector<TTiffTag> Tags(const TTiffPicture& p, const std::vector<uint32_t>& Offsets,
                                  const std::vector<size_t>& Sizes) {
  std::vector<TTiffTag> t;
  t.push_back({256, 4, {p.Width}});
  t.push_back({257, 4, {p.Height}});
  t.push_back({258, 3, p.Bps});
  if (p.Compression != 0) t.push_back({259, 3, {p.Compression}});
  t.push_back({262, 3, {p.Photometric}});
  if (!p.Make.empty()) t.push_back(Text(271, p.Make));
  if (!p.Model.empty()) t.push_back(Text(272, p.Model));
  t.push_back({273, 4, Offsets});
  if (p.Spp != 0) t.push_back({277, 3, {p.Spp}});
  t.push_back({278, 4, {p.RowsPerStrip == 0 ? p.Height : p.RowsPerStrip}});
  TTiffTag counts{279, 4, {}};
  for (size_t s : Sizes) counts.Values.push_back(static_cast<uint32_t>(s));
  t.push_back(counts);
  if (p.PanasonicOffset) t.push_back({280, 4, {Offsets.at(0)}});
  if (p.Planar != 0) t.push_back({284, 3, {p.Planar}});
  if (p.Palette) t.push_back({320, 3, std::vector<uint32_t>(3u << p.Bps.at(0), 0x8000)});
  for (const TTiffTag& e : p.Extra) t.push_back(e);
  std::stable_sort(t.begin(), t.end(), [](const TTiffTag& a, const TTiffTag& b) { return a.Tag < b.Tag; });
  return t;
}

inline size_t IfdBytes(const std::vector<TTiffTag>& Tags) {
  size_t n = 2 + 12 * Tags.size() + 4;
  for (const TTiffTag& t : Tags)
    if (ValueBytes(t) > 4) n += ValueBytes(t);
  return n;
}

}  // namespace tiff_detail

// The file; the pixel data of image i are TestPixels(bytes, Seed).
inline TBytes TiffFile(const TTiffFile& f) {
  using namespace tiff_detail;
  const size_t count = f.Images.size();
  std::vector<TStrips> strips;
  for (const TTiffPicture& p : f.Images) strips.push_back(Strips(p));
  // Sizes first (offsets do not change the size of an IFD), then the places.
  std::vector<size_t> ifdSize(count), dataSize(count);
  for (size_t i = 0; i < count; ++i) {
    const std::vector<uint32_t> zero(strips[i].Sizes.size(), 0);
    ifdSize[i] = IfdBytes(Tags(f.Images[i], zero, strips[i].Sizes));
    dataSize[i] = f.Images[i].Bytes() + f.Images[i].StripGap * (strips[i].Sizes.size() - 1);
  }
  size_t ifdArea = 0, dataArea = 0;
  for (size_t i = 0; i < count; ++i) ifdArea += ifdSize[i];
  for (size_t i = 0; i < count; ++i) dataArea += dataSize[i] + (i > 0 ? f.DataGap : 0);
  const size_t ifdStart = f.DataFirst ? 8 + dataArea + f.Gap : 8;
  size_t dataAt = f.DataFirst ? 8 : 8 + ifdArea + f.Gap;
  std::vector<std::vector<uint32_t>> offsets(count);
  for (size_t i = 0; i < count; ++i) {
    offsets[i].resize(strips[i].Sizes.size());
    std::vector<size_t> start(strips[i].Sizes.size());
    size_t at = 0;
    for (size_t k = 0; k < strips[i].Sizes.size(); ++k) start[k] = at, at += strips[i].Sizes[k];
    size_t pos = dataAt;
    for (size_t k : strips[i].Layout) {
      offsets[i][k] = static_cast<uint32_t>(pos);
      pos += strips[i].Sizes[k] + f.Images[i].StripGap;
    }
    dataAt += dataSize[i] + f.DataGap;
  }

  TWriter w{f.BigEndian, {}};
  if (f.Magic != 0)
    PutBE32(w.Out, f.Magic);
  else
    PutText(w.Out, f.BigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4));
  w.U32(static_cast<uint32_t>(ifdStart));
  TBytes ifds;
  size_t ifdAt = ifdStart;
  for (size_t i = 0; i < count; ++i) {
    const std::vector<TTiffTag> tags = Tags(f.Images[i], offsets[i], strips[i].Sizes);
    TWriter e{f.BigEndian, {}}, values{f.BigEndian, {}};
    size_t valueAt = ifdAt + 2 + 12 * tags.size() + 4;
    e.U16(static_cast<uint32_t>(tags.size()));
    for (const TTiffTag& t : tags) {
      e.U16(t.Tag);
      e.U16(t.Type);
      e.U32(static_cast<uint32_t>(t.Values.size()));
      if (ValueBytes(t) <= 4) {
        TWriter in{f.BigEndian, {}};
        for (uint32_t v : t.Values) in.Value(t.Type, v);
        in.Out.resize(4, 0);
        PutBytes(e.Out, in.Out);
      } else {
        e.U32(static_cast<uint32_t>(valueAt + values.Out.size()));
        for (uint32_t v : t.Values) values.Value(t.Type, v);
      }
    }
    ifdAt += ifdSize[i];
    e.U32(i + 1 < count ? static_cast<uint32_t>(ifdAt) : 0);
    PutBytes(ifds, e.Out);
    PutBytes(ifds, values.Out);
  }
  TBytes data;
  for (size_t i = 0; i < count; ++i) {
    const TBytes pixels = TestPixels(f.Images[i].Bytes(), f.Images[i].Seed);
    std::vector<size_t> start(strips[i].Sizes.size());
    size_t at = 0;
    for (size_t k = 0; k < strips[i].Sizes.size(); ++k) start[k] = at, at += strips[i].Sizes[k];
    if (i > 0) PutBytes(data, Filler(f.DataGap, 11));
    for (size_t n = 0; n < strips[i].Layout.size(); ++n) {
      const size_t k = strips[i].Layout[n];
      data.insert(data.end(), pixels.begin() + start[k], pixels.begin() + start[k] + strips[i].Sizes[k]);
      if (n + 1 < strips[i].Layout.size()) PutBytes(data, Filler(f.Images[i].StripGap, 13));
    }
  }
  if (f.DataFirst) {
    PutBytes(w.Out, data);
    PutBytes(w.Out, Filler(f.Gap, 17));
    PutBytes(w.Out, ifds);
  } else {
    PutBytes(w.Out, ifds);
    PutBytes(w.Out, Filler(f.Gap, 17));
    PutBytes(w.Out, data);
  }
  return w.Out;
}

inline TBytes TiffFile(const TTiffPicture& p, bool BigEndian = false) {
  TTiffFile f;
  f.BigEndian = BigEndian;
  f.Images = {p};
  return TiffFile(f);
}

// Sony-like compressed raw: one byte per pixel, a 2x2 colour filter.
inline TTiffPicture ArwPicture(uint32_t Width, uint32_t Height) {
  TTiffPicture p;
  p.Width = Width;
  p.Height = Height;
  p.Compression = 32767;
  p.Photometric = 32803;
  p.Make = "SONY";
  p.Extra = {{0x828D, 3, {2, 2}}, {0x828E, 1, {0, 1, 1, 2}}};
  return p;
}

// Panasonic-like raw: the data's offset also in tag 280, so the RW2 parser reports it.
inline TTiffFile Rw2File(uint32_t Width, uint32_t Height) {
  TTiffPicture p;
  p.Width = Width;
  p.Height = Height;
  p.Bps = {12};
  p.Compression = 34316;
  p.PanasonicOffset = true;
  p.DataSize = size_t{Width} / 14 * 16 * Height;
  TTiffFile f;
  f.Magic = 0x49495500;  // "IIU\0"
  f.Images = {p};
  return f;
}

// A Fujifilm RAF: the 160-byte directory, the colour filter header(s) and the raw
// section(s) of 16-bit samples. With directory version 0159 there is one section, whose
// block the parser takes as twice its stored length, so that many bytes follow.
struct TRaf {
  uint16_t Width = 8, Height = 4;
  bool TwoSections = false;
  uint16_t HeaderTag = 0x100;
  uint32_t RawLength = 0;  // 0: 2 x Width x Height
};

inline TBytes RafFile(const TRaf& r) {
  const uint32_t length = r.RawLength != 0 ? r.RawLength : 2u * r.Width * r.Height;
  const uint32_t cfa0 = 160, cfa1 = 176, raw0 = 192, raw1 = raw0 + length;
  TBytes b;
  PutText(b, "FUJIFILMCCD-RAW 0201FF383501");
  PutText(b, std::string("TestCam") + std::string(25, '\0'));  // camera name, bytes 28-59
  PutText(b, r.TwoSections ? "0100" : "0159");
  b.resize(92, 0);
  for (const uint32_t v : {cfa0, 16u, raw0, length}) PutBE32(b, v);
  b.resize(120, 0);
  if (r.TwoSections)
    for (const uint32_t v : {cfa1, 16u, raw1, length}) PutBE32(b, v);
  b.resize(cfa0, 0);
  for (int k = 0; k < (r.TwoSections ? 2 : 1); ++k) {
    PutBE32(b, 1);  // records
    PutBE16(b, r.HeaderTag);
    PutBE16(b, 4);
    PutBE16(b, r.Height);
    PutBE16(b, r.Width);
    b.resize(b.size() + 4, 0);
  }
  b.resize(raw0, 0);
  PutBytes(b, TestPixels(size_t{length} * 2, 5));  // one-section blocks take twice the length
  return b;
}

// The real parts for a record with the image and raw bits on; the raw models' slots get
// fake models while they are empty (the raw models are not part of this family).
inline TFilterPartsFactory RawFamilyParts() {
  return [](const TCompressionFlags& Flags, TIOMode Mode, TFilterPartsScope Scope) {
    TFilterParts parts = BuildFilterParts(Flags, Mode, Scope);
    if (Scope == TFilterPartsScope::All)
      for (TBlockModel m : {TBlockModel::RAW, TBlockModel::ARW, TBlockModel::RW2})
        if (!parts.Model(m)) parts.Slot(m).Model = std::make_unique<TFakeModel>(std::make_shared<TFakeModelStats>());
    return parts;
  };
}

}  // namespace tavo::test
