// SPDX-License-Identifier: MIT
// The one place that maps an options record to the filter's parsers, block models and
// transforms. A parser set, once released, never changes: new parsers join in a new
// revision, so that files made with an older set decode exactly as they were made.
#include "filter/FilterParts.h"

#include "filter/AudioParsers.h"
#include "filter/BMPParser.h"
#include "filter/CameraRawParsers.h"
#include "filter/DBaseParser.h"
#include "filter/DICOMParser.h"
#include "filter/FilterTransforms.h"
#include "filter/GIFParser.h"
#include "filter/JPEGParser.h"
#include "filter/ModuleParsers.h"
#include "filter/PNMParser.h"
#include "filter/PSDParser.h"
#include "filter/SGIParser.h"
#include "filter/TGAParser.h"
#include "filter/TIFFParser.h"
#include "filtermodels/ARWModel.h"
#include "filtermodels/AudioModel.h"
#include "filtermodels/GIFModel.h"
#include "filtermodels/Img1bModel.h"
#include "filtermodels/Img24bModel.h"
#include "filtermodels/Img4bModel.h"
#include "filtermodels/Img8bGrayScaleModel.h"
#include "filtermodels/Img8bModel.h"
#include "filtermodels/JPEGModel.h"
#include "filtermodels/RW2Model.h"
#include "filtermodels/RawImageModel.h"

namespace tavo {

namespace {

template <class M, class... A>
void AddModel(TFilterParts& Parts, TBlockModel Slot, bool Allocate, uint64_t Bytes, A... Args) {
  Parts.MemoryNeeded += Bytes;
  if (Allocate) Parts.Slot(Slot).Model = std::make_unique<M>(Args...);
}

// A parser with the bytes its object holds (some keep tables or stacks of their own).
template <class P>
void AddParser(TFilterParts& Parts) {
  Parts.MemoryNeeded += sizeof(P);
  Parts.Parsers.push_back(std::make_unique<P>());
}

// ---- Each family adds itself in one of these functions. ----

// dBASE tables steer the record model's record length.
void AddDBaseParser(TFilterParts& Parts) { AddParser<TDBaseParser>(Parts); }

// TIFF files (and the camera raw files built on TIFF).
void AddTIFFParser(TFilterParts& Parts) { AddParser<TTIFFParser>(Parts); }

// DICOM pixel data.
void AddDICOMParser(TFilterParts& Parts) { AddParser<TDICOMParser>(Parts); }

// The camera raw parsers: ARW, RW2 and RAF.
void AddCameraRawParsers(TFilterParts& Parts) {
  AddParser<TARWParser>(Parts);
  AddParser<TRW2Parser>(Parts);
  AddParser<TRAFParser>(Parts);
}

// The raw image model (uncompressed samples of 1 to 16 bits).
void AddRawImageModel(TFilterParts& Parts, uint32_t Size, bool All) {
  AddModel<TRawImageModel>(Parts, TBlockModel::RAW, All, TRawImageModel::MemoryNeeded(Size), Size, 0u);
}

// The models of Sony's compressed ARW data and Panasonic's RW2 data.
void AddARWAndRW2Models(TFilterParts& Parts, uint32_t Size, bool All) {
  // Both read what they need (width, colour pattern, chunk layout) from the block's
  // record as they code, so neither needs a Prepare hook.
  AddModel<TARWModel>(Parts, TBlockModel::ARW, All, TARWModel::MemoryNeeded(Size), Size, 0u);
  AddModel<TRW2Model>(Parts, TBlockModel::RW2, All, TRW2Model::MemoryNeeded(Size), Size, 0u);
}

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
  // The audio model: Size from the memory field, Complexity = bit 9 + 2 * ludicrous.
  const uint32_t size = Flags.AudioMem() + 22, complexity = Flags.AudioComplex() + 2 * Flags.Ludicrous();
  AddModel<TAudioModel>(Parts, TBlockModel::Audio, All, TAudioModel::MemoryNeeded(size, complexity), size, complexity);
  Parts.Parsers.push_back(std::make_unique<TWAVParser>());
  Parts.Parsers.push_back(std::make_unique<TAIFFParser>());
  Parts.Parsers.push_back(std::make_unique<TAVIParser>());
  Parts.Parsers.push_back(std::make_unique<TITParser>());
  Parts.Parsers.push_back(std::make_unique<TS3MParser>());
  Parts.Parsers.push_back(std::make_unique<TMODParser>());
  Parts.Parsers.push_back(std::make_unique<TXMParser>());
  // The module parsers' sample tables are far beyond the filter's allowance for small objects.
  Parts.MemoryNeeded += sizeof(TITParser) + sizeof(TS3MParser) + sizeof(TMODParser) + sizeof(TXMParser);
  if (All) Parts.DeltaTransform = MakeBlockTransform<TFilterDeltaTransform>(Mode);
}

// JPEG images and the JPEG model.
void AddJPEGParts(TFilterParts& Parts, const TCompressionFlags& Flags, bool All) {
  AddParser<TJPEGParser>(Parts);
  const uint32_t size = Flags.JPEGMem() + 23, complexity = Flags.JPEGComplex();
  AddModel<TJPEGModel>(Parts, TBlockModel::JPEG, All, TJPEGModel::MemoryNeeded(size, complexity), size, complexity);
}

// GIF images and the GIF model.
void AddGIFParts(TFilterParts& Parts, const TCompressionFlags& Flags, bool All) {
  AddParser<TGIFParser>(Parts);
  const uint32_t size = Flags.GIFMem() + 23, complexity = Flags.GIFComplex();
  AddModel<TGIFModel>(Parts, TBlockModel::GIF, All, TGIFModel::MemoryNeeded(size, complexity), size, complexity);
}

}  // namespace

TFilterParts BuildFilterParts(const TCompressionFlags& Flags, TIOMode Mode, TFilterPartsScope Scope,
                              uint32_t Revision) {
  TFilterParts parts;
  if (Revision < 1) return parts;
  const bool all = Scope == TFilterPartsScope::All;
  const bool images = Flags.ImageMem() != 0;

  if (Flags.RecordMem() != 0) AddDBaseParser(parts);
  if (images) {
    parts.Parsers.push_back(std::make_unique<TBMPParser>());
    parts.Parsers.push_back(std::make_unique<TTGAParser>());
    parts.Parsers.push_back(std::make_unique<TSGIParser>());
    AddTIFFParser(parts);
    parts.Parsers.push_back(std::make_unique<TPNMParser>());
    parts.Parsers.push_back(std::make_unique<TPSDParser>());
    AddDICOMParser(parts);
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
  if (Flags.RAWMem() != 0) AddRawParts(parts, Flags, Mode, all, images);
  if (Flags.AudioMem() != 0) AddAudioParts(parts, Flags, Mode, all);
  if (Flags.JPEGMem() != 0) AddJPEGParts(parts, Flags, all);
  if (Flags.GIFMem() != 0) AddGIFParts(parts, Flags, all);
  if (!parts.Parsers.empty() && Flags.RGBTransform() != 0 && all)
    parts.ColorTransform = MakeBlockTransform<TColorTransform>(Mode);
  return parts;
}

}  // namespace tavo
