// SPDX-License-Identifier: MIT
// The one place that maps an options record to the filter's parsers, block models and
// transforms. A parser set, once released, never changes: new parsers join in a new
// revision, so that files made with an older set decode exactly as they were made.
#include "filter/FilterParts.h"

#include "filter/BMPParser.h"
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

}  // namespace

// Still missing from the full list (they join in later revisions): the dBASE parser with
// the record model; TIFF and DICOM with the image models; the raw, audio, JPEG and GIF
// groups, whose options this version refuses.
TFilterParts BuildFilterParts(const TCompressionFlags& Flags, TIOMode Mode, TFilterPartsScope Scope,
                              uint32_t Revision) {
  TFilterParts parts;
  if (Revision < 1) return parts;
  const bool all = Scope == TFilterPartsScope::All;

  if (Flags.ImageMem() != 0) {
    parts.Parsers.push_back(std::make_unique<TBMPParser>());
    parts.Parsers.push_back(std::make_unique<TTGAParser>());
    parts.Parsers.push_back(std::make_unique<TSGIParser>());
    parts.Parsers.push_back(std::make_unique<TPNMParser>());
    parts.Parsers.push_back(std::make_unique<TPSDParser>());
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
  if (!parts.Parsers.empty() && Flags.RGBTransform() != 0 && all)
    parts.ColorTransform = MakeBlockTransform<TColorTransform>(Mode);
  return parts;
}

}  // namespace tavo
