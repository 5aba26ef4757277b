// SPDX-License-Identifier: MIT
// What the filter is built from: its parsers in list order, the block models by kind and
// the filter transforms. BuildFilterParts turns an options record into these parts; the
// filter itself only drives them, so that tests and tools can give it other parts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/BufferHandler.h"
#include "core/CompressionFlags.h"
#include "core/Records.h"
#include "filter/Parser.h"
#include "filtermodels/FilterModel.h"

namespace tavo {

// The block models, one slot each; Img8b blocks use the grey-scale one when the palette
// turns out to be grey.
enum class TBlockModel : uint8_t {
  Img1b,
  Img4b,
  Img8bGrayScale,
  Img8b,
  Img24b,
  Img32b,
  Audio,
  JPEG,
  GIF,
  ARW,
  RAW,
  RW2,
  Count
};
inline constexpr size_t kBlockModelCount = static_cast<size_t>(TBlockModel::Count);

// A filter transform as the filter drives it: reset at the start of a block (Sample is
// the 16-bit little-endian value of the two bytes before the block; only the audio delta
// transform uses it), then called once per byte of the block, compressing before the byte
// is read and decompressing after it was written.
class TBlockTransform {
 public:
  virtual ~TBlockTransform() = default;
  virtual void Reset(uint16_t Sample) = 0;
  virtual void Process(TBufferHandler& Buffer, TParseData& Data) = 0;
};

// Wraps a filter transform class T, constructed from the direction, that has
// Process(TBufferHandler&, TParseData&) and either Reset() or Reset(int16_t Sample).
template <class T>
class TBlockTransformOf final : public TBlockTransform {
 public:
  explicit TBlockTransformOf(TIOMode Mode) : fTransform(Mode) {}
  void Reset(uint16_t Sample) override {
    if constexpr (requires(T & t) { t.Reset(int16_t{0}); })
      fTransform.Reset(static_cast<int16_t>(Sample));
    else
      fTransform.Reset();
  }
  void Process(TBufferHandler& Buffer, TParseData& Data) override { fTransform.Process(Buffer, Data); }
  T& Transform() { return fTransform; }

 private:
  T fTransform;
};

template <class T>
std::unique_ptr<TBlockTransform> MakeBlockTransform(TIOMode Mode) {
  return std::make_unique<TBlockTransformOf<T>>(Mode);
}

struct TModelSlot {
  std::unique_ptr<TFilterModel> Model;
  // Run just before the model's Reset at each block start (the 4-bit model takes its row
  // length from Data.Info here); may be empty.
  std::function<void(TFilterModel&, const TParseData&)> Prepare;
};

struct TFilterParts {
  std::vector<std::unique_ptr<TParser>> Parsers;  // in the order they see each byte
  TModelSlot Models[kBlockModelCount];
  std::unique_ptr<TBlockTransform> ColorTransform, DeltaTransform, EndianTransform, RW2Transform;
  // Bytes the models and transforms above hold (counted by the memory estimate).
  uint64_t MemoryNeeded = 0;

  TModelSlot& Slot(TBlockModel m) { return Models[static_cast<size_t>(m)]; }
  TFilterModel* Model(TBlockModel m) const { return Models[static_cast<size_t>(m)].Model.get(); }
};

// Parsers: only the parsers (a cheap question: will the filter be active?). All: parsers,
// models and transforms, with their tables allocated.
enum class TFilterPartsScope : uint8_t { Parsers, All };

// The parser sets, frozen once released: a file records the one it was made with (in its
// trailer) and is decoded with exactly that set, so parsers added later never change how
// an older file decodes.
//   0  no parsers (files whose options select none);
//   1  the whole list: dBASE with the record model; BMP, TGA, SGI, TIFF, PNM, PSD and DICOM
//      with the image models; the camera raw, audio, JPEG and GIF families with theirs.
// Parsers added later form set 2 and up.
inline constexpr uint32_t kParserSetRevision = 1;
// The set a file without a trailer (the first format, which records none) is decoded with.
inline constexpr uint32_t kTrailerlessParserSet = 1;

// The parts an options record selects in parser set Revision, for one direction, in the
// order the filter needs.
TFilterParts BuildFilterParts(const TCompressionFlags& Flags, TIOMode Mode,
                              TFilterPartsScope Scope = TFilterPartsScope::All, uint32_t Revision = kParserSetRevision);

using TFilterPartsFactory = std::function<TFilterParts(const TCompressionFlags&, TIOMode, TFilterPartsScope)>;

}  // namespace tavo
