// SPDX-License-Identifier: MIT
#include "filter/Filter.h"

#include <utility>

namespace tavo {

TFilter::TFilter(const TCompressionFlags& Flags, TIOMode Mode, TRingBuffer* Buffer, TMatchModel* Match,
                 TRecordModel* Record, PCompressionInfo Info, TCallback Callback, TAutoResetEvent* Event,
                 const std::atomic<bool>* Terminated, const std::atomic<bool>* Suspended)
    : Ring(Buffer),
      MatchModel(Match),
      RecordModel(Record),
      fFlags(Flags),
      fMode(Mode),
      fInfo(Info),
      fCallback(std::move(Callback)),
      fEvent(Event),
      fTerminated(Terminated),
      fSuspended(Suspended) {}

TFilter::~TFilter() = default;

void TFilter::WaitWhilePaused() {
  // Re-check after every wake-up: a stale signal from an earlier resume must not end the pause.
  while (fSuspended->load() && !fTerminated->load()) fEvent->Wait();
}

bool TFilter::ProcessActive(TBufferHandler&, TRangeCoder&) { return false; }

}  // namespace tavo
