// SPDX-License-Identifier: MIT
#include "transforms/InStepCheck.h"

#include <algorithm>

namespace tavo {

TInStepCheck::TInStepCheck(const TCompressionFlags& Flags)
    : fQueue(TTransformScheduler::CreateQueue(Flags, mdOutput)) {}

void TInStepCheck::Before(const TBufferHandler& Reader) {
  const uint32_t i = Reader.Position();
  if (fReplay.Size() != Reader.Size()) fReplay.SetSize(Reader.Size());
  if (i != fNext) Gap(i);
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{i} + TTransform::kLag, Reader.Size()));
  const uint8_t* ahead = Reader.Buffer.Data + Reader.Buffer.Offset;
  for (uint32_t k = std::max(fKept, i); k < end; ++k) fInput[k % kRing] = ahead[k - i];
  fKept = std::max(fKept, end);
}

void TInStepCheck::After(const TBufferHandler& Reader, bool Ran) {
  const uint32_t i = Reader.Position();
  fReplay.WriteByte(Reader.LoadByte());
  fRan = (fRan << 1) | (Ran ? 1u : 0u);
  fNext = i + 1;
  // A decompressor runs its transforms after writing byte i for the unit at i - 63.
  if (fRan >> 63) TTransformScheduler::RunQueue(fQueue, fReplay);
  if (i >= TTransform::kLag - 1) CompareUpTo(i - (TTransform::kLag - 1) + 1);
  if (fNext == Reader.Size()) Finish();
}

void TInStepCheck::Compare(uint32_t j) {
  if (fReplay.Behind(j) == fInput[j % kRing] || fDiverged) return;
  fDiverged = true;
  fFirstDifference = j;
}

void TInStepCheck::CompareUpTo(uint32_t End) {
  for (; fCompared < End; ++fCompared) Compare(fCompared);
}

void TInStepCheck::Finish() { CompareUpTo(fNext); }

void TInStepCheck::Gap(uint32_t i) {
  // The filter coded a block, which no transform sees. Units that ran within the last 63
  // positions before it could only be undone with bytes inside the block; the filter
  // keeps the transforms off there, so finding one means the sides may differ.
  Finish();
  if (fRan & ~(uint64_t{1} << 63)) {
    if (!fDiverged) fFirstDifference = fNext;
    fDiverged = true;
  }
  fRan = 0;
  fReplay.Restart(i);
  fNext = fCompared = i;
  fKept = std::max(fKept, i);
}

}  // namespace tavo
