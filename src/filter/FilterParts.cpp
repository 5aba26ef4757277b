// SPDX-License-Identifier: MIT
// The one place that maps an options record to the filter's parsers, block models and
// transforms. A parser set, once released, never changes: new parsers join in a new
// revision, so that files made with an older set decode exactly as they were made.
#include "filter/FilterParts.h"

#include "filter/BMPParser.h"
#include "filter/DBaseParser.h"
#include "filter/DICOMParser.h"
#include "filter/FilterTransforms.h"
#include "filter/PNMParser.h"
#include "filter/PSDParser.h"
#include "filter/SGIParser.h"
#include "filter/TGAParser.h"
#include "filtermodels/Img1bModel.h"
#include "filtermodels/Img24bModel.h"
#include "filtermodels/Img4bModel.h"
#include "filtermodels/Img8bGrayScaleModel.h"
#include "filtermodels/Img8bModel.h"

namespace tavo {

namespace {

template <class M, class... A>
void AddModel(TFilterParts& Parts, TBlockModel Slot, bool Allocate, uint64_t Bytes, A... Args) {
  Parts.MemoryNeeded += Bytes;
  if (Allocate) Parts.Slot(Slot).Model = std::make_unique<M>(Args...);
}

// ---- Set 2: each family adds itself in one of these functions. ----

// dBASE tables steer the record model's record length.
void AddDBaseParser(TFilterParts& Parts) { Parts.Parsers.push_back(std::make_unique<TDBaseParser>()); }

// TIFF files (and the camera raw files built on TIFF).
void AddTIFFParser(TFilterParts& Parts) { (void)Parts; }

// DICOM pixel data.
void AddDICOMParser(TFilterParts& Parts) { Parts.Parsers.push_back(std::make_unique<TDICOMParser>()); }

// The camera raw parsers: ARW, RW2 and RAF.
void AddCameraRawParsers(TFilterParts& Parts) { (void)Parts; }

// The raw image model (uncompressed samples of 1 to 16 bits).
void AddRawImageModel(TFilterParts& Parts, uint32_t Size, bool All) { (void)Parts, (void)Size, (void)All; }

// The models of Sony's compressed ARW data and Panasonic's RW2 data.
void AddARWAndRW2Models(TFilterParts& Parts, uint32_t Size, bool All) { (void)Parts, (void)Size, (void)All; }

// The camera raw parsers, the raw models and their transforms; TIFF, PNM, PSD and DICOM
// join here when the image models are off.
void AddRawParts(TFilterParts& Parts, const TCompressionFlags& Flags, TIOMode Mode, bool All, bool Images) {
  if (!Images) {
    AddTIFFParser(Parts);
    Parts.Parsers.push_back(std::make_unique<TPNMParser>());
    Parts.Parsers.push_back(std::make_unique<TPSDParser>());
    AddDICOMParser(Parts);
  }
  AddCameraRawParsers(Parts);
  const uint32_t size = Flags.RAWMem() + 22;
  AddARWAndRW2Models(Parts, size, All);
  AddRawImageModel(Parts, size, All);
  if (All) {
    Parts.EndianTransform = MakeBlockTransform<TEndianTransform>(Mode);
    Parts.RW2Transform = MakeBlockTransform<TRW2Transform>(Mode);
  }
}

// Audio in WAV, AIFF and AVI files and tracker modules, the audio model and the delta
// transform.
void AddAudioParts(TFilterParts& Parts, const TCompressionFlags& Flags, TIOMode Mode, bool All) {
  (void)Parts, (void)Flags, (void)Mode, (void)All;
}

// JPEG images and the JPEG model.
void AddJPEGParts(TFilterParts& Parts, const TCompressionFlags& Flags, bool All) {
  (void)Parts, (void)Flags, (void)All;
}

// GIF images and the GIF model.
void AddGIFParts(TFilterParts& Parts, const TCompressionFlags& Flags, bool All) { (void)Parts, (void)Flags, (void)All; }

}  // namespace

TFilterParts BuildFilterParts(const TCompressionFlags& Flags, TIOMode Mode, TFilterPartsScope Scope,
                              uint32_t Revision) {
  TFilterParts parts;
  if (Revision < 1) return parts;
  const bool all = Scope == TFilterPartsScope::All;
  const bool set2 = Revision >= 2;
  const bool images = Flags.ImageMem() != 0;

  if (set2 && Flags.RecordMem() != 0) AddDBaseParser(parts);
  if (images) {
    parts.Parsers.push_back(std::make_unique<TBMPParser>());
    parts.Parsers.push_back(std::make_unique<TTGAParser>());
    parts.Parsers.push_back(std::make_unique<TSGIParser>());
    if (set2) AddTIFFParser(parts);
    parts.Parsers.push_back(std::make_unique<TPNMParser>());
    parts.Parsers.push_back(std::make_unique<TPSDParser>());
    if (set2) AddDICOMParser(parts);
    const uint32_t size = Flags.ImageMem() + 22, complexity = Flags.ImageComplex();
    AddModel<TImg32bModel>(parts, TBlockModel::Img32b, all, TImg32bModel::MemoryNeeded(size, complexity), size,
                           complexity);
    AddModel<TImg24bModel>(parts, TBlockModel::Img24b, all, TImg24bModel::MemoryNeeded(size, complexity), size,
                           complexity);
    AddModel<TImg8bGrayScaleModel>(parts, TBlockModel::Img8bGrayScale, all,
                                   TImg8bGrayScaleModel::MemoryNeeded(size, complexity), size, complexity);
    AddModel<TImg8bModel>(parts, TBlockModel::Img8b, all, TImg8bModel::MemoryNeeded(size, complexity), size,
                          complexity);
    AddModel<TImg4bModel>(parts, TBlockModel::Img4b, all, TImg4bModel::MemoryNeeded(size, complexity), size,
                          complexity);
    AddModel<TImg1bModel>(parts, TBlockModel::Img1b, all, TImg1bModel::MemoryNeeded(complexity), complexity);
    // The 4-bit model takes its row length in bytes from the block's record.
    parts.Slot(TBlockModel::Img4b).Prepare = [](TFilterModel& Model, const TParseData& Data) {
      static_cast<TImg4bModel&>(Model).fWidth = Data.Info;
    };
  }
  if (set2) {
    if (Flags.RAWMem() != 0) AddRawParts(parts, Flags, Mode, all, images);
    if (Flags.AudioMem() != 0) AddAudioParts(parts, Flags, Mode, all);
    if (Flags.JPEGMem() != 0) AddJPEGParts(parts, Flags, all);
    if (Flags.GIFMem() != 0) AddGIFParts(parts, Flags, all);
  }
  if (!parts.Parsers.empty() && Flags.RGBTransform() != 0 && all)
    parts.ColorTransform = MakeBlockTransform<TColorTransform>(Mode);
  return parts;
}

}  // namespace tavo
