// SPDX-License-Identifier: MIT
// Small synthetic dBASE tables and DICOM files, so that the parser tables, the round trips
// and the fuzz seeds share one source of well-formed files and derive hostile variants
// from them by changing a field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/ImageFixtures.h"

namespace tavo::test {

// ---- dBASE ----

struct TDbf {
  uint8_t Version = 0x03;  // 0x03 level 3, 0x04 level 4, 0x30 FoxPro (adds a 263-byte back link)
  uint32_t Fields = 3;     // character fields, FieldLength bytes each
  uint32_t FieldLength = 10;
  uint32_t Records = 12;
  uint32_t Seed = 1;

  uint32_t HeaderSize() const { return 33 + 32 * Fields + (Version == 0x30 ? 263 : 0); }
  uint32_t RecordSize() const { return 1 + Fields * FieldLength; }
};

// A table with its 0x1A end mark: records of a deletion flag and upper-case words.
inline TBytes DbfFile(const TDbf& t) {
  TBytes b;
  b.push_back(t.Version);
  b.push_back(124);  // 2024-05-17
  b.push_back(5);
  b.push_back(17);
  PutLE32(b, t.Records);
  PutLE16(b, t.HeaderSize());
  PutLE16(b, t.RecordSize());
  b.resize(32, 0);
  for (uint32_t f = 0; f < t.Fields; ++f) {
    std::string name = "FIELD" + std::to_string(f);
    name.resize(11, '\0');
    PutText(b, name);
    b.push_back('C');
    PutLE32(b, 0);
    b.push_back(static_cast<uint8_t>(t.FieldLength));
    b.resize(b.size() + 15, 0);
  }
  b.push_back(0x0D);
  if (t.Version == 0x30) b.resize(b.size() + 263, 0);
  uint32_t x = t.Seed;
  for (uint32_t r = 0; r < t.Records; ++r) {
    b.push_back(' ');
    for (uint32_t f = 0; f < t.Fields; ++f)
      for (uint32_t k = 0; k < t.FieldLength; ++k) {
        x = x * 1103515245u + 12345u;
        b.push_back(static_cast<uint8_t>(k < 3 + ((x >> 20) & 3) ? 'A' + (x >> 27) % 8 : ' '));
      }
  }
  b.push_back(0x1A);
  return b;
}

// ---- DICOM ----

enum class TDicomSyntax { ImplicitLE, ExplicitLE, ExplicitBE };

struct TDicom {
  bool Meta = true;  // 128-byte preamble, "DICM" and the file meta group
  std::string SyntaxUID = "1.2.840.10008.1.2.1";
  TDicomSyntax Syntax = TDicomSyntax::ExplicitLE;  // how the data set is written
  bool AcrNema = false;                            // starts with the recognition code
  uint16_t Rows = 6, Columns = 10, SamplesPerPixel = 1, Planar = 0;
  uint16_t BitsAllocated = 8, BitsStored = 8, HighBit = 7;
  std::string Photometric = "MONOCHROME2 ";
  std::string Frames;                     // the number of frames as text ("" for none)
  bool PixelRepresentationFirst = false;  // (0028,0103) before (0028,0100): tags out of order
  // Sequences of undefined length around the image attributes: a referenced-image
  // sequence (items of undefined and of known length, with lower tags and an image row
  // count of their own) and an icon sequence with its own pixels.
  bool Sequences = false;
  uint32_t ExtraSequenceEnds = 0;  // delimiters closing sequences never opened
  uint32_t NestedSequences = 0;    // sequences nested in items of each other
  // (both after the samples-per-pixel element, at which a bare data set is picked up)
  uint32_t PixelLength = 0;  // 0: rows x columns x samples x frames x bytes
  bool WritePixels = true;   // false: the header only, for parser tables
  uint32_t Seed = 1;
};

namespace detail {

class TDicomWriter {
 public:
  TDicomWriter(TBytes& Out, TDicomSyntax Syntax) : b(Out), s(Syntax) {}
  void Tag(uint32_t Group, uint32_t Element) {
    if (s == TDicomSyntax::ExplicitBE) {
      PutBE16(b, Group);
      PutBE16(b, Element);
    } else {
      PutLE16(b, Group);
      PutLE16(b, Element);
    }
  }
  void Len16(uint32_t v) { s == TDicomSyntax::ExplicitBE ? PutBE16(b, v) : PutLE16(b, v); }
  void Len32(uint32_t v) { s == TDicomSyntax::ExplicitBE ? PutBE32(b, v) : PutLE32(b, v); }
  // Header of an element with a short VR (or none, implicitly).
  void Header(uint32_t Group, uint32_t Element, const char* VR, uint32_t Length) {
    Tag(Group, Element);
    if (s == TDicomSyntax::ImplicitLE) {
      Len32(Length);
    } else if (IsLong(VR)) {
      PutText(b, VR);
      PutLE16(b, 0);
      Len32(Length);
    } else {
      PutText(b, VR);
      Len16(Length);
    }
  }
  void Text(uint32_t Group, uint32_t Element, const char* VR, std::string v, char Pad) {
    if (v.size() % 2) v.push_back(Pad);
    Header(Group, Element, VR, static_cast<uint32_t>(v.size()));
    PutText(b, v);
  }
  // An item or a delimiter (group FFFE): no VR, a 32-bit length, in every syntax.
  void Item(uint32_t Element, uint32_t Length) {
    Tag(0xFFFE, Element);
    Len32(Length);
  }
  void US(uint32_t Group, uint32_t Element, uint32_t v) {
    Header(Group, Element, "US", 2);
    Len16(v);
  }

 private:
  static bool IsLong(const std::string& VR) {
    return VR == "OB" || VR == "OW" || VR == "OF" || VR == "SQ" || VR == "UN" || VR == "UT";
  }
  TBytes& b;
  TDicomSyntax s;
};

}  // namespace detail

inline TBytes DicomFile(const TDicom& d) {
  TBytes b;
  if (d.Meta) {
    b.resize(128, 0);
    PutText(b, "DICM");
    detail::TDicomWriter meta(b, TDicomSyntax::ExplicitLE);
    meta.Header(0x0002, 0x0001, "OB", 2);  // a long-length element
    b.push_back(0);
    b.push_back(1);
    meta.Text(0x0002, 0x0010, "UI", d.SyntaxUID, '\0');
    meta.Text(0x0002, 0x0013, "SH", "TAVO TEST", ' ');
  }
  detail::TDicomWriter w(b, d.Syntax);
  if (d.AcrNema) {
    w.Header(0x0008, 0x0010, "LO", 12);
    PutText(b, "ACR-NEMA 2.0");
  } else {
    w.Text(0x0008, 0x0060, "CS", "OT", ' ');
    if (d.Sequences) {
      w.Header(0x0008, 0x1115, "SQ", 0xFFFFFFFF);
      w.Item(0xE000, 0xFFFFFFFF);
      w.Text(0x0008, 0x1150, "UI", "1.2.3", '\0');
      w.US(0x0028, 0x0010, 3);
      w.Item(0xE00D, 0);
      w.Item(0xE000, 12);
      w.Text(0x0008, 0x1155, "UI", "1.2", '\0');
      w.Item(0xE0DD, 0);
    }
    w.US(0x0028, 0x0002, d.SamplesPerPixel);
    w.Text(0x0028, 0x0004, "CS", d.Photometric, ' ');
    if (d.SamplesPerPixel > 1) w.US(0x0028, 0x0006, d.Planar);
    if (!d.Frames.empty()) w.Text(0x0028, 0x0008, "IS", d.Frames, ' ');
    for (uint32_t k = 0; k < d.NestedSequences; ++k) {
      w.Header(0x0028, 0x0009, "SQ", 0xFFFFFFFF);
      w.Item(0xE000, 0xFFFFFFFF);
    }
    for (uint32_t k = 0; k < d.NestedSequences; ++k) {
      w.Item(0xE00D, 0);
      w.Item(0xE0DD, 0);
    }
    for (uint32_t k = 0; k < d.ExtraSequenceEnds; ++k) w.Item(0xE0DD, 0);
  }
  w.US(0x0028, 0x0010, d.Rows);
  w.US(0x0028, 0x0011, d.Columns);
  if (d.PixelRepresentationFirst) w.US(0x0028, 0x0103, 0);
  w.US(0x0028, 0x0100, d.BitsAllocated);
  w.US(0x0028, 0x0101, d.BitsStored);
  w.US(0x0028, 0x0102, d.HighBit);
  if (!d.PixelRepresentationFirst) w.US(0x0028, 0x0103, 0);
  if (d.Sequences) {
    w.Header(0x0088, 0x0200, "SQ", 0xFFFFFFFF);
    w.Item(0xE000, 0xFFFFFFFF);
    w.US(0x0028, 0x0010, 2);
    w.US(0x0028, 0x0011, 2);
    w.Header(0x7FE0, 0x0010, "OB", 4);
    PutText(b, "icon");
    w.Item(0xE00D, 0);
    w.Item(0xE0DD, 0);
  }
  uint64_t frames = d.Frames.empty() ? 1 : std::stoul(d.Frames);
  uint64_t bits = uint64_t{d.Rows} * d.Columns * d.SamplesPerPixel * frames * d.BitsAllocated;
  const uint32_t length = d.PixelLength != 0 ? d.PixelLength : static_cast<uint32_t>((bits + 7) / 8);
  w.Header(0x7FE0, 0x0010, d.BitsAllocated > 8 ? "OW" : "OB", length);
  // A hostile length is not written out in full.
  if (d.WritePixels) PutBytes(b, TestPixels(std::min<uint32_t>(length, 65536), d.Seed));
  return b;
}

}  // namespace tavo::test
