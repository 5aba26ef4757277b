// SPDX-License-Identifier: MIT
// Codes a block of bytes with one block model the way the filter does, without the
// filter: its record reset at the block start, its ring of 2^18 bytes filled with a start
// value, one constant input, the model, the filter's own weight set (the bit position, as
// with no match model) and a mixer of 128 inputs, 4208 weight vectors and 6 sets. The
// refinement stage is left out: the mixer's output is coded directly. Any TFilterModel
// can be driven; the block's shape comes from a TParseData as a parser would fill it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/RangeCoder.h"
#include "core/Records.h"
#include "core/RingBuffer.h"
#include "core/Stream.h"
#include "filtermodels/FilterModel.h"
#include "modelling/GlobalInfo.h"
#include "modelling/Mixer.h"

namespace tavo::test {

// The parse record of an image block: Info = row stride in bytes, Width and Height in
// pixels, Offset = stream position of the first pixel byte, Size = Stride * Height.
inline TParseData ImageBlock(uint32_t Stride, uint32_t Width, uint32_t Height, uint32_t Offset = 0) {
  TParseData d;
  d.Info = Stride;
  d.Width = Width;
  d.Height = Height;
  d.Offset = Offset;
  d.Size = Stride * Height;
  return d;
}

class TBlockModelDriver {
 public:
  static constexpr uint32_t kMixerInputs = 128, kMixerVectors = 4208, kMixerSets = 6;
  static constexpr uint32_t kModelSets = 5, kModelVectors = 4104, kBitCountRange = 104;

  // Data: the block's parse record; the block starts at stream position Data.Offset.
  // RingFill: the value the filter puts into its ring for this kind of block.
  explicit TBlockModelDriver(const TParseData& BlockData, uint8_t RingFill = 127) : Data(BlockData), fFill(RingFill) {}

  // The block coder's first step: a fresh record and ring, then the model's Reset.
  void Begin(TFilterModel& Model) {
    Globals = TGlobalInfo{};
    Globals.c0 = 1;
    Globals.Misses.Data = 0xFFFFFFFF;
    Globals.Position = Data.Offset;
    std::fill_n(Ring.Buffer, Ring.Size + 1, fFill);
    Ring.uOffset = Ring.uPosition = 0;
    Model.Reset();
  }

  // Probability (12 bits) of a 1 for the next bit. Records every breach of the model's
  // budget in Broken, so release builds see it too.
  uint32_t PredictBit(TFilterModel& Model) {
    Mixer.AddStretched(512);
    const uint32_t InputsBefore = Mixer.InputIndex();
    const uint32_t v = Model.Predict(Globals, Mixer);
    LastSelector = v;
    Inputs = Mixer.InputIndex() - InputsBefore;
    if (v >= 1024) Broken += "selector " + std::to_string(v) + " >= 1024; ";
    if (Mixer.InputIndex() > kMixerInputs) Broken += "more than 128 mixer inputs; ";
    if (Mixer.SetIndex() > kModelSets) Broken += "more than 5 weight sets; ";
    if (Mixer.CtxOffset() > kModelVectors) Broken += "weight sets past 4104 vectors; ";
    if (Broken.empty()) Mixer.SetContext(Globals.BitCount, kBitCountRange);
    return Mixer.Predict(0);
  }

  void UpdateBit(TFilterModel& Model, uint32_t Bit) {
    AdvanceGlobalInfo(Globals, Bit, &Ring);
    Model.Update(Globals, Data, Ring);
    Mixer.Update(Bit);
    FinishByte(Globals);
  }

  // Predicts and learns one byte (bit-reversed first when the block is little-endian, as
  // the filter does); returns its cost in bits.
  double FeedByte(TFilterModel& Model, uint8_t Byte) {
    double Bits = 0;
    const uint32_t b = Data.LittleEndian ? Reverse(Byte) : Byte;
    for (int k = 7; k >= 0; --k) {
      const uint32_t Bit = (b >> k) & 1;
      const uint32_t p = std::clamp(PredictBit(Model), 1u, 4095u);
      Bits += Cost(Bit ? p : 4096 - p);
      Globals.Prediction = p;
      UpdateBit(Model, Bit);
    }
    return Bits;
  }

  // Codes Bytes as one block; returns the coded stream.
  std::vector<uint8_t> Encode(TFilterModel& Model, std::span<const uint8_t> Bytes) {
    TMemoryStream Out;
    {
      TRangeCoder Coder(&Out, true);
      Begin(Model);
      for (uint8_t Byte : Bytes) {
        const uint32_t b = Data.LittleEndian ? Reverse(Byte) : Byte;
        for (int k = 7; k >= 0; --k) {
          const uint32_t Bit = (b >> k) & 1;
          const uint32_t p = PredictBit(Model);
          Globals.Prediction = p;
          Coder.Code(p, Bit);
          UpdateBit(Model, Bit);
        }
      }
      Coder.Flush();
    }
    return Out.Bytes();
  }

  // Restores Count bytes of a block from its coded stream.
  std::vector<uint8_t> Decode(TFilterModel& Model, const std::vector<uint8_t>& Packed, size_t Count) {
    TMemoryStream In(Packed);
    TRangeCoder Coder(&In, false);
    Begin(Model);
    std::vector<uint8_t> Bytes;
    Bytes.reserve(Count);
    for (size_t i = 0; i < Count; ++i) {
      for (int k = 0; k < 8; ++k) {
        const uint32_t p = PredictBit(Model);
        Globals.Prediction = p;
        UpdateBit(Model, Coder.Decode(p));
      }
      const uint8_t c = static_cast<uint8_t>(Globals.c4 & 255);
      Bytes.push_back(Data.LittleEndian ? Reverse(c) : c);
    }
    return Bytes;
  }

  TParseData Data;
  TGlobalInfo Globals;
  TRingBuffer Ring{18};
  TMixer Mixer{kMixerInputs, kMixerVectors, kMixerSets, false};
  uint32_t LastSelector = 0;  // what the model's last Predict returned
  uint32_t Inputs = 0;        // inputs the model's last Predict added
  std::string Broken;         // breaches of the model's budget, empty while it keeps it

 private:
  static uint8_t Reverse(uint8_t b) {
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k) r = static_cast<uint8_t>(r << 1 | ((b >> k) & 1));
    return r;
  }
  static double Cost(uint32_t p) { return -std::log2(p / 4096.0); }

  uint8_t fFill;
};

struct TBlockRoundTrip {
  std::vector<uint8_t> Packed;
  std::vector<uint8_t> Restored;
  std::string Broken;  // budget breaches seen while encoding or decoding
};

// Encodes Bytes with one model and decodes them with a second, freshly built one (as
// compression and decompression would); MakeModel returns a std::unique_ptr to a model.
template <class TMake>
TBlockRoundTrip RoundTripBlock(TMake MakeModel, const TParseData& Data, std::span<const uint8_t> Bytes,
                               uint8_t RingFill = 127) {
  TBlockRoundTrip r;
  auto Encoder = MakeModel();
  TBlockModelDriver Enc(Data, RingFill);
  r.Packed = Enc.Encode(*Encoder, Bytes);
  auto Decoder = MakeModel();
  TBlockModelDriver Dec(Data, RingFill);
  r.Restored = Dec.Decode(*Decoder, r.Packed, Bytes.size());
  r.Broken = Enc.Broken + Dec.Broken;
  return r;
}

}  // namespace tavo::test
