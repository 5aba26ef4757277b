// SPDX-License-Identifier: MIT
#include "transforms/TransformScheduler.h"

#include <algorithm>

#include "transforms/DeltaTransform.h"
#include "transforms/EXETransform.h"
#include "transforms/InStepCheck.h"

namespace tavo {

// The queue holds only the transforms the record selects, EXE first and then Delta. A flags record
// with neither gives an empty queue, and Process then returns at once.
TTransformQueue TTransformScheduler::CreateQueue(const TCompressionFlags& Flags, TIOMode Mode) {
  TTransformQueue q;
  if (Flags.EXE()) q.push_back(std::make_unique<TEXETransform>(Mode, Flags.EXECondJumps() != 0));
  if (Flags.Delta()) q.push_back(std::make_unique<TDeltaTransform>(Mode));
  // The sort puts an exclusive transform ahead of every non-exclusive one, so RunQueue runs it
  // alone and breaks. Otherwise compressing runs higher priorities first and decompressing runs
  // lower ones first, so for distinct priorities the two sides meet the transforms in opposite
  // orders. Because the sort is stable, equal keys keep EXE before Delta in both modes.
  std::stable_sort(q.begin(), q.end(), [Mode](const auto& a, const auto& b) {
    if (a->fExclusive != b->fExclusive) return a->fExclusive;
    return Mode == mdInput ? a->fPriority > b->fPriority : a->fPriority < b->fPriority;
  });
  return q;
}

TTransformScheduler::TTransformScheduler(const TCompressionFlags& Flags, TIOMode Mode, bool CheckInStep)
    : Queue(CreateQueue(Flags, Mode)), fMode(Mode) {
  // The check is built only when compressing, when it is asked for and when some transform was
  // selected. Without it, Diverged and Finish both return false.
  if (Mode == mdInput && CheckInStep && !Queue.empty()) fCheck = std::make_unique<TInStepCheck>(Flags);
}

TTransformScheduler::~TTransformScheduler() = default;

uint32_t TTransformScheduler::QueryStatus() const {
  uint32_t status = 0;
  for (const auto& t : Queue) status |= t->QueryStatus();
  return status;
}

// Before sees the buffer ahead of the transforms, and After is told whether they ran. The check is
// thus called even for bytes the filter lock kept from the transforms.
void TTransformScheduler::ProcessChecked(TBufferHandler& Buffer, bool Run) {
  fCheck->Before(Buffer);
  if (Run) RunQueue(Queue, Buffer);
  fCheck->After(Buffer, Run);
}

bool TTransformScheduler::Diverged() const { return fCheck && fCheck->Diverged(); }

bool TTransformScheduler::Finish() {
  if (fCheck) fCheck->Finish();
  return Diverged();
}

// Only the EXE, EXECondJumps and Delta fields are cleared; every other bit of the record is copied
// as it was.
TCompressionFlags TTransformScheduler::WithoutTransforms(const TCompressionFlags& Flags) {
  TCompressionFlags f = Flags;
  f.SetEXE(0);
  f.SetEXECondJumps(0);
  f.SetDelta(0);
  return f;
}

}  // namespace tavo
