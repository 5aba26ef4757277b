// SPDX-License-Identifier: MIT
#include "filter/Filter.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "core/Error.h"
#include "core/RawDescriptor.h"
#include "engine/Job.h"
#include "modelling/GlobalInfo.h"
#include "modelling/MixerMemory.h"
#include "modelling/Numeric.h"
#include "modelling/StateTable.h"
#include "models/MatchModel.h"
#include "models/RecordModel.h"

namespace tavo {

namespace {

// Parsers are always called as a decompressing filter calls them: both directions hand
// them the same bytes, the last byte of every block included again (see ParseDue).
constexpr TIOMode kParserView = mdOutput;

inline uint32_t B(bool v) { return v ? 1u : 0u; }

// Bytes per palette entry of a TGA image, once its parser keeps them (0 before).
template <class T>
uint32_t MapSizeOf(const T& Image) {
  if constexpr (requires { Image.MapSize; })
    return static_cast<uint32_t>(Image.MapSize);
  else
    return 0;
}

TFilterPartsFactory PartsOrDefault(const TFilterPartsFactory& Parts) {
  if (Parts) return Parts;
  return [](const TCompressionFlags& f, TIOMode m, TFilterPartsScope s) { return BuildFilterParts(f, m, s); };
}

bool IsImage(TFilterStatus S) { return S >= TFilterStatus::Img1b && S <= TFilterStatus::Img32b; }
bool IsRaw(TFilterStatus S) { return S >= TFilterStatus::ImgRAW && S <= TFilterStatus::ImgRW2; }
// JPEG and GIF blocks run to the end of the stream; their model ends them.
bool RunsToEnd(TFilterStatus S) { return S == TFilterStatus::JPEG || S == TFilterStatus::GIF8x; }

}  // namespace

TFilter::TFilter(const TCompressionFlags& Flags, TIOMode Mode, TRingBuffer* Buffer, TMatchModel* Match,
                 TRecordModel* Record, PCompressionInfo Info, TCallback Callback, TAutoResetEvent* Event,
                 const std::atomic<bool>* Terminated, const std::atomic<bool>* Suspended,
                 const TFilterPartsFactory& PartsFactory, TParseObserver* Observer)
    : Ring(Buffer),
      MatchModel(Buffer ? Match : nullptr),  // the match model learns from the shared ring
      RecordModel(Record),
      fFlags(Flags),
      fMode(Mode),
      fInfo(Info),
      fCallback(std::move(Callback)),
      fEvent(Event),
      fTerminated(Terminated),
      fSuspended(Suspended),
      fObserver(Observer) {
  Parts = PartsOrDefault(PartsFactory)(Flags, Mode, TFilterPartsScope::All);
  Parsers = std::move(Parts.Parsers);
  fActive = !Parsers.empty();
  if (!fActive) {
    Parts = TFilterParts{};  // models and transforms would never run
    return;
  }
  iRing = std::make_unique<TRingBuffer>(kRingExp);
  Mixer = std::make_unique<TMixer>(kMixerInputs, kMixerContexts, kMixerSets, false);
  for (int i = 0; i < 3; ++i) APMs[i] = std::make_unique<TAPM_24>(kAPMStates[i]);
  SSEMixer = std::make_unique<TMixer>(3, 4, 1, false);
}

TFilter::~TFilter() = default;

bool TFilter::HasParsers(const TCompressionFlags& Flags, const TFilterPartsFactory& Parts) {
  return !PartsOrDefault(Parts)(Flags, mdInput, TFilterPartsScope::Parsers).Parsers.empty();
}

uint64_t TFilter::MemoryNeeded(const TCompressionFlags& Flags, const TFilterPartsFactory& PartsFactory) {
  const TFilterParts parts = PartsOrDefault(PartsFactory)(Flags, mdInput, TFilterPartsScope::Parsers);
  if (parts.Parsers.empty()) return 0;
  // The parsers and the models' small heap objects (map arrays, row buffers, vectors) are
  // not in their tables' figures: a fixed allowance keeps the estimate from falling short.
  constexpr uint64_t kSmallObjects = 128 * 1024;
  uint64_t bytes = sizeof(TFilter) + kSmallObjects + parts.MemoryNeeded + TRingBuffer::MemoryNeeded(kRingExp);
  bytes += MixerMemoryNeeded(kMixerInputs, kMixerContexts, kMixerSets) + MixerMemoryNeeded(3, 4, 1);
  for (const uint32_t states : kAPMStates) bytes += TAPM_24::MemoryNeeded(states);
  return bytes;
}

void TFilter::WaitWhilePaused() {
  // Re-check after every wake-up: a stale signal from an earlier resume must not end the pause.
  while (fSuspended->load() && !fTerminated->load()) fEvent->Wait();
}

bool TFilter::ProcessActive(TBufferHandler& Buffer, TRangeCoder& Coder) {
  // A stream this short has no byte a compressing filter could parse ahead of the coder
  // (it parses up to N - 2 from positions below N - 64), so neither side parses any.
  if (Buffer.Size() <= kLookAhead) return false;
  bool coded = false;
  for (;;) {
    const bool due = Status != TFilterStatus::Parsing || ParseDue(Buffer);
    // A record length a parser set for a later position takes effect as the coder reaches
    // it. After the parse step: decompressing, a parser may set one for the very next byte.
    if (RecordModel) RecordModel->Reach(Buffer.Position());
    // A block reported at or past the end never comes due: parsing stops for the rest.
    if (!due || Buffer.Position() < NextPos || Buffer.Position() >= Buffer.Size()) return coded;
    CodeDueBlock(Buffer, Coder);
    if (fMode == mdInput || Terminated()) return true;
    // Decompressing, the transforms resume 63 bytes later, at the block's end as when
    // compressing; parsing resumes at once, and a block may start right here again.
    fLock = kLookAhead - 1;
    coded = true;
  }
}

uint8_t TFilter::RingByte(uint32_t Current, uint32_t Pos) const {
  if (!Ring || Current - Pos > Ring->Size) return 0;
  return Ring->ReadBack(Current - Pos);
}

bool TFilter::ParseDue(TBufferHandler& Buffer) {
  // Both directions hand the parsers bytes 0, 1, ... in order, and after a block ending
  // at E the byte E - 1 (from the shared ring, as coded) again, then E, E + 1, ...; never
  // past N - 2. Compressing reads them 63 ahead of the coder, decompressing just after
  // writing them, so a report reaches both while the coder is still before the block.
  const uint32_t p = Buffer.Position(), N = Buffer.Size();
  if (NextPos > p || p >= N) return false;
  bool reported = false;
  if (fMode == mdInput) {
    if (fFresh) {
      fFresh = false;
      Data.lastPos = fAfterBlock ? p - 1 : p;
      if (fAfterBlock) reported = ParseByte(RingByte(p, p - 1), true);
      fAfterBlock = false;
      if (!reported && p + 1 < N) {
        const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{p} + (kLookAhead - 1), N - 2));
        Buffer.PushOffset();
        for (uint32_t pos = p; pos <= last && !reported; ++pos) reported = ParseByte(Buffer.FetchByte(), false);
        Buffer.PopOffset();
      }
    } else {
      if (p >= N - kLookAhead) return false;
      // The reader keeps 64 bytes past its window, so this stays inside its buffer.
      reported = ParseByte(Buffer.Buffer.Data[Buffer.Buffer.Offset + (kLookAhead - 1)], false);
    }
  } else {
    const bool reparse = fFresh && fAfterBlock;
    if (fFresh) Data.lastPos = p - 1;
    fFresh = fAfterBlock = false;
    reported = ParseByte(reparse ? RingByte(p, p - 1) : Buffer.Buffer.Data[Buffer.Buffer.Offset - 1], reparse);
  }
  if (!reported) {
    NextPos = p + 1;
    return false;
  }
  fLock = NextPos - p;
  return true;
}

bool TFilter::ParseByte(uint8_t B, bool Reparse) {
  Data.buf[1] = (Data.buf[1] << 8) | (Data.buf[0] >> 24);
  Data.buf[0] = (Data.buf[0] << 8) | B;
  const uint32_t at = Data.lastPos;
  if (fObserver) [[unlikely]]
    fObserver->Parsed(at, B, Reparse);
  // The parsers' Offset is the position right after the byte, in both directions (a
  // decompressing filter's own next position there): after a block, on its last byte
  // handed over again, that is the block's end.
  uint32_t offset = at + 1;
  bool reported = false;
  for (auto& parser : Parsers) {
    if (parser->Parse(B, kParserView, RecordModel, Data, FileType, Status, offset)) {
      reported = true;
      break;
    }
  }
  Data.lastPos = at + 1;
  if (!reported && Status == TFilterStatus::Parsing && offset == at + 1) return false;
  const uint32_t previous = NextPos;
  NextPos = offset;
  fReportAt = at;
  const bool accepted = reported && Acceptable(Reparse);
  if (fObserver) [[unlikely]]
    fObserver->Reported(
        TParseReport{Status, NextPos, Data.Size, Data.Info, Data.Info2, Data.ChunkSize, Data.LittleEndian, accepted});
  if (accepted) return true;
  // Refused: as if this byte had ended a block of no length, except that the byte window
  // and the position go on, so both directions simply continue with the next byte.
  Status = TFilterStatus::Parsing;
  NextPos = previous;
  const uint32_t buf0 = Data.buf[0], buf1 = Data.buf[1], last = Data.lastPos;
  Data = TParseData{};
  Data.buf[0] = buf0;
  Data.buf[1] = buf1;
  Data.lastPos = last;
  return false;
}

TFilterModel* TFilter::ModelFor(TFilterStatus S) const {
  switch (S) {
    case TFilterStatus::Img1b:
      return Parts.Model(TBlockModel::Img1b);
    case TFilterStatus::Img4b:
      return Parts.Model(TBlockModel::Img4b);
    case TFilterStatus::Img8b:
      return Parts.Model(TBlockModel::Img8b);
    case TFilterStatus::Img24b:
      return Parts.Model(TBlockModel::Img24b);
    case TFilterStatus::Img32b:
      return Parts.Model(TBlockModel::Img32b);
    case TFilterStatus::Audio:
      return Parts.Model(TBlockModel::Audio);
    case TFilterStatus::JPEG:
      return Parts.Model(TBlockModel::JPEG);
    case TFilterStatus::GIF8x:
      return Parts.Model(TBlockModel::GIF);
    case TFilterStatus::ImgRAW:
      return Parts.Model(TBlockModel::RAW);
    case TFilterStatus::SONYcRAW:
      return Parts.Model(TBlockModel::ARW);
    case TFilterStatus::ImgRW2:
      return Parts.Model(TBlockModel::RW2);
    default:
      return nullptr;
  }
}

bool TFilter::Acceptable(bool Reparse) const {
  // Everything here is known alike to both directions when the report is made: the report
  // itself, the position of the byte it was made on and how the last block ended.
  if (!ModelFor(Status)) return false;  // also refuses an unknown status
  const uint32_t start = NextPos;
  if (start <= fReportAt || Data.Offset != start) return false;
  // After a block that coded nothing, the byte before it is handed over again: the same
  // report there would end the same way for ever.
  if (Reparse && fEmptyEnd && start == fReportAt + 1) return false;
  if ((IsImage(Status) || IsRaw(Status)) && (Data.Width == 0 || Data.Height == 0)) return false;
  if (IsImage(Status) && Data.Info == 0) return false;  // the row length
  if (Status == TFilterStatus::ImgRAW && !raw::DescriptorSound(Data.Info, Data.Width)) return false;
  const bool colour = Status == TFilterStatus::Img24b || Status == TFilterStatus::Img32b;
  if (colour && Parts.ColorTransform && Data.ChunkSize != 3 && Data.ChunkSize != 4) return false;
  if (Status == TFilterStatus::Audio && Data.Info2 != 0 && Parts.DeltaTransform && Data.ChunkSize != 1 &&
      Data.ChunkSize != 2)
    return false;
  return true;
}

bool TFilter::PaletteIsGrey(uint32_t P, uint32_t Start) {
  // Entries of three or four bytes; grey while every entry's components are equal (and a
  // fourth byte is 0 or 255). The bytes come from the shared ring, which both directions
  // filled alike, whenever the palette was parsed.
  // The scan stays linear in the stream: a palette lies in its own header, after the
  // position where parsing last resumed, and each block starts after the last one.
  Tag = P > 0 ? 256 : 0;
  if (P == 0 || Start <= P || !Ring || Start - P > Ring->Size) Tag = 0;
  const uint32_t e = FileType == TFileType::BMP || (FileType == TFileType::TGA && MapSizeOf(Data.TGA) > 3) ? 4 : 3;
  for (uint32_t pos = P; Tag != 0 && pos < Start; ++pos) {
    const uint32_t b = RingByte(Start, pos);
    const uint32_t k = (pos - P) % e;
    if (k == 0)
      Tag = (Tag & 256) + b;
    else if (k == 3)
      Tag = (b == 0 || b == 255) ? Tag & 256 : 0;
    else
      Tag = b == (Tag & 255) ? Tag & 511 : 0;
  }
  const bool grey = (Tag & 256) != 0;
  Tag = 0;
  return grey;
}

void TFilter::ResumeAt(uint32_t Start, uint32_t End) {
  Status = TFilterStatus::Parsing;
  Data = TParseData{};
  NextPos = End;
  fFresh = fAfterBlock = true;
  fEmptyEnd = End == Start;
}

void TFilter::CodeDueBlock(TBufferHandler& Buffer, TRangeCoder& Coder) {
  const uint32_t start = Buffer.Position(), N = Buffer.Size();
  TFilterModel* model = ModelFor(Status);
  TBlockModel slot = TBlockModel::Count;
  switch (Status) {
    case TFilterStatus::Img8b:
      if (PaletteIsGrey(Data.Info2, start)) Data.PixelFormat = pfGrayScale;
      if (Data.PixelFormat == pfGrayScale && Parts.Model(TBlockModel::Img8bGrayScale)) {
        model = Parts.Model(TBlockModel::Img8bGrayScale);
        slot = TBlockModel::Img8bGrayScale;
      } else {
        slot = TBlockModel::Img8b;
      }
      break;
    case TFilterStatus::GIF8x:
      // The LZW code size sits just before the data; a frame whose size is not 2..8 is no
      // GIF block after all, and parsing resumes at its start.
      Data.Info2 = RingByte(start, start - 1);
      if (Data.Info2 < 2 || Data.Info2 > 8) model = nullptr;
      break;
    default:
      break;
  }
  if (!model) {  // only a refused GIF frame; reports without a model never get here
    ResumeAt(start, start);
    return;
  }
  if (slot == TBlockModel::Count)
    for (size_t i = 0; i < kBlockModelCount; ++i)
      if (Parts.Models[i].Model.get() == model) slot = static_cast<TBlockModel>(i);

  // 1. Fresh per-block state.
  Globals = TGlobalInfo{};
  Globals.c0 = 1;
  Globals.Misses.Data = 0xFFFFFFFFu;
  Globals.Position = start;
  if (const auto& prepare = Parts.Slot(slot).Prepare) prepare(*model, Data);
  model->fActive = true;
  model->Reset();

  // 2. The status page counts blocks by kind, camera raw kinds under RAW.
  TFilterStatus counted = Status;
  if (counted == TFilterStatus::SONYcRAW || counted == TFilterStatus::ImgRW2) counted = TFilterStatus::ImgRAW;
  if (fInfo->Counters[counted] < UINT16_MAX) fInfo->Counters[counted] += 1;

  // 3. Length, clipped to the stream (start < N, checked when the block was reported).
  uint32_t n = Data.Size;
  if (RunsToEnd(Status) || n > N - start) n = N - start;

  // 4. The block's transform.
  TBlockTransform* transform = nullptr;
  switch (Status) {
    case TFilterStatus::Img24b:
    case TFilterStatus::Img32b:
      transform = Parts.ColorTransform.get();
      break;
    case TFilterStatus::Audio:
      if (Data.Info2 != 0 && Parts.DeltaTransform) {
        transform = Parts.DeltaTransform.get();
        // The sample before the block, from the shared ring in both directions: the
        // writer may no longer hold it.
        transform->Reset(static_cast<uint16_t>(RingByte(start, start - 2) | (RingByte(start, start - 1) << 8)));
      }
      break;
    case TFilterStatus::ImgRAW:
      if (Parts.EndianTransform) {
        if ((Data.Info & 0x3F0) == 0x2F0) {  // 16-bit little-endian samples
          Data.ChunkSize = 2;
          transform = Parts.EndianTransform.get();
        } else if ((Data.Info & 0x2FF) == 0x2BB) {  // packed 12-bit little-endian samples
          Data.ChunkSize = 3;
          transform = Parts.EndianTransform.get();
        }
        if (transform) {
          Data.LittleEndian = false;
          Data.Info ^= 0x200;
        }
      }
      break;
    case TFilterStatus::ImgRW2:
      transform = Parts.RW2Transform.get();
      break;
    default:
      break;
  }
  if (transform && Status != TFilterStatus::Audio) transform->Reset(0);

  // The block ring starts from a neutral history.
  uint32_t fill = 127;
  if (Status == TFilterStatus::Img1b) fill = 0xCC;
  if (Status == TFilterStatus::Img4b) fill = 0x77;
  if (!RunsToEnd(Status)) {
    std::memset(iRing->Buffer, static_cast<int>(fill), size_t{iRing->Size} + 1);
    iRing->uOffset = iRing->uPosition = 0;
  }

  // 5. Stretches with progress, pause and stop in between.
  while (n > 0 && !Terminated()) {
    if (fMode == mdInput)
      CodeBytes<mdInput>(Buffer, Coder, *model, transform, n);
    else
      CodeBytes<mdOutput>(Buffer, Coder, *model, transform, n);
    Report(Buffer, Coder);
  }

  // 6. Parsing resumes after the block.
  if (fObserver) [[unlikely]]
    fObserver->Coded(start, Buffer.Position() - start, Status);
  pStatus = Status;
  ResumeAt(start, Buffer.Position());
}

template <TIOMode M>
void TFilter::CodeBytes(TBufferHandler& Buffer, TRangeCoder& Coder, TFilterModel& Model, TBlockTransform* Transform,
                        uint32_t& n) {
  for (uint32_t k = 0; k < kStretch && n > 0; ++k) {
    // Taken once per byte, so that both directions reverse the same bytes even if a model
    // changed the flag while learning.
    const bool reverse = Data.LittleEndian;
    Globals.c0 = 1;
    Globals.BitCount = 0;
    if constexpr (M == mdInput) {
      if (Transform) Transform->Process(Buffer, Data);
      uint32_t b = Buffer.NextByte();
      if (reverse) b = ReverseBits(b);
      for (int i = 7; i >= 0; --i) {
        const uint32_t bit = (b >> i) & 1;
        const uint32_t p = PredictBit(Model);
        Globals.Prediction = p;
        Coder.Code(p, bit);
        UpdateBit(Model, bit);
      }
    } else {
      for (int i = 0; i < 8; ++i) {
        const uint32_t p = PredictBit(Model);
        Globals.Prediction = p;
        UpdateBit(Model, Coder.Decode(p));
      }
      const uint32_t c = reverse ? ReverseBits(Globals.c0) : Globals.c0;
      Buffer.WriteByte(static_cast<uint8_t>(c));
      if (Transform) Transform->Process(Buffer, Data);
    }
    n = Model.fActive ? n - 1 : 0;
  }
}

uint32_t TFilter::PredictBit(TFilterModel& Model) {
  TMatchModel* mm = MatchModel;
  // 1. A very long match alone decides the bit (never on bit-reversed bytes).
  if (!Data.LittleEndian && mm && (mm->Len > 4095 || mm->fBypass)) {
    mm->fBypass = true;
    mm->PredictBypass();
    return mm->fBypassPrediction;
  }
  // 2.-3. The constant input, the match model, then the block model.
  Mixer->AddStretched(kConstantInput);
  uint32_t len = 0;
  if (mm) {
    mm->Predict(*Mixer);
    len = mm->Len;
  }
  uint32_t v = Model.Predict(Globals, *Mixer);
  assert(v < 1024 && "a block model's context must stay below 1024");
  v &= 1023;
  // 4. The filter's own weight set: match length class and bit position.
  const uint32_t l = len <= 8 ? len : 9 + B(len >= 12) + B(len >= 16) + B(len >= 32);
  Mixer->SetContext(8 * l + Globals.BitCount, kOwnSetRange);
  const uint32_t pr = Mixer->Predict(0);
  // 5.-6. Three APMs refine it; a small mixer weighs their votes.
  const uint32_t kind = static_cast<uint32_t>(Status) - 1;
  SSEMixer->AddStretched(Stretch(APMs[0]->Refine(pr, 256 * kind + Globals.c0)));
  SSEMixer->AddStretched(Stretch(APMs[1]->Refine(pr, 8192 * kind + 1024 * Globals.BitCount + v)));
  SSEMixer->AddStretched(Stretch(APMs[2]->Refine(pr, 256 * StateTable[Globals.Misses.State].Count1 + v / 4)));
  SSEMixer->SetContext(v & 3, 4);
  return SSEMixer->Predict(0);
}

void TFilter::UpdateBit(TFilterModel& Model, uint32_t Bit) {
  // Advance the filter's record: miss history, partial byte and, at a byte's end, the
  // byte histories and both rings (the coded byte, bit-reversed where the block is).
  TGlobalInfo& g = Globals;
  AdvanceCodedBit(g, Bit, Ring);
  if (g.BitCount == 8) iRing->Add(static_cast<uint8_t>(g.c0));
  TMatchModel* mm = MatchModel;
  if (!Data.LittleEndian && mm && mm->fBypass) {
    mm->Update(g, *Ring);
    return;
  }
  if (mm) mm->Update(g, *Ring);
  Model.Update(g, Data, *iRing);
  Mixer->Update(Bit);
  SSEMixer->Update(Bit);
  for (auto& apm : APMs) apm->Update(Bit, 255);
}

void TFilter::Report(const TBufferHandler& Buffer, const TRangeCoder& Coder) {
  if (fMode == mdInput) {
    fInfo->Input.Offset = Buffer.Position();
    fInfo->Output.Size = (Coder.Stream ? Coder.Stream->Position() : 0) + Coder.Offset;
    fInfo->Mode = TEngineStatus::Compress;
  } else {
    // A stream cut short decodes as zeros for ever; a long block must not go on with them.
    Require(Coder.Overrun() <= TRangeCoder::kMaxOverrun, TErrorKind::Truncated, kTruncatedMessage);
    fInfo->Output.Offset = Buffer.Position();
    fInfo->Mode = TEngineStatus::Decompress;
  }
  if (fSuspended->load(std::memory_order_relaxed))
    WaitWhilePaused();
  else if (!Terminated() && fCallback)
    fCallback();
}

}  // namespace tavo
