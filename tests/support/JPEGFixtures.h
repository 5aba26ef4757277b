// SPDX-License-Identifier: MIT
// Small JPEG files for the parser and model tests, written in memory with the system's
// libjpeg: grey and colour images with any sampling factors, restart intervals and
// optimised Huffman tables, plus helpers that rebuild files from their segments (tables
// stripped as in motion-JPEG frames, a thumbnail placed in an APP1 segment, a factor
// patched into a frame header). Tests that need libjpeg skip when it was not found.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ImageFixtures.h"

#ifdef TAVO_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

namespace tavo::test {

struct TJpegSpec {
  uint32_t Width = 40, Height = 24;
  uint32_t Components = 3;   // 1 (grey) or 3 (YCbCr)
  uint32_t H0 = 2, V0 = 2;   // luma sampling factors; chroma stay at 1x1
  uint32_t RestartMCUs = 0;  // restart interval in MCUs, 0 none
  bool Optimize = false;     // per-image Huffman tables instead of the standard ones
  int Quality = 75;
  uint32_t Seed = 1;
};

inline bool HaveLibJpeg() {
#ifdef TAVO_HAVE_LIBJPEG
  return true;
#else
  return false;
#endif
}

// A smooth picture with some texture, so that the scan has both small and large codes.
inline TBytes JpegPixels(const TJpegSpec& s) {
  TBytes p(size_t{s.Width} * s.Height * s.Components);
  uint32_t x = s.Seed * 2654435761u + 7;
  for (uint32_t r = 0; r < s.Height; ++r)
    for (uint32_t c = 0; c < s.Width; ++c)
      for (uint32_t k = 0; k < s.Components; ++k) {
        x = x * 1103515245u + 12345u;
        const uint32_t v = 40 + 3 * r + 2 * c + 50 * k + ((c / 5 + r / 3) % 2) * 30 + (x >> 28);
        p[(size_t{r} * s.Width + c) * s.Components + k] = static_cast<uint8_t>(v);
      }
  return p;
}

// Empty when libjpeg is missing.
inline TBytes JpegFile(const TJpegSpec& s) {
#ifdef TAVO_HAVE_LIBJPEG
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = s.Width;
  cinfo.image_height = s.Height;
  cinfo.input_components = static_cast<int>(s.Components);
  cinfo.in_color_space = s.Components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, s.Quality, TRUE);
  cinfo.optimize_coding = s.Optimize ? TRUE : FALSE;
  cinfo.restart_interval = s.RestartMCUs;
  cinfo.comp_info[0].h_samp_factor = static_cast<int>(s.H0);
  cinfo.comp_info[0].v_samp_factor = static_cast<int>(s.V0);
  for (int k = 1; k < cinfo.num_components; ++k)
    cinfo.comp_info[k].h_samp_factor = cinfo.comp_info[k].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  TBytes pixels = JpegPixels(s);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = pixels.data() + size_t{cinfo.next_scanline} * s.Width * s.Components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  TBytes file(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return file;
#else
  (void)s;
  return {};
#endif
}

// Marker segments of a JPEG up to its first scan: {offset of the FF, length with marker}.
struct TJpegSegment {
  size_t At = 0, Size = 0;
  uint8_t Marker = 0;
};

inline std::vector<TJpegSegment> JpegSegments(const TBytes& f) {
  std::vector<TJpegSegment> s;
  size_t i = 2;
  while (i + 4 <= f.size() && f[i] == 0xFF) {
    const size_t len = size_t{f[i + 2]} * 256 + f[i + 3];
    s.push_back({i, len + 2, f[i + 1]});
    if (f[i + 1] == 0xDA) break;
    i += len + 2;
  }
  return s;
}

// The file without the segments of one marker (0xC4: as a motion-JPEG frame, no tables).
inline TBytes WithoutSegments(const TBytes& f, uint8_t Marker) {
  TBytes out(f.begin(), f.begin() + 2);
  const auto segs = JpegSegments(f);
  for (const TJpegSegment& s : segs) {
    if (s.Marker == Marker) continue;
    out.insert(out.end(), f.begin() + static_cast<long>(s.At), f.begin() + static_cast<long>(s.At + s.Size));
  }
  const TJpegSegment& sos = segs.back();
  out.insert(out.end(), f.begin() + static_cast<long>(sos.At + sos.Size), f.end());
  return out;
}

// Outer with Inner placed in an APP1 segment right after its start-of-image marker.
inline TBytes WithThumbnail(const TBytes& Outer, const TBytes& Inner) {
  TBytes out(Outer.begin(), Outer.begin() + 2);
  out.push_back(0xFF);
  out.push_back(0xE1);
  PutBE16(out, static_cast<uint32_t>(Inner.size() + 2 + 6));
  PutText(out, std::string("Exif\0\0", 6));
  PutBytes(out, Inner);
  out.insert(out.end(), Outer.begin() + 2, Outer.end());
  return out;
}

// Offset of the first byte of entropy-coded data (after the scan header).
inline size_t ScanStart(const TBytes& f) {
  const TJpegSegment sos = JpegSegments(f).back();
  return sos.At + sos.Size;
}

// Offset of the frame header's marker (FF C0/C1), or 0.
inline size_t FrameAt(const TBytes& f) {
  for (const TJpegSegment& s : JpegSegments(f))
    if (s.Marker == 0xC0 || s.Marker == 0xC1) return s.At;
  return 0;
}

}  // namespace tavo::test
