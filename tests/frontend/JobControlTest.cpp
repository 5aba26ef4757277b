// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "FrontendSupport.h"
#include "TempDir.h"
#include "engine/Container.h"
#include "frontend/JobControl.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavo::TJobController;
using tavo::TJobEnd;
using tavo::test::FlatPredictor;
using tavo::test::PumpUntil;
using tavo::test::ReadFile;
using tavo::test::TScriptedDialogs;
using tavo::test::TTempDir;
using tavo::test::WriteFile;

namespace {

// Seeds the generator with a fixed 7, so each run gets the same text. Words drawn from a hundred
// forms compress well. The final resize cuts the text to exactly Size bytes, even in the middle of
// a word.
std::string SomeText(size_t Size) {
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < Size) s += "word" + std::to_string(rng() % 100) + (rng() % 9 == 0 ? ".\n" : " ");
  s.resize(Size);
  return s;
}

// A compressed file whose name header is intact (right check byte) for any name.
std::string CompressedFileNaming(const std::string& Name) {
  // The name header from the engine comes first and is taken as it is, so its check byte is right
  // for any name, including ones the restore step must refuse.
  const auto header = tavo::BuildNameHeader(Name);
  std::string bytes(header.begin(), header.end());
  // After the header come 4 + TCompressionFlags::kSize zero bytes and a closing 0xFF. Restoring
  // such a file gives an empty output, which later tests rely on.
  bytes += std::string(4 + tavo::TCompressionFlags::kSize, '\0');  // nothing to restore
  bytes += '\xFF';
  return bytes;
}

// A listening socket at Path, closed with the object.
class TSocketFile {
 public:
  // Binding creates a socket entry at Path in the file system. That entry's type is what the input
  // checks see, so the compression check can refuse it by kind.
  explicit TSocketFile(const std::string& Path) : fHandle(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is value-initialised and the copy stops one byte short of sun_path, so the path
    // always keeps a terminating zero; a longer Path is cut.
    Path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ::bind(fHandle, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }
  // Closing the handle does not remove the socket entry, which stays in the folder.
  ~TSocketFile() { ::close(fHandle); }
  // Copying is deleted so that only one object ever closes the handle.
  TSocketFile(const TSocketFile&) = delete;
  TSocketFile& operator=(const TSocketFile&) = delete;

 private:
  int fHandle;
};

// What sits under a name: "file:<content>", "link:<target>", "folder" or "none".
std::string Entry(const std::string& Path) {
  // symlink_status does not follow links, so a link, dangling or not, is reported as
  // "link:<target>" and its target's content is never read.
  const auto st = fs::symlink_status(Path);
  if (fs::is_symlink(st)) return "link:" + fs::read_symlink(Path).string();
  if (fs::is_directory(st)) return "folder";
  if (fs::is_regular_file(st)) return "file:" + ReadFile(Path);
  return "none";
}

// Members are built in order and destroyed in reverse, so jobs is built after the view, dialogs
// and dispatcher it is given and destroyed before them. Reports from worker threads reach the view
// only when the test thread processes the queued dispatcher.
class JobControl : public ::testing::Test {
 protected:
  // Runs queued reports until no job is left.
  void Finish(double Seconds = 60) {
    // Processes queued reports until the controller is idle; if Seconds pass first, the assertion
    // fails the test.
    ASSERT_TRUE(PumpUntil(
        dispatcher, [&] { return jobs.Idle(); }, Seconds));
  }
  // Recursive walk order is unspecified, so the full paths are sorted; two listings taken around a
  // call prove that the call created or removed nothing anywhere under the folder.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.Path())) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The tests use this shared helper to count the temporary files of jobs that are under way or
  // have ended.
  std::vector<std::string> PartFiles() const { return tavo::test::PartFiles(dir.Path()); }

  TTempDir dir;
  TScriptedDialogs dialogs;
  tavo::TQueuedDispatcher dispatcher;
  tavo::TStatusViewModel view;
  // Uses the flat predictor with no delay per byte, so jobs on this controller finish quickly.
  TJobController jobs{view, dialogs, dispatcher, FlatPredictor()};
};

TEST_F(JobControl, CompressesAndRestoresIntoAFolderItCreates) {
  const std::string text = SomeText(50000);
  WriteFile(dir / "notes.txt", text);
  // Only checks and the start happen here; the work runs on another thread and its reports wait in
  // the queue, which is why Finish must pump it.
  ASSERT_TRUE(jobs.StartCompression(dir / "notes.txt", dir / "notes.lea", tavo::TCompressionFlags()));
  EXPECT_TRUE(jobs.JobRunning());
  Finish();
  EXPECT_EQ(jobs.LastEnd(), TJobEnd::Done);
  // rfind with position 0 returns 0 only when the line begins with the text, so this is a prefix
  // test.
  EXPECT_EQ(view.LastLine().rfind("Done, compressed to ", 0), 0u) << view.LastLine();
  const std::string packed = ReadFile(dir / "notes.lea");
  // The header holds only the input's file name, not its folder, so the restore below places
  // notes.txt in whatever folder it is given.
  const auto header = tavo::BuildNameHeader("notes.txt");
  EXPECT_EQ(packed.substr(0, header.size()), std::string(header.begin(), header.end()));

  // The destination ends in a slash and neither out nor deeper exists yet; both are created, and
  // the output name joins the stored name to that folder.
  ASSERT_TRUE(jobs.StartDecompression(dir / "notes.lea", dir / "out/deeper/"));
  // OutputPath is known as soon as the job starts, before any byte is restored.
  EXPECT_EQ(jobs.OutputPath(), dir / "out/deeper/notes.txt");
  Finish();
  EXPECT_EQ(jobs.LastEnd(), TJobEnd::Done);
  EXPECT_EQ(view.LastLine().rfind("Done, decompressed in ", 0), 0u) << view.LastLine();
  EXPECT_EQ(ReadFile(dir / "out/deeper/notes.txt"), text);
  EXPECT_TRUE(dialogs.Errors.empty());
  EXPECT_TRUE(dialogs.Questions.empty());
  // After both jobs the view is back on the compression page with the input name field enabled.
  EXPECT_TRUE(view.CompressionPageVisible && view.InputFileNameEnabled);
}

TEST_F(JobControl, CompressionChecksRefuseBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::string input, output;
    bool answer;
    std::string error, question;
  };
  WriteFile(dir / "in.txt", "input");
  WriteFile(dir / "old.lea", "keep me");
  WriteFile(dir / "back\\slash.txt", "x");
  fs::create_directory(dir / "folder");
  // Created once before the table and kept alive for every case, so its entry exists while the
  // "socket" case runs.
  const TSocketFile socket(dir / "socket");
  // "output is the input" names in.txt through ../<folder name>/, a different spelling of the same
  // file. A plain string comparison would miss it, so the check must compare resolved paths.
  // "back\\slash.txt" holds one real backslash.
  const Case cases[] = {
      {"missing input", dir / "none.txt", dir / "a.lea", true, "Input file not found", ""},
      {"a folder is no input", dir / "folder", dir / "a.lea", true, (dir / "folder") + " is a folder, not a file", ""},
      {"a socket is no input", dir / "socket", dir / "a.lea", true,
       (dir / "socket") + " is a socket and cannot be read", ""},
      {"a folder cannot become the output", dir / "in.txt", dir / "folder", true,
       (dir / "folder") + " is a folder; choose another name", ""},
      {"no output name", dir / "in.txt", "", true, "Please select a name for the compressed file to be created", ""},
      {"existing output kept on Cancel", dir / "in.txt", dir / "old.lea", false, "",
       "File " + (dir / "old.lea") + " already exists. Overwrite?"},
      {"output is the input", dir / "in.txt", dir / "../" + dir.Path().filename().string() + "/in.txt", true,
       "The output file " + (dir / "../" + dir.Path().filename().string() + "/in.txt") + " is the input file itself",
       ""},
      {"a name restoring would refuse", dir / "back\\slash.txt", dir / "b.lea", true,
       "The file name back\\slash.txt contains a backslash and could not be restored; rename the file first", ""},
  };
  // Each case gets fresh dialogs and a fresh controller, so boxes from one case cannot be counted
  // in another. DefaultAnswer sets what every Confirm returns, because no Answers are queued.
  for (const auto& c : cases) {
    TScriptedDialogs d;
    d.DefaultAnswer = c.answer;
    TJobController j(view, d, dispatcher, FlatPredictor());
    // Snapshot taken before the refused start; refusals must leave the folder exactly as it was.
    const auto before = Listing();
    EXPECT_FALSE(j.StartCompression(c.input, c.output, tavo::TCompressionFlags())) << c.name;
    EXPECT_FALSE(j.JobRunning()) << c.name;
    // An exact match means a case shows at most the one error expected, and no error at all when
    // only a question is expected.
    EXPECT_EQ(d.Errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error}) << c.name;
    EXPECT_EQ(d.Questions, c.question.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.question})
        << c.name;
    EXPECT_EQ(Listing(), before) << c.name;
    // "existing output kept on Cancel" answers false, and the old output must survive that answer
    // as well as every refusal.
    EXPECT_EQ(ReadFile(dir / "old.lea"), "keep me") << c.name;
    EXPECT_EQ(ReadFile(dir / "in.txt"), "input") << c.name;
  }
}

// Nothing is queued in Answers, so the overwrite question gets the default OK and the job replaces
// old.
TEST_F(JobControl, OverwriteOnOkReplacesTheOldOutput) {
  WriteFile(dir / "in.txt", "fresh input");
  WriteFile(dir / "in.lea", "old");
  ASSERT_TRUE(jobs.StartCompression(dir / "in.txt", dir / "in.lea", tavo::TCompressionFlags()));
  Finish();
  EXPECT_EQ(dialogs.Questions.size(), 1u);
  EXPECT_EQ(dialogs.Captions, std::vector<std::string>{"Action required"});
  EXPECT_NE(ReadFile(dir / "in.lea"), "old");
  EXPECT_EQ(jobs.LastEnd(), TJobEnd::Done);
}

TEST_F(JobControl, InputsOf4GiBAndMoreAreRefused) {
  const std::string big = dir / "big.bin";
  WriteFile(big, "");
  // 2^32 + 1 = 4294967297 bytes, one byte past 4 GiB. Divided by 2^30 this is 4.0000000009, so the
  // message rounds it to 4.00 GiB although the file is over the limit.
  fs::resize_file(big, (uint64_t{1} << 32) + 1);  // sparse: costs no disk space
  EXPECT_FALSE(jobs.StartCompression(big, dir / "big.lea", tavo::TCompressionFlags()));
  EXPECT_EQ(dialogs.Errors, std::vector<std::string>{"File big.bin is too large [4.00 GiB]"});
  EXPECT_FALSE(fs::exists(dir / "big.lea"));
}

TEST_F(JobControl, DecompressionChecksAndHostileNames) {
  WriteFile(dir / "plain.txt", "x");
  std::string damaged = CompressedFileNaming("notes.txt");
  // Flipping one bit makes the check byte wrong while the file keeps its length, so only the check
  // can reject it.
  damaged[1 + 9] ^= 1;  // the check byte
  WriteFile(dir / "damaged.lea", damaged);
  // Keeps only the first 12 bytes of the file, so the input ends early and must be refused as
  // invalid rather than read past its end.
  WriteFile(dir / "short.lea", CompressedFileNaming("notes.txt").substr(0, 12));
  struct Case {
    std::string input, folder, error;
  } cases[] = {
      {dir / "none.lea", dir / "out", "Input file not found"},
      {dir / "plain.txt", "", "Please select the desired destination folder"},
      {dir / "damaged.lea", dir / "out", "Not a valid compressed file"},
      {dir / "short.lea", dir / "out", "Not a valid compressed file"},
  };
  for (const auto& c : cases) {
    TScriptedDialogs d;
    TJobController j(view, d, dispatcher, FlatPredictor());
    EXPECT_FALSE(j.StartDecompression(c.input, c.folder)) << c.input;
    EXPECT_EQ(d.Errors, std::vector<std::string>{c.error}) << c.input;
    // A refused input must not create the destination folder either.
    EXPECT_FALSE(fs::exists(dir / "out")) << c.input;
  }

  // Names that would leave the folder or name it: refused, nothing written anywhere.
  const char* hostile[] = {"../x", "/etc/x", "a/b", "", ".", "..", "..\\x", "a\\b"};
  // The folder exists beforehand, so every refusal below comes from the stored name and not from a
  // missing destination.
  fs::create_directory(dir / "out");
  for (const char* name : hostile) {
    // Each name gets a fresh file with a correct check byte, so only the name check can refuse it.
    WriteFile(dir / "hostile.lea", CompressedFileNaming(name));
    const auto before = Listing();
    TScriptedDialogs d;
    TJobController j(view, d, dispatcher, FlatPredictor());
    EXPECT_FALSE(j.StartDecompression(dir / "hostile.lea", dir / "out")) << name;
    // Every kind of bad name gets the same single message.
    EXPECT_EQ(d.Errors, std::vector<std::string>{tavo::kUnsafeNameMessage}) << name;
    EXPECT_EQ(Listing(), before) << name;
  }
  // The absolute name must not have led to a file outside the test folder.
  EXPECT_FALSE(fs::exists("/etc/x"));
}

TEST_F(JobControl, RestoringOverAnExistingFileAsksWithTheStoredName) {
  WriteFile(dir / "notes.lea", CompressedFileNaming("notes.txt"));
  fs::create_directory(dir / "out");
  WriteFile(dir / "out/notes.txt", "keep");
  // The first Confirm pops false; the queue is then empty, so the second start below gets
  // DefaultAnswer, which is true.
  dialogs.Answers = {false};
  // Declining the overwrite question makes the start return false without writing.
  EXPECT_FALSE(jobs.StartDecompression(dir / "notes.lea", dir / "out"));
  EXPECT_EQ(dialogs.Questions, std::vector<std::string>{"File notes.txt already exists. Overwrite?"});
  EXPECT_EQ(ReadFile(dir / "out/notes.txt"), "keep");

  ASSERT_TRUE(jobs.StartDecompression(dir / "notes.lea", dir / "out"));
  Finish();
  EXPECT_EQ(jobs.LastEnd(), TJobEnd::Done);
  // The crafted file holds nothing to restore, so the accepted overwrite leaves notes.txt empty.
  EXPECT_EQ(ReadFile(dir / "out/notes.txt"), "");
}

TEST_F(JobControl, ALinkInTheFolderIsReplacedNotFollowed) {
  WriteFile(dir / "notes.lea", CompressedFileNaming("notes.txt"));
  WriteFile(dir / "outside.txt", "outside");
  fs::create_directory(dir / "out");
  fs::create_symlink(dir / "outside.txt", dir / "out/notes.txt");
  fs::create_symlink(dir / "nowhere.txt", dir / "out/dangling.txt");
  // The link counts as an existing entry, so one question is asked, and the default answer OK lets
  // the job go on.
  ASSERT_TRUE(jobs.StartDecompression(dir / "notes.lea", dir / "out"));
  Finish();
  EXPECT_EQ(dialogs.Questions.size(), 1u);
  // The link's target keeps its text, so the output was not written through the link.
  EXPECT_EQ(ReadFile(dir / "outside.txt"), "outside");
  EXPECT_FALSE(fs::is_symlink(dir / "out/notes.txt"));

  // A dangling link counts as an existing entry too.
  WriteFile(dir / "dangling.lea", CompressedFileNaming("dangling.txt"));
  ASSERT_TRUE(jobs.StartDecompression(dir / "dangling.lea", dir / "out"));
  Finish();
  EXPECT_EQ(dialogs.Questions.size(), 2u);
  EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
  // symlink_status is used so that a link in this place would not pass the check as a regular
  // file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out/dangling.txt")));
}

TEST_F(JobControl, StopRemovesThePartialOutputAndTheNameCanBeUsedAgainAtOnce) {
  WriteFile(dir / "big.txt", SomeText(400000));
  // At 20 µs per byte, 400000 bytes take at least 8 s, so the job is still running when it is
  // stopped below.
  TJobController slow(view, dialogs, dispatcher, FlatPredictor(20us));
  ASSERT_TRUE(slow.StartCompression(dir / "big.txt", dir / "big.lea", tavo::TCompressionFlags()));
  // Waits for the first progress line, so the worker is already writing when Stop is tried.
  ASSERT_TRUE(PumpUntil(dispatcher, [&] { return view.LastLine().rfind("Compressing..", 0) == 0; }));
  EXPECT_TRUE(view.btnStop.Enabled);

  // Both StopClicked and ConfirmClose ask kStopQuestion; a false answer leaves the job running and
  // each call returns false.
  dialogs.Answers = {false, false};
  EXPECT_FALSE(slow.StopClicked());
  EXPECT_FALSE(slow.ConfirmClose());
  EXPECT_TRUE(slow.JobRunning());
  EXPECT_EQ(dialogs.Questions, std::vector<std::string>(2, tavo::kStopQuestion));

  // The queue is now empty, so the question gets OK. The job is no longer running as soon as the
  // call returns, without any pumping.
  EXPECT_TRUE(slow.StopClicked());
  EXPECT_FALSE(slow.JobRunning());
  EXPECT_EQ(slow.LastEnd(), TJobEnd::Canceled);
  EXPECT_EQ(view.Output, std::vector<std::string>{"Canceled by user"});
  // The partial output is gone at once, even though the stopped worker may not have ended yet.
  EXPECT_FALSE(fs::exists(dir / "big.lea"));
  EXPECT_TRUE(slow.ConfirmClose());

  // The stopped worker may still be writing to its (now nameless) file.
  WriteFile(dir / "small.txt", "small");
  // Reuses the name right away; the stopped worker must not disturb the new job's output.
  ASSERT_TRUE(slow.StartCompression(dir / "small.txt", dir / "big.lea", tavo::TCompressionFlags()));
  ASSERT_TRUE(PumpUntil(dispatcher, [&] { return slow.Idle(); }));
  EXPECT_EQ(slow.LastEnd(), TJobEnd::Done);
  ASSERT_TRUE(slow.StartDecompression(dir / "big.lea", dir / "check"));
  ASSERT_TRUE(PumpUntil(dispatcher, [&] { return slow.Idle(); }));
  EXPECT_EQ(ReadFile(dir / "check/small.txt"), "small");
  EXPECT_TRUE(dialogs.Errors.empty());
}

TEST_F(JobControl, PauseHoldsTheJobUntilResumed) {
  // 34000 bytes at 20 µs each take at least 0.68 s, time enough to pause mid-job.
  WriteFile(dir / "mid.txt", SomeText(34000));
  TJobController slow(view, dialogs, dispatcher, FlatPredictor(20us));
  ASSERT_TRUE(slow.StartCompression(dir / "mid.txt", dir / "mid.lea", tavo::TCompressionFlags()));
  ASSERT_TRUE(PumpUntil(dispatcher, [&] { return view.LastLine().rfind("Compressing..", 0) == 0; }));
  // The same button toggles: its caption turns to Resume now, and back to Pause on the second
  // click.
  slow.PauseClicked();
  EXPECT_EQ(view.btnPause.Caption, "Resume");
  ASSERT_TRUE(PumpUntil(dispatcher, [&] { return view.LastLine() == "Paused.."; }));
  // The output has no name of its own before the job is done.
  EXPECT_FALSE(fs::exists(dir / "mid.lea"));
  // The work goes to exactly one temporary file while the job runs, so that file's size shows
  // whether the worker still writes.
  const auto parts = PartFiles();
  ASSERT_EQ(parts.size(), 1u);
  const auto size = fs::file_size(parts[0]);
  // The condition never holds, so this only lets 0.3 s pass while reports are processed. Its false
  // result is expected and not checked, and the unchanged size proves the worker is held.
  PumpUntil(
      dispatcher, [] { return false; }, 0.3);
  EXPECT_EQ(view.LastLine(), "Paused..");
  EXPECT_TRUE(slow.JobRunning());
  EXPECT_EQ(fs::file_size(parts[0]), size);

  slow.PauseClicked();
  EXPECT_EQ(view.btnPause.Caption, "Pause");
  ASSERT_TRUE(PumpUntil(dispatcher, [&] { return slow.Idle(); }));
  EXPECT_EQ(slow.LastEnd(), TJobEnd::Done);
}

TEST_F(JobControl, AFailingJobReportsItsMessageAndLeavesNoOutput) {
  WriteFile(dir / "in.txt", "input");
  auto refusing = [](const tavo::TCompressionFlags&) -> std::unique_ptr<tavo::TPredictorBase> {
    // The factory throws when the job asks for a predictor; the exception's text must reach the
    // user unchanged as the error box.
    throw std::runtime_error("This version of TAVO cannot use these options: text model");
  };
  TJobController j(view, dialogs, dispatcher, refusing);
  TJobEnd seen = TJobEnd::None;
  // OnJobEnd reports how the job ended; here it must be Failed.
  j.OnJobEnd = [&](TJobEnd e) { seen = e; };
  ASSERT_TRUE(j.StartCompression(dir / "in.txt", dir / "in.lea", tavo::TCompressionFlags()));
  ASSERT_TRUE(PumpUntil(dispatcher, [&] { return j.Idle(); }));
  EXPECT_EQ(seen, TJobEnd::Failed);
  EXPECT_EQ(dialogs.Errors, std::vector<std::string>{"This version of TAVO cannot use these options: text model"});
  EXPECT_EQ(view.LastLine(), "An error has occurred!");
  EXPECT_FALSE(fs::exists(dir / "in.lea"));
  EXPECT_EQ(ReadFile(dir / "in.txt"), "input");
}

}  // namespace

namespace {

// Every call of the returned factory throws, giving the "job fails" rows below a job that fails
// without writing a finished output.
auto Refusing() {
  return [](const tavo::TCompressionFlags&) -> std::unique_ptr<tavo::TPredictorBase> {
    throw std::runtime_error("no predictor today");
  };
}

// Whatever held the output's name (a file, a link: never followed) is left exactly as it
// was by a job that does not finish, however it ends, and only a finished job replaces
// it. No temporary file is left behind either way.
TEST_F(JobControl, TheOldEntryStaysUntilAJobIsDone) {
  enum class TEnd { Done, Fails, Stopped, ControllerDestroyed };
  struct Case {
    const char* name;
    bool link;
    TEnd end;
  } cases[] = {
      {"file, done", false, TEnd::Done},       {"file, job fails", false, TEnd::Fails},
      {"file, stopped", false, TEnd::Stopped}, {"file, controller destroyed", false, TEnd::ControllerDestroyed},
      {"link, done", true, TEnd::Done},        {"link, job fails", true, TEnd::Fails},
      {"link, stopped", true, TEnd::Stopped},  {"link, controller destroyed", true, TEnd::ControllerDestroyed},
  };
  WriteFile(dir / "in.txt", SomeText(200000));
  WriteFile(dir / "target.txt", "target");
  int n = 0;
  for (const auto& c : cases) {
    // Each case has its own output name, so an entry one case left behind cannot pass for another
    // case's result.
    const std::string out = dir / ("out" + std::to_string(n++) + ".lea");
    if (c.link)
      fs::create_symlink(dir / "target.txt", out);
    else
      WriteFile(out, "old");
    const std::string before = Entry(out);
    // Done uses no delay; Stopped and ControllerDestroyed use 20 µs per byte, which takes at least
    // 4 s for 200000 bytes, so those jobs are still running after a 0.2 s pump.
    const auto factory =
        c.end == TEnd::Fails ? tavo::TPredictorFactory(Refusing()) : FlatPredictor(c.end == TEnd::Done ? 0us : 20us);
    auto j = std::make_unique<TJobController>(view, dialogs, dispatcher, factory);
    ASSERT_TRUE(j->StartCompression(dir / "in.txt", out, tavo::TCompressionFlags())) << c.name;
    if (c.end == TEnd::Stopped || c.end == TEnd::ControllerDestroyed) {
      PumpUntil(
          dispatcher, [] { return false; }, 0.2);  // under way, far from done
      EXPECT_TRUE(j->JobRunning()) << c.name;
      // While the job runs it writes one temporary file, and the old entry is still exactly what
      // it was.
      EXPECT_EQ(PartFiles().size(), 1u) << c.name;
      EXPECT_EQ(Entry(out), before) << c.name;
    }
    if (c.end == TEnd::Stopped) j->Stop();
    if (c.end == TEnd::ControllerDestroyed) {
      // Destroys the controller in the middle of the job. The reports it left queued are then
      // processed, and they must touch nothing.
      j.reset();
      dispatcher.ProcessEvents();
    } else {
      ASSERT_TRUE(PumpUntil(dispatcher, [&] { return j->Idle(); })) << c.name;
    }
    if (c.end == TEnd::Done) {
      // A finished job leaves a regular file even where a link stood; the check on target.txt
      // below shows the link was replaced, not written through.
      EXPECT_EQ(Entry(out).rfind("file:", 0), 0u) << c.name;
      EXPECT_NE(Entry(out), before) << c.name;
    } else {
      EXPECT_EQ(Entry(out), before) << c.name;
    }
    EXPECT_EQ(ReadFile(dir / "target.txt"), "target") << c.name;
    // No temporary file remains, however the case ended.
    EXPECT_EQ(PartFiles(), std::vector<std::string>{}) << c.name;
  }
}

// The last step can still fail (here a folder took the name meanwhile): that is a failed
// job, never "Done".
TEST_F(JobControl, AnOutputThatCannotTakeItsNameFailsTheJob) {
  WriteFile(dir / "in.txt", SomeText(1000));
  // The worker waits in its first report until the queue is processed.
  ASSERT_TRUE(jobs.StartCompression(dir / "in.txt", dir / "out.lea", tavo::TCompressionFlags()));
  // The folder takes the name after the start, while the worker is still held, so it is in place
  // before the output could be given its name.
  fs::create_directory(dir / "out.lea");
  // A file inside the folder makes it non-empty; that file must survive, so the folder was not
  // removed to make room.
  WriteFile(dir / "out.lea/inside", "x");
  Finish();
  EXPECT_EQ(jobs.LastEnd(), TJobEnd::Failed);
  ASSERT_EQ(dialogs.Errors.size(), 1u);
  // The error names the path that could not take the output.
  EXPECT_NE(dialogs.Errors[0].find(dir / "out.lea"), std::string::npos) << dialogs.Errors[0];
  EXPECT_EQ(view.LastLine(), "An error has occurred!");
  EXPECT_EQ(ReadFile(dir / "out.lea/inside"), "x");
  EXPECT_EQ(PartFiles(), std::vector<std::string>{});
}

// Pipes, devices and /proc files report no size, or a wrong one: what is compressed is
// what reading them gives, all of it.
TEST_F(JobControl, PipesDevicesAndProcFilesAreReadToTheirEnd) {
  const std::string piped = SomeText(300000);  // more than a pipe holds
  // mkfifo creates a named pipe, whose size says nothing about how much reading it gives.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Opening a pipe for writing blocks until a reader opens it, so the writer runs on its own
  // thread until the compression job opens the pipe and reads it.
  std::thread writer([&] { std::ofstream(dir / "fifo", std::ios::binary) << piped; });
  struct Case {
    std::string input, expected;
  } cases[] = {
      {dir / "fifo", piped},
      {"/proc/version", ReadFile("/proc/version")},
      {"/dev/null", ""},
  };
  // Guards against an empty /proc read, which would make that row prove nothing.
  ASSERT_FALSE(cases[1].expected.empty());
  int n = 0;
  for (const auto& c : cases) {
    // n is read here and incremented only on the next line, so packedK.lea and outK share the same
    // K.
    const std::string packed = dir / ("packed" + std::to_string(n) + ".lea");
    const std::string folder = dir / ("out" + std::to_string(n++));
    ASSERT_TRUE(jobs.StartCompression(c.input, packed, tavo::TCompressionFlags())) << c.input;
    Finish();
    EXPECT_EQ(jobs.LastEnd(), TJobEnd::Done) << c.input;
    ASSERT_TRUE(jobs.StartDecompression(packed, folder)) << c.input;
    Finish();
    // The restored file takes the input's last name: fifo, version or null.
    EXPECT_EQ(ReadFile(folder + "/" + fs::path(c.input).filename().string()), c.expected) << c.input;
  }
  // The writer finishes once the first job has read the whole pipe.
  writer.join();
  EXPECT_EQ(dialogs.Errors, std::vector<std::string>{});
  EXPECT_EQ(PartFiles(), std::vector<std::string>{});
}

// The controller goes away (an exception unwinding the program) while its job runs:
// with a worker waiting for a report that nobody will handle, with one that reports
// through a queue, and with one that reports on its own thread. The destructor must
// return, leave nothing behind, and leave the queue safe to process afterwards.
TEST_F(JobControl, DestroyedWithAJobRunning) {
  enum class TWhen { BlockedInFirstReport, Compressing };
  struct Case {
    const char* name;
    bool queued;
    TWhen when;
  } cases[] = {
      {"queued, worker blocked in a report", true, TWhen::BlockedInFirstReport},
      {"queued, compressing", true, TWhen::Compressing},
      {"direct, compressing", false, TWhen::Compressing},
  };
  WriteFile(dir / "in.txt", SomeText(200000));
  WriteFile(dir / "out.lea", "old");
  for (const auto& c : cases) {
    tavo::TDirectDispatcher direct;
    // With the queued dispatcher, reports wait for the test thread. With the direct one, each
    // report runs at once on the worker's own thread.
    tavo::TDispatcher& d = c.queued ? static_cast<tavo::TDispatcher&>(dispatcher) : direct;
    // Each case has its own view, so progress lines from an earlier case cannot satisfy the wait
    // below.
    tavo::TStatusViewModel v;
    auto j = std::make_unique<TJobController>(v, dialogs, d, FlatPredictor(20us));
    ASSERT_TRUE(j->StartCompression(dir / "in.txt", dir / "out.lea", tavo::TCompressionFlags())) << c.name;
    if (c.when == TWhen::BlockedInFirstReport) {
      // The queue is not processed, so the worker stays blocked in its first report.
      std::this_thread::sleep_for(100ms);  // its Init report waits in the queue
    } else if (c.queued) {
      ASSERT_TRUE(PumpUntil(dispatcher, [&] { return v.LastLine().rfind("Compressing..", 0) == 0; })) << c.name;
    } else {
      std::this_thread::sleep_for(200ms);  // reporting on its own thread, far from done
    }
    std::promise<void> destroyed;
    auto gone = destroyed.get_future();
    // Destroying on a detached thread lets the test detect a destructor that never returns instead
    // of hanging on it.
    std::thread([&] {
      j.reset();
      destroyed.set_value();
    }).detach();
    if (gone.wait_for(30s) != std::future_status::ready) {
      std::fprintf(stderr, "%s: the destructor never returned\n", c.name);
      std::abort();  // a hung destructor would hold the test until its time-out
    }
    // Runs whatever the destroyed controller left queued; this must be harmless after the
    // controller is gone.
    dispatcher.ProcessEvents();  // what the stopped job left queued must be harmless
    // The old output is left as it was, and no temporary file remains.
    EXPECT_EQ(ReadFile(dir / "out.lea"), "old") << c.name;
    EXPECT_EQ(PartFiles(), std::vector<std::string>{}) << c.name;
  }
}

}  // namespace

namespace {

// The temporary file must not make the result differ from a file written in place: a
// name of the longest length still works, and the mode is an ordinary file's (mkstemp
// alone would leave it readable by its owner only).
TEST_F(JobControl, FinishedOutputsLookLikeOrdinaryFiles) {
  // umask can only be read by setting it, so it is set and then put back at once; the file mode
  // check below needs its value.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  WriteFile(dir / "in.txt", "text");
  // 251 n characters plus ".lea" make 255 bytes. A temporary file name derived from it must not
  // make the start or the final naming fail.
  const std::string longest = std::string(251, 'n') + ".lea";  // 255 bytes, the most a name may have
  for (const std::string& name : {std::string("short.lea"), longest}) {
    // On a refusal, the failure message shows the error box's text.
    ASSERT_TRUE(jobs.StartCompression(dir / "in.txt", dir / name, tavo::TCompressionFlags()))
        << (dialogs.Errors.empty() ? std::string() : dialogs.Errors.back());
    Finish();
    EXPECT_EQ(jobs.LastEnd(), TJobEnd::Done) << name.size();
    struct stat st {};
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << name.size();
    // An ordinary new file gets 0644 minus the umask bits; with umask 022 that is 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask) << name.size();
  }
  EXPECT_EQ(PartFiles(), std::vector<std::string>{});
}

}  // namespace
