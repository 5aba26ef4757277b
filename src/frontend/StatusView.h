// SPDX-License-Identifier: MIT
// What the status page shows, without any toolkit: the texts of every label, the output
// line, the progress value, the button and page states. The window and the command-line
// program both feed it the job's reports and draw from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Records.h"
#include "frontend/Clock.h"

namespace tavo {

// "-" for 0, "oo" beyond 33554431 s, else "1 d, 2 h, 3 m" / "1 h, 2 m, 5 s" style.
std::string TimeText(int64_t Seconds);

enum class TPage { Compression, Decompression, Status };
enum class TProcessingMode { Compressing = 0, Decompressing = 1 };
enum class TProgressState { Normal, Paused, Error };
// NoProgress is also the task-bar indicator's "off".
enum class TTaskbarState { NoProgress, Normal, Paused, Error };

struct TButtonView {
  std::string Caption;
  int Tag = 0;
  bool Visible = false;
  bool Enabled = true;
};

// What the caller has to do after a report.
enum class TStatusOutcome {
  Ignored,  // nothing changed (a progress report inside the half-second limit)
  Updated,
  Finished,  // Done: close the streams (and end the program when it was asked to)
  Failed,    // Error: close the streams; the program stays
};

class TStatusViewModel {
 public:
  static constexpr int kCounterLabels = 9;
  static constexpr int kProgressMax = 1000;

  explicit TStatusViewModel(const IClock& Clock = TSteadyClock::Instance());

  // A job is about to start (its checks and questions come first); the clocks of the
  // speed, ETA and elapsed time restart when it reports Init.
  void BeginJob(TProcessingMode Mode);
  TStatusOutcome HandleStatus(const TCompressionInfo& Info);
  // "Pause"/"Resume" clicked: returns true when the job must be suspended, false when
  // it must be resumed. The button stays disabled until the next report.
  bool PauseClicked();
  // The user stopped the job.
  void ShowCanceled();
  // Switching pages hides the status page.
  void SwitchPage(TPage Page);

  TProcessingMode Mode() const { return fMode; }
  double SecondsSinceStart() const;
  const std::string& LastLine() const;

  // Labels.
  std::string lblETA, lblSpeed;
  std::array<std::string, kCounterLabels> lblCounters;
  // The read-only text box, one line per job.
  std::vector<std::string> Output;
  // Progress bar (0..1000) and task-bar indicator.
  int ProgressBar = 0;
  TProgressState ProgressState = TProgressState::Normal;
  int TaskbarValue = 0;
  TTaskbarState TaskbarState = TTaskbarState::NoProgress;
  TButtonView btnPause, btnStop;
  bool CompressionPageVisible = true, DecompressionPageVisible = true, StatusPageVisible = false;
  TPage ActivePage = TPage::Compression;
  bool InputFileNameEnabled = true;
  // Bumped on every visible change, so a drawer can skip identical frames.
  uint64_t Revision = 0;

 private:
  void ResetLabels();
  void SetLastLine(std::string Line);
  void ShowCounters(const TCompressionInfo& Info);
  void JobOver();
  TStatusOutcome Progress(const char* Line, uint64_t Offset, uint64_t Size, const TCompressionInfo& Info);
  // Once per job, a line above the progress line when the job switched its transforms off.
  void NoteTransformsOff(const TCompressionInfo& Info);

  const IClock& fClock;
  TProcessingMode fMode = TProcessingMode::Compressing;
  IClock::time_point fStart{}, fPrevious{};
  uint64_t fPrevOffset = 0;
  bool fTransformsOffShown = false;
};

}  // namespace tavo
