// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/Container.h"
#include "frontend/StatusView.h"

using tavo::TCompressionInfo;
using tavo::TEngineStatus;
using tavo::TFilterStatus;
using tavo::TManualClock;
using tavo::TProcessingMode;
using tavo::TProgressState;
using tavo::TStatusOutcome;
using tavo::TStatusViewModel;
using tavo::TTaskbarState;

namespace {

// Only Mode is set; the other fields keep TCompressionInfo's defaults.
TCompressionInfo Report(TEngineStatus Mode) {
  TCompressionInfo i;
  i.Mode = Mode;
  return i;
}

// Offset bytes of a Size-byte input consumed so far, with OutSize bytes written.
TCompressionInfo CompressReport(uint64_t Offset, uint64_t Size, uint64_t OutSize) {
  auto i = Report(TEngineStatus::Compress);
  i.Input.Offset = Offset;
  i.Input.Size = Size;
  i.Output.Size = OutSize;
  return i;
}

// The view reads time from a manual clock, so each case moves time with Advance and gets exact
// rate limits, speeds, ETAs and elapsed times.
class StatusView : public ::testing::Test {
 protected:
  // A job here begins with BeginJob followed by an Init report, which has to come back as Updated.
  void Start(TProcessingMode Mode) {
    view.BeginJob(Mode);
    EXPECT_EQ(view.HandleStatus(Report(TEngineStatus::Init)), TStatusOutcome::Updated);
  }
  TManualClock clock;
  // Members are built in declaration order, so clock exists before view takes it.
  TStatusViewModel view{clock};
};

TEST_F(StatusView, InitShowsTheStatusPageAndResetsEverything) {
  // A stale label is set first to show that Init resets the counters to "-".
  view.lblCounters[3] = "stale";
  Start(TProcessingMode::Compressing);
  EXPECT_TRUE(view.StatusPageVisible);
  EXPECT_FALSE(view.CompressionPageVisible);
  EXPECT_FALSE(view.DecompressionPageVisible);
  EXPECT_EQ(view.ActivePage, tavo::TPage::Status);
  EXPECT_FALSE(view.InputFileNameEnabled);
  EXPECT_TRUE(view.btnPause.Visible && view.btnPause.Enabled && view.btnStop.Visible);
  EXPECT_EQ(view.btnPause.Caption, "Pause");
  EXPECT_EQ(view.Output, std::vector<std::string>{"Allocating resources.."});
  EXPECT_EQ(view.lblETA, "ETA: -");
  EXPECT_EQ(view.lblSpeed, "Speed: -");
  EXPECT_EQ(view.lblCounters[0], "1bpp images detected: -");
  EXPECT_EQ(view.lblCounters[3], "24bpp images detected: -");
  EXPECT_EQ(view.lblCounters[8], "RAW images detected: -");
  EXPECT_EQ(view.TaskbarState, TTaskbarState::Normal);
}

TEST_F(StatusView, ProgressShowsRatioEtaSpeedAndCountersAtMostTwiceASecond) {
  Start(TProcessingMode::Compressing);
  // A report 300 ms after Init is Ignored, and Revision, text and bar stay as they were.
  clock.Advance(std::chrono::milliseconds(300));
  const uint64_t before = view.Revision;
  EXPECT_EQ(view.HandleStatus(CompressReport(25000, 100000, 6250)), TStatusOutcome::Ignored);
  EXPECT_EQ(view.Revision, before);
  EXPECT_EQ(view.LastLine(), "Allocating resources..");
  EXPECT_EQ(view.ProgressBar, 0);

  clock.Advance(std::chrono::milliseconds(700));  // one second since the start
  auto info = CompressReport(25000, 100000, 6250);
  info.Counters[TFilterStatus::Img24b] = 2;
  info.Counters[TFilterStatus::ImgRAW] = 1;
  EXPECT_EQ(view.HandleStatus(info), TStatusOutcome::Updated);
  // The ratio is output over input consumed: 6250 / 25000 = 25.00%. The progress line replaces the
  // last line, so Output still holds one line.
  EXPECT_EQ(view.LastLine(), "Compressing.. [Ratio: 25.00%]");
  EXPECT_EQ(view.Output.size(), 1u);
  // The bar runs from 0 to 1000: 25000 of 100000 gives 250.
  EXPECT_EQ(view.ProgressBar, 250);
  EXPECT_EQ(view.TaskbarValue, 250);
  // 75000 bytes left at 25000 bytes per second: 3 s, plus half a second, rounded half to even.
  EXPECT_EQ(view.lblETA, "ETA: 4 s");
  // 25000 bytes in one second, divided by 1024, gives 24.41 KB/s.
  EXPECT_EQ(view.lblSpeed, "Speed: 24.41 KB/s");
  EXPECT_EQ(view.lblCounters[3], "24bpp images detected: 2");
  EXPECT_EQ(view.lblCounters[8], "RAW images detected: 1");
  EXPECT_EQ(view.lblCounters[0], "1bpp images detected: -");

  // Speed and ETA use only what happened since the previous display.
  clock.Advance(std::chrono::seconds(2));
  // Between displays, 50000 bytes in 2 s is again 25000 per second, hence the same speed; the
  // ratio is 15000 / 75000 = 20.00%.
  EXPECT_EQ(view.HandleStatus(CompressReport(75000, 100000, 15000)), TStatusOutcome::Updated);
  EXPECT_EQ(view.LastLine(), "Compressing.. [Ratio: 20.00%]");
  EXPECT_EQ(view.lblETA, "ETA: 2 s");  // 2 * 25000 / 50000 + 0.5 = 1.5 -> 2
  EXPECT_EQ(view.lblSpeed, "Speed: 24.41 KB/s");
  EXPECT_EQ(view.ProgressBar, 750);

  clock.Advance(std::chrono::seconds(1));
  // Size doubling to 200000 leaves 100000 bytes to go.
  EXPECT_EQ(view.HandleStatus(CompressReport(100000, 200000, 16000)), TStatusOutcome::Updated);
  EXPECT_EQ(view.lblETA, "ETA: 4 s");  // 1 * 100000 / 25000 + 0.5 = 4.5 -> 4 (half to even)
}

TEST_F(StatusView, StalledOrLongJobsShowInfiniteEta) {
  Start(TProcessingMode::Compressing);
  // After 10 hours with one byte done, the ETA for almost 4 GiB is shown as "oo" instead of a
  // number.
  clock.Advance(std::chrono::hours(10));
  view.HandleStatus(CompressReport(1, 0xFFFFFFFFu, 1));
  EXPECT_EQ(view.lblETA, "ETA: oo");
  clock.Advance(std::chrono::seconds(1));
  // No progress since the last display: divide by one byte, not by zero.
  view.HandleStatus(CompressReport(1, 0xFFFFFFFFu, 1));
  EXPECT_EQ(view.lblETA, "ETA: oo");
  // No bytes since the previous display give a speed of 0.00.
  EXPECT_EQ(view.lblSpeed, "Speed: 0.00 KB/s");
}

// Decompression takes bar and speed from the Output side. 3600 KiB of 3601 KiB is 999.7, shown as
// 999. 3600 KiB in one second gives 3600.00 KB/s. The 1 KiB left takes about 0.0003 s, and adding
// 0.5 rounds that to 1 s. The progress line shows no ratio.
TEST_F(StatusView, DecompressionProgressComesFromTheOutputSide) {
  Start(TProcessingMode::Decompressing);
  clock.Advance(std::chrono::seconds(1));
  auto info = Report(TEngineStatus::Decompress);
  info.Output.Offset = 3600 * 1024;
  info.Output.Size = 3601 * 1024;
  EXPECT_EQ(view.HandleStatus(info), TStatusOutcome::Updated);
  EXPECT_EQ(view.LastLine(), "Decompressing..");
  EXPECT_EQ(view.ProgressBar, 999);
  EXPECT_EQ(view.lblSpeed, "Speed: 3600.00 KB/s");
  EXPECT_EQ(view.lblETA, "ETA: 1 s");

  clock.Advance(std::chrono::milliseconds(2500));
  // Elapsed time counts from Init: 1 s + 2.5 s is shown as 3.5s.
  EXPECT_EQ(view.HandleStatus(Report(TEngineStatus::Done)), TStatusOutcome::Finished);
  EXPECT_EQ(view.LastLine(), "Done, decompressed in 3.5s");
}

// PauseClicked returns true when the job must be suspended and false when it must resume. It flips
// the caption at once but keeps the button disabled until the engine's Pause report arrives. Pause
// and Resume reports replace the last line, so Output keeps one line.
TEST_F(StatusView, PauseResumeAndTheButton) {
  Start(TProcessingMode::Compressing);
  EXPECT_TRUE(view.PauseClicked());  // must suspend
  EXPECT_FALSE(view.btnPause.Enabled);
  EXPECT_EQ(view.btnPause.Caption, "Resume");
  view.HandleStatus(Report(TEngineStatus::Pause));
  EXPECT_EQ(view.LastLine(), "Paused..");
  EXPECT_EQ(view.ProgressState, TProgressState::Paused);
  EXPECT_EQ(view.TaskbarState, TTaskbarState::Paused);
  EXPECT_TRUE(view.btnPause.Enabled);

  EXPECT_FALSE(view.PauseClicked());  // must resume
  EXPECT_EQ(view.btnPause.Caption, "Pause");
  view.HandleStatus(Report(TEngineStatus::Resume));
  EXPECT_EQ(view.LastLine(), "Resuming..");
  EXPECT_EQ(view.ProgressState, TProgressState::Normal);
  EXPECT_EQ(view.TaskbarState, TTaskbarState::Normal);
  EXPECT_EQ(view.Output.size(), 1u);
}

TEST_F(StatusView, CompressedSizesPast4GiBAreShownWhole) {
  // An input just under 4 GiB that does not compress gives an output past 4 GiB.
  Start(TProcessingMode::Compressing);
  clock.Advance(std::chrono::seconds(1));
  // 5000000000 / 4000000000 = 125.00%.
  view.HandleStatus(CompressReport(4000000000u, 4294967295u, 5000000000u));
  EXPECT_EQ(view.LastLine(), "Compressing.. [Ratio: 125.00%]");
  auto done = Report(TEngineStatus::Done);
  done.Input.Offset = done.Input.Size = 4294967295u;
  done.Output.Size = uint64_t{4294967295u} + 100000000u;
  view.HandleStatus(done);
  // 4394967295 / 4294967295 = 102.33%, and the whole byte count is printed even though it doesn't
  // fit in 32 bits.
  EXPECT_EQ(view.LastLine(), "Done, compressed to 4394967295 bytes (102.33%) in 1.0s");
}

// Done takes 1 s + 11 s = 12.0s, and 3000000000 / 1000000 = 300000.00%. Done clears ETA and speed,
// shows the counters carried by the Done report, restores the pages and input name, hides both
// buttons, and resets bar and taskbar.
TEST_F(StatusView, DoneReportsSizeRatioAndTimeAndRestoresThePages) {
  Start(TProcessingMode::Compressing);
  clock.Advance(std::chrono::seconds(1));
  view.HandleStatus(CompressReport(50, 100, 10));
  clock.Advance(std::chrono::milliseconds(11000));
  auto done = Report(TEngineStatus::Done);
  done.Input.Offset = done.Input.Size = 1000000;
  done.Output.Size = 3000000000u;  // past 2^31: still printed as a size
  done.Counters[TFilterStatus::Audio] = 4;
  EXPECT_EQ(view.HandleStatus(done), TStatusOutcome::Finished);
  EXPECT_EQ(view.LastLine(), "Done, compressed to 3000000000 bytes (300000.00%) in 12.0s");
  EXPECT_EQ(view.lblETA, "ETA: -");
  EXPECT_EQ(view.lblSpeed, "Speed: -");
  EXPECT_EQ(view.lblCounters[5], "Audio streams detected: 4");
  EXPECT_TRUE(view.CompressionPageVisible && view.DecompressionPageVisible && view.InputFileNameEnabled);
  EXPECT_FALSE(view.btnPause.Visible || view.btnPause.Enabled || view.btnStop.Visible || view.btnStop.Enabled);
  EXPECT_EQ(view.ProgressBar, 0);
  EXPECT_EQ(view.TaskbarState, TTaskbarState::NoProgress);

  // A view given Done straight after Init has 0 bytes on both sides and shows 0.00% rather than
  // "empty original".
  TStatusViewModel empty{clock};
  empty.BeginJob(TProcessingMode::Compressing);
  empty.HandleStatus(Report(TEngineStatus::Init));
  EXPECT_EQ(empty.HandleStatus(Report(TEngineStatus::Done)), TStatusOutcome::Finished);
  EXPECT_EQ(empty.LastLine(), "Done, compressed to 0 bytes (0.00%) in 0.0s");
}

// kNotVerified in Done's Data adds the notice exactly once, and Data 0 adds none. The Done line
// stays last either way.
TEST_F(StatusView, ARestoreWithoutChecksumSaysItWasNotVerified) {
  const std::string notice = tavo::kNoChecksumNotice;
  for (const bool verified : {false, true}) {
    Start(TProcessingMode::Decompressing);
    auto done = Report(TEngineStatus::Done);
    done.Data = verified ? 0 : tavo::kNotVerified;
    EXPECT_EQ(view.HandleStatus(done), TStatusOutcome::Finished);
    EXPECT_EQ(std::count(view.Output.begin(), view.Output.end(), notice), verified ? 0 : 1) << verified;
    EXPECT_EQ(view.LastLine().rfind("Done, decompressed in", 0), 0u);
  }
}

// kTransformsSwitchedOff in Data, even combined with other bits, puts the note once at the top of
// Output, however many reports carry it. The Done line follows it.
TEST_F(StatusView, TransformsSwitchedOffIsSaidOnceAndStays) {
  const std::string note = "Transforms switched off: they would not have restored this file exactly";
  Start(TProcessingMode::Compressing);
  auto progress = CompressReport(50, 100, 10);
  progress.Data = tavo::kTransformsSwitchedOff | 8;
  clock.Advance(std::chrono::seconds(1));
  view.HandleStatus(progress);
  clock.Advance(std::chrono::seconds(1));
  view.HandleStatus(progress);
  auto done = Report(TEngineStatus::Done);
  done.Data = tavo::kTransformsSwitchedOff;
  view.HandleStatus(done);
  ASSERT_EQ(view.Output.size(), 2u);
  EXPECT_EQ(view.Output[0], note);
  EXPECT_EQ(view.LastLine().rfind("Done, compressed to", 0), 0u);
  // A later job without the restart shows no note; the Done report alone also shows it.
  Start(TProcessingMode::Compressing);
  // Starting again clears Output, so only the Done line remains.
  view.HandleStatus(Report(TEngineStatus::Done));
  EXPECT_EQ(view.Output.size(), 1u);
  Start(TProcessingMode::Compressing);
  view.HandleStatus(done);
  EXPECT_EQ(view.Output.front(), note);
}

// The 30 s between BeginJob and Init isn't counted; elapsed time runs from Init, 0.4 s + 1.6 s =
// 2.0s. A report 400 ms after Init is Ignored.
TEST_F(StatusView, TimeSpentBeforeTheJobStartsIsNotCounted) {
  view.BeginJob(TProcessingMode::Decompressing);
  clock.Advance(std::chrono::seconds(30));  // an overwrite question waits for its answer
  view.HandleStatus(Report(TEngineStatus::Init));
  clock.Advance(std::chrono::milliseconds(400));
  auto info = Report(TEngineStatus::Decompress);
  info.Output.Offset = 1024;
  info.Output.Size = 4096;
  EXPECT_EQ(view.HandleStatus(info), TStatusOutcome::Ignored);
  clock.Advance(std::chrono::milliseconds(1600));
  view.HandleStatus(Report(TEngineStatus::Done));
  EXPECT_EQ(view.LastLine(), "Done, decompressed in 2.0s");
}

// Error returns Failed, shows a fixed message and the error state, clears ETA, hides Stop and
// enables the input name again. ShowCanceled replaces Output with one line, resets bar and
// taskbar, hides both buttons and shows the compression page.
TEST_F(StatusView, ErrorAndCancel) {
  Start(TProcessingMode::Compressing);
  clock.Advance(std::chrono::seconds(1));
  view.HandleStatus(CompressReport(50, 100, 10));
  EXPECT_EQ(view.HandleStatus(Report(TEngineStatus::Error)), TStatusOutcome::Failed);
  EXPECT_EQ(view.LastLine(), "An error has occurred!");
  EXPECT_EQ(view.ProgressState, TProgressState::Error);
  EXPECT_EQ(view.lblETA, "ETA: -");
  EXPECT_FALSE(view.btnStop.Visible);
  EXPECT_TRUE(view.InputFileNameEnabled);

  Start(TProcessingMode::Compressing);
  view.ShowCanceled();
  EXPECT_EQ(view.Output, std::vector<std::string>{"Canceled by user"});
  EXPECT_EQ(view.ProgressBar, 0);
  EXPECT_EQ(view.TaskbarState, TTaskbarState::NoProgress);
  EXPECT_FALSE(view.btnPause.Visible || view.btnStop.Visible);
  EXPECT_TRUE(view.CompressionPageVisible);
}

}  // namespace
