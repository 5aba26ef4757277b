// SPDX-License-Identifier: MIT
// Jobs run from the window: real compression and restoring, the checks before a job,
// pause, resume and stop, closing the window, failures and the command line.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>

#include <filesystem>
#include <random>
#include <stdexcept>

#include "FormFixture.h"
#include "engine/Container.h"
#include "engine/Predictor.h"

namespace tavo::test {
namespace {

using namespace std::chrono_literals;

// Text with enough repetition to compress, enough variety to exercise the models.
std::string SampleText(size_t Size) {
  // Thirteen words, so rng() % 13 can pick any of them.
  static const char* words[] = {"window",  "status", "the",   "compressed", "file",     "and", "of",
                                "restore", "preset", "model", "a",          "progress", "job"};
  // The fixed seed makes the text identical in every run, so the compressed sizes are
  // reproducible.
  std::mt19937 rng(7);
  std::string text;
  while (text.size() < Size) {
    text += words[rng() % 13];
    // About one word in nine ends a line with ".\n".
    text += rng() % 9 == 0 ? ".\n" : " ";
  }
  // The last word may run past Size, so the text is cut back to exactly Size bytes.
  text.resize(Size);
  return text;
}

std::string RandomBytes(size_t Size) {
  // A fixed seed gives the same bytes on every run.
  std::mt19937 rng(11);
  std::string bytes(Size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// The first preset is the empty record: order-6 contexts, nothing else.
constexpr const char* kPresets = "[PRESET0]\nNAME=Fast\nDATA0=0\nDATA1=0\nEXTRA=0\n";

class JobControl : public FormFixture {
 protected:
  bool Clicked(const char* Button) {
    auto* b = Widget<QPushButton>(Button);
    // Returns false instead of clicking a hidden or disabled button, so a caller can assert that
    // the button was there to press.
    if (!b->isVisibleTo(Form.get()) || !b->isEnabled()) return false;
    b->click();
    return true;
  }
  // A megabyte through a predictor that sleeps for every byte: about a minute.
  bool StartLongJob() {
    // SlowPredictor sleeps once every 8 Update calls, so once per byte. For 1 << 20 bytes at 60 µs
    // each, the job takes about 63 seconds.
    MakeForm(kPresets, SlowPredictor(60us));
    WriteFile(Dir / "big.bin", RandomBytes(1 << 20));
    Form->ChooseInput(Dir / "big.bin");
    // True only if Start was visible and enabled.
    return Clicked("btnStartComp");
  }
  bool WaitForLine(const std::string& Prefix, double Seconds = 120) {
    // rfind with position 0 searches only at the start, so this holds when the last status line
    // begins with Prefix.
    const bool ok = WaitUntil([&] { return LastLine().rfind(Prefix, 0) == 0; }, Seconds);
    // On failure, the message shows the line that was actually last.
    EXPECT_TRUE(ok) << "waiting for \"" << Prefix << "\", last line \"" << LastLine() << '"';
    return ok;
  }
  // Window state once no job runs any more, however it ended.
  void ExpectIdleWindow() {
    // Checks that both option pages are back, the pause and stop buttons are hidden, input is
    // editable and the ETA and speed labels are reset.
    auto* pages = Widget<QTabWidget>("GuiPages");
    EXPECT_TRUE(pages->isTabVisible(0));
    EXPECT_TRUE(pages->isTabVisible(1));
    EXPECT_FALSE(Widget("btnPause")->isVisibleTo(Form.get()));
    EXPECT_FALSE(Widget("btnStop")->isVisibleTo(Form.get()));
    EXPECT_TRUE(Widget("InputFileName")->isEnabled());
    EXPECT_EQ(Widget<QLabel>("lblETA")->text(), "ETA: -");
    EXPECT_EQ(Widget<QLabel>("lblSpeed")->text(), "Speed: -");
    EXPECT_FALSE(Form->JobRunning());
  }
  // Joins every recorded box as "[Caption] Text". Comparing the result with "" then prints any
  // unexpected box in the failure.
  std::string BoxTexts() {
    std::string all;
    for (const auto& b : Dialogs.Boxes) all += "[" + b.Caption + "] " + b.Text + "\n";
    return all;
  }
};

TEST_F(JobControl, CompressesAndRestoresFromTheWindow) {
  MakeForm(kPresets);
  const std::string input = Dir / "notes.txt";
  const std::string text = SampleText(60000);
  WriteFile(input, text);
  Form->ChooseInput(input);
  // Choosing notes.txt names the output notes.lea in the same folder.
  ASSERT_EQ(Text("CompOutputFileName").toStdString(), Dir / "notes.lea");
  ASSERT_TRUE(Clicked("btnStartComp"));
  ASSERT_TRUE(WaitForLine("Done, compressed to "));
  // The Done line can appear before JobRunning drops, so the test waits up to 5 seconds for it to
  // clear.
  WaitUntil([&] { return !Form->JobRunning(); }, 5);
  EXPECT_EQ(BoxTexts(), "");
  ExpectIdleWindow();
  // Index 2 is the status page.
  EXPECT_EQ(ActivePage(), 2);  // the status page stays until the user leaves it
  EXPECT_EQ(Widget<QPlainTextEdit>("Output")->toPlainText().toStdString(), LastLine());

  const std::string packed = ReadFile(Dir / "notes.lea");
  ASSERT_GT(packed.size(), 10u);
  EXPECT_LT(packed.size(), text.size() / 2);
  // The file begins with a length byte: 9 for the nine characters of notes.txt, followed by the
  // name itself.
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 9u);  // "notes.txt"
  EXPECT_EQ(packed.substr(1, 9), "notes.txt");
  // "Done, compressed to <size> bytes (<ratio>%) in <time>s"
  const std::string size = std::to_string(packed.size());
  // The reported size must match the file written.
  EXPECT_NE(LastLine().find(size + " bytes ("), std::string::npos) << LastLine();

  // Leaving the status page hides it.
  Widget<QTabWidget>("GuiPages")->setCurrentIndex(1);
  EXPECT_FALSE(Widget<QTabWidget>("GuiPages")->isTabVisible(2));

  std::filesystem::create_directory(Dir / "out");
  // Choosing the .lea file keeps the existing compressed name, because .lea inputs leave it
  // unchanged.
  Form->ChooseInput(Dir / "notes.lea");
  SetText("DecompOutputFolderName", Dir / "out");
  ASSERT_TRUE(Clicked("btnStartDecomp"));
  ASSERT_TRUE(WaitForLine("Done, decompressed in "));
  WaitUntil([&] { return !Form->JobRunning(); }, 5);
  EXPECT_EQ(BoxTexts(), "");
  ExpectIdleWindow();
  // The name stored in the header, notes.txt, is used in the destination folder.
  EXPECT_EQ(ReadFile(Dir / "out/notes.txt"), text);

  // Restoring again over the restored file asks first; Cancel leaves it alone.
  WriteFile(Dir / "out/notes.txt", "mine");
  // The single queued answer declines the overwrite question.
  Dialogs.Answers = {false};
  // The same folder is given again, this time with a trailing slash.
  SetText("DecompOutputFolderName", Dir / "out/");
  Widget<QTabWidget>("GuiPages")->setCurrentIndex(1);
  ASSERT_TRUE(Clicked("btnStartDecomp"));
  // The only box is the overwrite question, so no job was started and no error was shown.
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Caption, "Action required");
  EXPECT_EQ(Dialogs.Boxes[0].Text, "File notes.txt already exists. Overwrite?");
  EXPECT_FALSE(Form->JobRunning());
  EXPECT_EQ(ReadFile(Dir / "out/notes.txt"), "mine");
}

TEST_F(JobControl, ChecksBeforeAJobStarts) {
  MakeForm(kPresets);
  WriteFile(Dir / "in.txt", "some text");
  WriteFile(Dir / "old.lea", "keep");
  std::string badHeader(1, '\x05');
  badHeader += "a.txt";
  // Flipping the lowest bit means the stored check byte never equals the one NameCheckByte gives
  // for a.txt.
  badHeader += static_cast<char>(NameCheckByte("a.txt") ^ 1);
  // Padding so the file is long enough to hold a header.
  badHeader += std::string(20, '\0');
  WriteFile(Dir / "bad.lea", badHeader);
  std::filesystem::create_directory(Dir / "dest");

  const struct {
    bool compress;
    std::string input, target;  // output file or destination folder
    std::string caption, text;
  } cases[] = {
      {true, Dir / "missing.txt", Dir / "x.lea", "Error", "Input file not found"},
      {true, Dir.Path().string(), Dir / "x.lea", "Error", Dir.Path().string() + " is a folder, not a file"},
      {true, Dir / "in.txt", "", "Error", "Please select a name for the compressed file to be created"},
      {true, Dir / "in.txt", Dir / "in.txt", "Error",
       "The output file " + (Dir / "in.txt") + " is the input file itself"},
      {true, Dir / "in.txt", Dir / "old.lea", "Action required",
       "File " + (Dir / "old.lea") + " already exists. Overwrite?"},
      {false, Dir / "missing.lea", Dir / "dest", "Error", "Input file not found"},
      {false, Dir / "old.lea", "", "Error", "Please select the desired destination folder"},
      {false, Dir / "bad.lea", Dir / "dest", "Error", "Not a valid compressed file"},
  };
  for (const auto& c : cases) {
    // Cleared on each pass, so every case counts only its own box.
    Dialogs.Boxes.clear();
    Dialogs.Answers = {false};  // decline any question
    SetText("InputFileName", c.input);
    if (c.compress) {
      SetText("CompOutputFileName", c.target);
      // Calls the start method directly, so the checks run whichever page is showing.
      Form->StartCompression();
    } else {
      SetText("DecompOutputFolderName", c.target);
      Form->StartDecompression();
    }
    // Each refused start shows exactly one box and starts no job.
    ASSERT_EQ(Dialogs.Boxes.size(), 1u) << c.text;
    EXPECT_EQ(Dialogs.Boxes[0].Caption, c.caption);
    EXPECT_EQ(Dialogs.Boxes[0].Text, c.text);
    EXPECT_FALSE(Form->JobRunning()) << c.text;
  }
  // The declined overwrite and the errors left both files untouched.
  EXPECT_EQ(ReadFile(Dir / "in.txt"), "some text");
  EXPECT_EQ(ReadFile(Dir / "old.lea"), "keep");
  // A refused header creates nothing.
  EXPECT_TRUE(std::filesystem::is_empty(Dir / "dest"));
  // No case started a job, so the status page never appeared.
  EXPECT_FALSE(Widget<QTabWidget>("GuiPages")->isTabVisible(2));
}

TEST_F(JobControl, PauseResumeAndStopALongJob) {
  ASSERT_TRUE(StartLongJob());
  ASSERT_TRUE(WaitForLine("Compressing.."));
  EXPECT_EQ(ActivePage(), 2);
  EXPECT_FALSE(Widget<QTabWidget>("GuiPages")->isTabVisible(0));
  EXPECT_FALSE(Widget("InputFileName")->isEnabled());
  // Progress has been reported before the first "Compressing.." line is seen.
  EXPECT_GT(Widget<QProgressBar>("ProgressBar")->value(), 0);
  EXPECT_NE(Widget<QLabel>("lblSpeed")->text(), "Speed: -");

  ASSERT_TRUE(Clicked("btnPause"));
  // The caption changes at once. The Paused line and the re-enabled button arrive later, from the
  // job.
  EXPECT_EQ(Widget<QPushButton>("btnPause")->text(), "Resume");
  ASSERT_TRUE(WaitForLine("Paused..", 10));
  EXPECT_TRUE(WaitUntil([&] { return Widget("btnPause")->isEnabled(); }, 10));
  EXPECT_EQ(Widget("ProgressBar")->property("state").toString(), "paused");
  // A paused job reports no progress.
  WaitUntil([] { return false; }, 2.5);
  // After 2.5 seconds of pumping events, the last line is still the pause line.
  EXPECT_EQ(LastLine(), "Paused..");

  ASSERT_TRUE(Clicked("btnPause"));
  EXPECT_EQ(Widget<QPushButton>("btnPause")->text(), "Pause");
  ASSERT_TRUE(WaitForLine("Compressing..", 30));
  // The bar's "state" property goes back to normal after resuming.
  EXPECT_EQ(Widget("ProgressBar")->property("state").toString(), "normal");

  // Cancel keeps the job running; OK stops it.
  Dialogs.Answers = {false, true};
  // The first click uses the false answer, and the job keeps running.
  ASSERT_TRUE(Clicked("btnStop"));
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Caption, "Action required");
  EXPECT_EQ(Dialogs.Boxes[0].Text, "There is a job currently being processed. Are you sure you want to quit?");
  EXPECT_TRUE(Form->JobRunning());
  ASSERT_TRUE(Clicked("btnStop"));
  // After OK, the status view holds only the cancel line, and the bar is reset to 0.
  EXPECT_EQ(Widget<QPlainTextEdit>("Output")->toPlainText(), "Canceled by user");
  EXPECT_EQ(Widget<QProgressBar>("ProgressBar")->value(), 0);
  ExpectIdleWindow();
  // Reports still queued from the stopped job change nothing.
  WaitUntil([] { return false; }, 0.5);
  EXPECT_EQ(LastLine(), "Canceled by user");

  // The window is usable again.
  WriteFile(Dir / "small.txt", SampleText(3000));
  Widget<QTabWidget>("GuiPages")->setCurrentIndex(0);
  Form->ChooseInput(Dir / "small.txt");
  ASSERT_TRUE(Clicked("btnStartComp"));
  ASSERT_TRUE(WaitForLine("Done, compressed to "));
  // Two boxes: both stop questions from earlier. The new job adds none.
  EXPECT_EQ(Dialogs.Boxes.size(), 2u) << BoxTexts();
}

// Stopping a job that sits paused must end it without resuming it first.
TEST_F(JobControl, StoppingAPausedJobReleasesIt) {
  ASSERT_TRUE(StartLongJob());
  ASSERT_TRUE(WaitForLine("Compressing.."));
  ASSERT_TRUE(Clicked("btnPause"));
  ASSERT_TRUE(WaitForLine("Paused..", 10));
  ASSERT_TRUE(Clicked("btnStop"));
  // Checked right after the click, with no wait: the stop takes effect during the click.
  EXPECT_EQ(LastLine(), "Canceled by user");
  ExpectIdleWindow();
}

TEST_F(JobControl, ClosingTheWindowDuringAJobAsksFirst) {
  ASSERT_TRUE(StartLongJob());
  // Waits for the job's first status line, so close is tried while the job is running.
  ASSERT_TRUE(WaitUntil([&] { return Form->JobRunning() && LastLine() == "Allocating resources.."; }, 30));

  Dialogs.Answers = {false};
  // close returns false when the question is declined, and the window stays open.
  EXPECT_FALSE(Form->close());
  EXPECT_TRUE(Form->isVisible());
  EXPECT_TRUE(Form->JobRunning());

  Dialogs.Answers = {true};
  // Accepting ends the job along with the window. Two boxes were shown, one per close attempt.
  EXPECT_TRUE(Form->close());
  EXPECT_FALSE(Form->JobRunning());
  EXPECT_EQ(Dialogs.Boxes.size(), 2u);
}

TEST_F(JobControl, AFailedJobReportsItsErrorAndTheProgramStays) {
  TPredictorFactory failing = [](const TCompressionFlags&) -> std::unique_ptr<TPredictorBase> {
    // The factory throws instead of building a predictor, so the job fails during setup.
    throw std::runtime_error("Not enough memory for the models");
  };
  WriteFile(Dir / "in.txt", "text");
  // The command-line job starts from Startup and hits the throwing factory.
  MakeForm(kPresets, failing, {"c", "0", Dir / "in.txt", Dir / "in.lea"});
  QSignalSpy exits(Form.get(), &TMainForm::exitRequested);
  ASSERT_TRUE(WaitForLine("An error has occurred!", 30));
  WaitUntil([&] { return !Form->JobRunning(); }, 5);
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Caption, "Error");
  EXPECT_EQ(Dialogs.Boxes[0].Text, "Not enough memory for the models");
  // The bar's "state" property marks the failure.
  EXPECT_EQ(Widget("ProgressBar")->property("state").toString(), "error");
  ExpectIdleWindow();
  // A short wait lets any queued exit signal arrive before the count is checked.
  WaitUntil([] { return false; }, 0.3);
  EXPECT_EQ(exits.count(), 0);
  EXPECT_TRUE(Form->isVisible());
}

TEST_F(JobControl, CommandLineRunsOneJobAndEndsTheProgram) {
  const std::string text = SampleText(20000);
  WriteFile(Dir / "cmd.txt", text);
  // Four arguments compress with the preset, whichever of the two letters comes first.
  MakeForm(kPresets, {}, {"d", "0", Dir / "cmd.txt", Dir / "packed.lea"});
  {
    QSignalSpy exits(Form.get(), &TMainForm::exitRequested);
    // Exits only after the whole job, which can take up to 120 seconds.
    ASSERT_TRUE(WaitUntil([&] { return exits.count() == 1; }, 120)) << LastLine() << BoxTexts();
    EXPECT_EQ(Text("InputFileName").toStdString(), Dir / "cmd.txt");
    EXPECT_EQ(Text("CompOutputFileName").toStdString(), Dir / "packed.lea");
    EXPECT_EQ(LastLine().rfind("Done, compressed to ", 0), 0u);
  }
  // Three arguments after "d" restore.
  std::filesystem::create_directory(Dir / "back");
  // The first window is destroyed before the second is made.
  Form.reset();
  // No presets text, but tavo.ini from the first window is still in Dir.
  MakeForm(nullptr, {}, {"d", Dir / "packed.lea", Dir / "back"});
  QSignalSpy exits(Form.get(), &TMainForm::exitRequested);
  ASSERT_TRUE(WaitUntil([&] { return exits.count() == 1; }, 120)) << LastLine() << BoxTexts();
  EXPECT_EQ(Text("DecompOutputFolderName").toStdString(), Dir / "back");
  // The command-line job leaves the window on the status page.
  EXPECT_EQ(ActivePage(), 2);
  EXPECT_EQ(ReadFile(Dir / "back/cmd.txt"), text);
  EXPECT_EQ(BoxTexts(), "");
}

TEST_F(JobControl, CommandLineWhoseJobCannotStartLeavesTheWindowOpen) {
  MakeForm(kPresets, {}, {"c", "0", Dir / "absent.txt", Dir / "absent.lea"});
  QSignalSpy exits(Form.get(), &TMainForm::exitRequested);
  // The failed check reports itself through the error box, not the status view.
  ASSERT_TRUE(WaitUntil([&] { return !Dialogs.Boxes.empty(); }, 10));
  EXPECT_EQ(Dialogs.Boxes[0].Text, "Input file not found");
  // A later job started by hand must not end the program.
  WriteFile(Dir / "later.txt", "later");
  Form->ChooseInput(Dir / "later.txt");
  ASSERT_TRUE(Clicked("btnStartComp"));
  ASSERT_TRUE(WaitForLine("Done, compressed to "));
  WaitUntil([&] { return !Form->JobRunning(); }, 5);
  WaitUntil([] { return false; }, 0.3);
  // The exit request applies only to a job started from the command line.
  EXPECT_EQ(exits.count(), 0);
}

TEST_F(JobControl, InvalidCommandLinesShowAnErrorAndStartNothing) {
  using Args = std::vector<std::string>;
  // Each case is wrong in its letter, in its preset number (kPresets holds only preset 0) or in
  // its argument count.
  const Args cases[] = {
      {"x", "0", "in", "out"},
      {"cc", "0", "in", "out"},
      {"c", "1", "in", "out"},
      {"c", "-1", "in", "out"},
      {"c", "zero", "in", "out"},
      {"c", "", "in", "out"},
      {"c"},
      {"c", "0"},
      {"c", "0", "in", "out", "more"},
      // A forgotten preset number is no restore.
      {"c", "in", "out"},
  };
  for (const Args& args : cases) {
    // A fresh window for each case. Dialogs is shared between windows, so its boxes are cleared.
    Form.reset();
    Dialogs.Boxes.clear();
    MakeForm(kPresets, {}, args);
    QSignalSpy exits(Form.get(), &TMainForm::exitRequested);
    // The argument count in the message identifies the failing case.
    ASSERT_TRUE(WaitUntil([&] { return !Dialogs.Boxes.empty(); }, 10)) << args.size();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Caption, "Error");
    EXPECT_EQ(Dialogs.Boxes[0].Text, "Invalid command line");
    EXPECT_FALSE(Form->JobRunning());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(exits.count(), 0);
    // A refused command line fills in nothing.
    EXPECT_EQ(Text("InputFileName"), "");
  }
}

}  // namespace
}  // namespace tavo::test
