// SPDX-License-Identifier: MIT
#include "frontend/StatusView.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/Container.h"

namespace tavo {

namespace {

// Label i shows Info.Counters.Count[i], so the order here follows that array. Each text holds
// exactly one "%s", which CounterText replaces.
constexpr const char* kCounterFormats[TStatusViewModel::kCounterLabels] = {
    "1bpp images detected: %s",  "4bpp images detected: %s",  "8bpp images detected: %s",
    "24bpp images detected: %s", "32bpp images detected: %s", "Audio streams detected: %s",
    "JPEG images detected: %s",  "GIF images detected: %s",   "RAW images detected: %s"};

// Longest time text that still reads as a duration.
constexpr int64_t kLongestEta = 33554431;

// Formats into a 160-byte stack buffer and returns it as a string. vsnprintf always ends the
// buffer with a terminator, so longer text comes back cut to 159 characters.
__attribute__((format(printf, 1, 2))) std::string Printf(const char* Fmt, ...) {
  char buf[160];
  va_list args;
  va_start(args, Fmt);
  std::vsnprintf(buf, sizeof buf, Fmt, args);
  va_end(args);
  return buf;
}

// Counter i's caption with its value in place of the "%s".
std::string CounterText(int i, const std::string& Value) {
  std::string text = kCounterFormats[i];
  // Swaps the two characters of "%s" for Value: "GIF images detected: %s" with "12" gives "GIF
  // images detected: 12".
  return text.replace(text.find("%s"), 2, Value);
}

double Seconds(IClock::time_point From, IClock::time_point To) {
  // The difference of two clock readings in fractional seconds; it is negative when To comes
  // before From.
  return std::chrono::duration<double>(To - From).count();
}

}  // namespace

// Days, hours and minutes are listed only when non-zero. 3725 gives parts {0, 1, 2} and then its 5
// s, so "1 h, 2 m, 5 s". 90061 fills all three parts and drops its 1 s, giving "1 d, 1 h, 1 m".
std::string TimeText(int64_t Seconds) {
  if (Seconds <= 0) return "-";
  if (Seconds > kLongestEta) return "oo";
  const int64_t parts[3] = {Seconds / 86400, (Seconds % 86400) / 3600, (Seconds % 3600) / 60};
  const char* units[3] = {"d", "h", "m"};
  std::string text;
  int written = 0;
  for (int i = 0; i < 3; ++i) {
    if (parts[i] == 0) continue;
    // written++ tests the count before raising it, so the separator goes only between parts.
    if (written++) text += ", ";
    text += Printf("%lld %s", static_cast<long long>(parts[i]), units[i]);
  }
  // Three larger parts are precise enough; the seconds would only flicker.
  if (Seconds % 60 != 0 && written < 3) {
    if (written) text += ", ";
    text += Printf("%lld s", static_cast<long long>(Seconds % 60));
  }
  return text;
}

// The timestamps start here, so SecondsSinceStart has a base before any BeginJob or Init.
TStatusViewModel::TStatusViewModel(const IClock& Clock) : fClock(Clock) {
  ResetLabels();
  btnPause.Caption = "Pause";
  btnStop.Caption = "Stop";
  fStart = fPrevious = fClock.Now();
}

void TStatusViewModel::ResetLabels() {
  lblETA = "ETA: -";
  lblSpeed = "Speed: -";
  for (int i = 0; i < kCounterLabels; ++i) lblCounters[static_cast<size_t>(i)] = CounterText(i, "-");
}

// fMode picks the decompression or the compression wording when Done arrives. The timestamps are
// set again at Init.
void TStatusViewModel::BeginJob(TProcessingMode Mode) {
  fMode = Mode;
  fStart = fPrevious = fClock.Now();
}

double TStatusViewModel::SecondsSinceStart() const { return Seconds(fStart, fClock.Now()); }

const std::string& TStatusViewModel::LastLine() const {
  // The function-local static lets a reference be returned while Output is empty.
  static const std::string empty;
  return Output.empty() ? empty : Output.back();
}

// Replaces the bottom line in place, which is how the progress line gets rewritten. On an empty
// Output it adds the first line instead.
void TStatusViewModel::SetLastLine(std::string Line) {
  if (Output.empty())
    Output.push_back(std::move(Line));
  else
    Output.back() = std::move(Line);
}

// A zero count leaves its label as it was, so the label keeps "-" or the value from an earlier
// report.
void TStatusViewModel::ShowCounters(const TCompressionInfo& Info) {
  for (int i = 0; i < kCounterLabels; ++i) {
    const uint16_t n = Info.Counters.Count[i];
    if (n != 0) lblCounters[static_cast<size_t>(i)] = CounterText(i, std::to_string(n));
  }
}

// Pages, input edit and buttons once a job has ended, however it ended.
void TStatusViewModel::JobOver() {
  lblETA = "ETA: -";
  lblSpeed = "Speed: -";
  CompressionPageVisible = DecompressionPageVisible = true;
  InputFileNameEnabled = true;
  btnPause.Caption = "Pause";
  btnPause.Tag = 0;
  btnPause.Visible = btnPause.Enabled = false;
  btnStop.Visible = btnStop.Enabled = false;
}

TStatusOutcome TStatusViewModel::Progress(const char* Line, uint64_t Offset, uint64_t Size,
                                          const TCompressionInfo& Info) {
  const IClock::time_point now = fClock.Now();
  const double t = Seconds(fPrevious, now);
  // A report less than half a second after the last shown one changes nothing and returns Ignored,
  // so Revision stays put.
  if (t < 0.5) return TStatusOutcome::Ignored;
  SetLastLine(Line);
  // Size is floored at 1 so the division never divides by zero. 250 of 1000 bytes gives 0.25,
  // shown as 250 of kProgressMax.
  const double fraction = static_cast<double>(Offset) / static_cast<double>(std::max<uint64_t>(Size, 1));
  ProgressBar = std::clamp(static_cast<int>(fraction * kProgressMax), 0, kProgressMax);
  TaskbarValue = ProgressBar;
  // done and t both run from the last shown report, because fPrevOffset and fPrevious only move
  // together, at the end.
  const int64_t done = static_cast<int64_t>(Offset) - static_cast<int64_t>(fPrevOffset);
  const int64_t left = static_cast<int64_t>(Size) - static_cast<int64_t>(Offset);
  // Rounded half to even, as the default floating-point mode does.
  const double eta =
      std::nearbyint(t * static_cast<double>(left) / static_cast<double>(std::max<int64_t>(done, 1)) + 0.5);
  // Example: t = 2 s, done = 1,000,000 and left = 3,000,000 give 6 + 0.5 = 6.5, which rounds to 6
  // and shows "ETA: 6 s". A value past kLongestEta becomes kLongestEta + 1 before the cast, so the
  // conversion stays in range and TimeText prints "oo".
  lblETA = "ETA: " + TimeText(eta > static_cast<double>(kLongestEta) ? kLongestEta + 1 : static_cast<int64_t>(eta));
  // With the same numbers: 1,000,000 / 1024 / 2 = 488.28 KB/s.
  lblSpeed = Printf("Speed: %.2f KB/s", static_cast<double>(done) / 1024.0 / std::max(t, 1e-30));
  ShowCounters(Info);
  fPrevOffset = Offset;
  fPrevious = now;
  // Turns btnPause back on after PauseClicked disabled it.
  btnPause.Enabled = btnStop.Enabled = true;
  return TStatusOutcome::Updated;
}

void TStatusViewModel::NoteTransformsOff(const TCompressionInfo& Info) {
  // fTransformsOffShown is cleared at Init, so the note appears at most once per job.
  if (fTransformsOffShown || !(Info.Data & kTransformsSwitchedOff)) return;
  fTransformsOffShown = true;
  const char* note = "Transforms switched off: they would not have restored this file exactly";
  // The note goes above the bottom line, so the progress line stays last for SetLastLine.
  Output.insert(Output.empty() ? Output.end() : Output.end() - 1, note);
}

TStatusOutcome TStatusViewModel::HandleStatus(const TCompressionInfo& Info) {
  TStatusOutcome outcome = TStatusOutcome::Updated;
  switch (Info.Mode) {
    case TEngineStatus::Init:
      CompressionPageVisible = DecompressionPageVisible = false;
      StatusPageVisible = true;
      ActivePage = TPage::Status;
      InputFileNameEnabled = false;
      btnPause.Tag = 0;
      btnPause.Caption = "Pause";
      btnPause.Visible = btnPause.Enabled = true;
      btnStop.Visible = btnStop.Enabled = true;
      ResetLabels();
      ProgressBar = 0;
      ProgressState = TProgressState::Normal;
      TaskbarValue = 0;
      TaskbarState = TTaskbarState::Normal;
      // Output restarts with a single line, which the first progress report then overwrites
      // through SetLastLine.
      Output.clear();
      Output.push_back("Allocating resources..");
      fTransformsOffShown = false;
      // fPrevOffset goes back to 0, so the first report's speed and ETA count from the start of
      // the input.
      fPrevOffset = 0;
      // Time spent answering an overwrite question is no part of the job's time or speed.
      fStart = fPrevious = fClock.Now();
      break;
    case TEngineStatus::Compress: {
      // Output so far over input read so far: 300 bytes out for 1000 read shows 30.00%.
      const double ratio =
          static_cast<double>(Info.Output.Size) / static_cast<double>(std::max<uint64_t>(Info.Input.Offset, 1)) * 100.0;
      const std::string line = Printf("Compressing.. [Ratio: %.2f%%]", ratio);
      NoteTransformsOff(Info);
      // Compression progress follows the input position; decompression, below, follows the output
      // position.
      outcome = Progress(line.c_str(), Info.Input.Offset, Info.Input.Size, Info);
      break;
    }
    case TEngineStatus::Decompress:
      outcome = Progress("Decompressing..", Info.Output.Offset, Info.Output.Size, Info);
      break;
    case TEngineStatus::Pause:
      SetLastLine("Paused..");
      ProgressState = TProgressState::Paused;
      TaskbarState = TTaskbarState::Paused;
      btnPause.Enabled = true;
      break;
    case TEngineStatus::Resume:
      SetLastLine("Resuming..");
      ProgressState = TProgressState::Normal;
      TaskbarState = TTaskbarState::Normal;
      btnPause.Enabled = true;
      break;
    case TEngineStatus::Done: {
      // The elapsed time runs from the timestamps reset at Init.
      const double elapsed = SecondsSinceStart();
      NoteTransformsOff(Info);
      if (fMode == TProcessingMode::Decompressing) {
        if (Info.Data & kNotVerified)
          Output.insert(Output.empty() ? Output.end() : Output.end() - 1, kNoChecksumNotice);
        SetLastLine(Printf("Done, decompressed in %.1fs", elapsed));
      } else {
        // Unsigned 64-bit: outputs past 2 GiB must not print as negative sizes, nor
        // outputs past 4 GiB as small ones.
        const double ratio =
            static_cast<double>(Info.Output.Size) / static_cast<double>(std::max<uint64_t>(Info.Input.Size, 1)) * 100.0;
        SetLastLine(Printf("Done, compressed to %llu bytes (%.2f%%) in %.1fs",
                           static_cast<unsigned long long>(Info.Output.Size), ratio, elapsed));
      }
      JobOver();
      // JobOver does not touch the counter labels, so this puts the final counts on them.
      ShowCounters(Info);
      ProgressBar = TaskbarValue = 0;
      ProgressState = TProgressState::Normal;
      TaskbarState = TTaskbarState::NoProgress;
      outcome = TStatusOutcome::Finished;
      break;
    }
    case TEngineStatus::Error:
      SetLastLine("An error has occurred!");
      JobOver();
      ProgressState = TProgressState::Error;
      TaskbarState = TTaskbarState::Error;
      outcome = TStatusOutcome::Failed;
      break;
  }
  // Only Progress returns Ignored; every other outcome marks a visible change.
  if (outcome != TStatusOutcome::Ignored) ++Revision;
  return outcome;
}

bool TStatusViewModel::PauseClicked() {
  btnPause.Enabled = false;
  // Tag toggles between 0 and 1. A 1 means paused, and the caption then offers Resume. The button
  // stays disabled until the engine's Pause or Resume report turns it back on.
  btnPause.Tag = btnPause.Tag == 0 ? 1 : 0;
  btnPause.Caption = btnPause.Tag == 1 ? "Resume" : "Pause";
  ++Revision;
  return btnPause.Tag == 1;
}

void TStatusViewModel::ShowCanceled() {
  JobOver();
  ProgressBar = TaskbarValue = 0;
  ProgressState = TProgressState::Normal;
  TaskbarState = TTaskbarState::NoProgress;
  // All the lines the job wrote are replaced by the single cancellation line.
  Output.assign(1, "Canceled by user");
  ++Revision;
}

void TStatusViewModel::SwitchPage(TPage Page) {
  ActivePage = Page;
  // Leaving for another page hides the status page; switching to it does not make it visible.
  if (Page != TPage::Status) StatusPageVisible = false;
  ++Revision;
}

}  // namespace tavo
