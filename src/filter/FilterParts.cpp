// SPDX-License-Identifier: MIT
// The one place that maps an options record to the filter's parsers, block models and
// transforms. Each class joins here when it is built; until then its option adds nothing
// and the filter stays inactive for it (so it costs nothing).
#include "filter/FilterParts.h"

namespace tavo {

TFilterParts BuildFilterParts(const TCompressionFlags& Flags, TIOMode Mode, TFilterPartsScope Scope) {
  TFilterParts parts;
  const bool all = Scope == TFilterPartsScope::All;
  // Size and complexity of each group, with ludicrous mode (lud) added where it counts:
  //   record model on:  the dBASE parser;
  //   image models (ImageMem != 0): Size = ImageMem + 22, Complexity = ImageComplex;
  //     parsers BMP, TGA, SGI, TIFF, PNM, PSD, DICOM; models Img32b, Img24b,
  //     Img8bGrayScale, Img8b, Img4b (Size, Complexity) and Img1b (Complexity);
  //   raw models (RAWMem != 0): Size = RAWMem + 22; without the image models also the
  //     TIFF, PNM, PSD and DICOM parsers; then ARW, RW2, RAF; models ARW, RAW, RW2
  //     (Size, Complexity 0); the endian and RW2 transforms;
  //   audio model (AudioMem != 0): Size = AudioMem + 22, Complexity = AudioComplex + 2 lud;
  //     parsers WAV, AIFF, AVI, IT, S3M, MOD, XM; the audio model; the delta transform;
  //   JPEG model (JPEGMem != 0): Size = JPEGMem + 23, Complexity = JPEGComplex;
  //   GIF model (GIFMem != 0): Size = GIFMem + 23, Complexity = GIFComplex;
  //   with any parser and RGBTransform set: the colour transform.
  // No parser or model class exists in this version yet, so every record builds none.
  (void)Flags;
  (void)Mode;
  (void)all;
  return parts;
}

}  // namespace tavo
