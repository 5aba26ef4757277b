// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FrontendSupport.h"
#include "TempDir.h"
#include "engine/Container.h"
#include "frontend/MainForm.h"

namespace fs = std::filesystem;
using tavo::TCompressionFlags;
using tavo::TMainFormLogic;
using tavo::TPage;
using tavo::test::FlatPredictor;
using tavo::test::PumpUntil;
using tavo::test::ReadFile;
using tavo::test::TScriptedDialogs;
using tavo::test::TTempDir;
using tavo::test::WriteFile;

namespace {

constexpr const char* kTwoPresets =
    "[PRESET0]\nNAME=Everyday\nDATA0=51541\nDATA1=0\nEXTRA=0\n"
    "[PRESET1]\nNAME=Fast\nDATA0=40960\nDATA1=$100000\n";

// Each test shares one temp directory, dialog script and dispatcher across every form it builds,
// so dialogs.Errors collects errors from all forms made in that test.
class MainForm : public ::testing::Test {
 protected:
  // Writes the shipped presets only when Presets is non-null, so Make(nullptr) later in a test
  // still reads whatever an earlier call wrote. Resetting `form` destroys the previous form, so a
  // reference returned by an earlier Make must not be used after the next one.
  TMainFormLogic& Make(const char* Presets, tavo::TPredictorFactory Factory = FlatPredictor()) {
    if (Presets) WriteFile(dir / "tavo.ini", Presets);
    // The user file under `user/` comes first, and the shipped `tavo.ini` is passed in the list
    // after it; saves in later tests land in the user file and leave the shipped one as written.
    form = std::make_unique<TMainFormLogic>(dialogs, dispatcher, std::move(Factory),
                                            tavo::TPresetFile(dir / "user/tavo.ini", {dir / "tavo.ini"}));
    return *form;
  }
  void Finish() {
    // Runs queued work until the job controller reports idle. ASSERT_TRUE here only returns from
    // Finish, so the calling test keeps running after a timeout but is marked failed.
    ASSERT_TRUE(PumpUntil(dispatcher, [&] { return form->Jobs.Idle(); }));
  }

  TTempDir dir;
  TScriptedDialogs dialogs;
  tavo::TQueuedDispatcher dispatcher;
  std::unique_ptr<TMainFormLogic> form;
};

TEST_F(MainForm, StartUpLoadsThePresetsAndAppliesTheFirst) {
  auto& f = Make(kTwoPresets);
  // An empty argument list is not a command, so no job starts and no error is shown.
  EXPECT_EQ(f.StartUp({}).Kind, tavo::TCommandKind::None);
  EXPECT_EQ(f.Caption, std::string("TAVO [") + TAVO_VERSION + "] x64");
  EXPECT_EQ(f.PresetNames(), (std::vector<std::string>{"Everyday", "Fast"}));
  // Both preset controls are enabled only because presets were loaded; the next test checks the
  // case without presets.
  EXPECT_TRUE(f.cmbPresetsEnabled() && f.btnSavePresetEnabled());
  EXPECT_EQ(f.Presets.ItemIndex(), 0);
  EXPECT_EQ(f.Options.BuildFlags(), TCompressionFlags(51541, 0, 0));
  EXPECT_TRUE(f.Options.optMatchModel.Checked);
  EXPECT_FALSE(f.Jobs.JobRunning());
  EXPECT_TRUE(dialogs.Errors.empty());

  f.SelectPreset(1);
  EXPECT_EQ(f.Options.BuildFlags(), TCompressionFlags(40960, 0x100000, 0));
  EXPECT_TRUE(f.Options.optLudicrousMode.Checked);
  // Without a selection nothing changes.
  f.SelectPreset(-1);
  EXPECT_EQ(f.Options.BuildFlags(), TCompressionFlags(40960, 0x100000, 0));
}

TEST_F(MainForm, WithoutPresetsTheControlsKeepTheirStartUpStateAndPresetIndexesAreInvalid) {
  // No shipped presets are written in this fresh directory, so the preset index "0" names nothing.
  // The input file exists, so the command is rejected for the index and not for a missing file.
  auto& f = Make(nullptr);
  WriteFile(dir / "in.txt", "x");
  EXPECT_EQ(f.StartUp({"c", "0", dir / "in.txt", dir / "out.lea"}).Kind, tavo::TCommandKind::Invalid);
  EXPECT_EQ(dialogs.Errors, std::vector<std::string>{"Invalid command line"});
  EXPECT_FALSE(f.cmbPresetsEnabled() || f.btnSavePresetEnabled());
  EXPECT_EQ(f.Options.BuildFlags(), TCompressionFlags());
  EXPECT_FALSE(f.Jobs.JobRunning());
  EXPECT_FALSE(f.MustExit);
  // The rejected command must not create the output file.
  EXPECT_FALSE(fs::exists(dir / "out.lea"));
}

// A file opened from the desktop is shown on its page; nothing starts and the window stays.
TEST_F(MainForm, OneFileIsOpenedOnItsPage) {
  // One row per file: the file to open, the page it should land on, and the decompression folder
  // expected for it.
  struct Case {
    std::string file;
    tavo::TPage page;
    std::string folder;
  } cases[] = {
      {dir / "photo.LEA", tavo::TPage::Decompression, dir.Path().string()},
      {dir / "notes.txt", tavo::TPage::Compression, ""},
  };
  // A new form per case, so one case's fields cannot leak into the next.
  for (const auto& c : cases) {
    auto& f = Make(kTwoPresets);
    // The upper-case `.LEA` still selects the decompression page and sets the folder to the file's
    // own directory. The `.txt` file gets an output name with its extension replaced by `.lea`.
    EXPECT_EQ(f.StartUp({c.file}).Kind, tavo::TCommandKind::Open);
    EXPECT_EQ(f.Status.ActivePage, c.page) << c.file;
    EXPECT_EQ(f.InputFileName, c.file);
    EXPECT_EQ(f.DecompOutputFolderName, c.folder);
    EXPECT_EQ(f.CompOutputFileName, c.page == tavo::TPage::Compression ? dir / "notes.lea" : "");
    EXPECT_FALSE(f.Jobs.JobRunning() || f.MustExit);
  }
  EXPECT_TRUE(dialogs.Errors.empty());
}

TEST_F(MainForm, FourArgumentsStartingWithDCompressWithThatPresetThenExit) {
  // The arguments are the command letter, a preset index, the input and the output, in that order.
  auto& f = Make(kTwoPresets);
  WriteFile(dir / "in.txt", "some input text");
  EXPECT_EQ(f.StartUp({"d", "1", dir / "in.txt", dir / "packed.bin"}).Kind, tavo::TCommandKind::Compress);
  EXPECT_EQ(f.Presets.ItemIndex(), 1);
  EXPECT_EQ(f.InputFileName, dir / "in.txt");
  EXPECT_EQ(f.CompOutputFileName, dir / "packed.bin");
  EXPECT_TRUE(f.MustExit);
  // The job is still queued at this point; MustExit only becomes ExitRequested after Finish lets
  // it end.
  EXPECT_TRUE(f.Jobs.JobRunning());
  Finish();
  EXPECT_TRUE(f.ExitRequested);
  // The job stored preset 1's record after the name header and the size.
  const std::string packed = ReadFile(dir / "packed.bin");
  // The record sits after the name header built for the bare file name and a 4-byte size field.
  // FromBytes reads 9 bytes there: two 32-bit words plus the extra byte.
  const size_t at = tavo::BuildNameHeader("in.txt").size() + 4;
  ASSERT_GE(packed.size(), at + 9);
  EXPECT_EQ(TCompressionFlags::FromBytes(reinterpret_cast<const uint8_t*>(packed.data() + at)),
            TCompressionFlags(40960, 0x100000, 0).WithTrailerBit());

  // Three arguments after "d" restore.
  auto& g = Make(kTwoPresets);
  // With three arguments the second is the archive and the third is the output folder. `g`
  // replaces `f`, so `f` must not be used after this line.
  EXPECT_EQ(g.StartUp({"d", dir / "packed.bin", dir / "out"}).Kind, tavo::TCommandKind::Decompress);
  EXPECT_EQ(g.DecompOutputFolderName, dir / "out");
  Finish();
  EXPECT_TRUE(g.ExitRequested);
  // The file is restored under the output folder with the name stored in the header.
  EXPECT_EQ(ReadFile(dir / "out/in.txt"), "some input text");
}

TEST_F(MainForm, ACommandLineJobThatCannotStartOrFailsLeavesTheProgramOpen) {
  auto& f = Make(kTwoPresets);
  // The missing input is reported before any job is queued, so MustExit stays false and there is
  // nothing to pump.
  f.StartUp({"c", "0", dir / "missing.txt", dir / "out.lea"});
  EXPECT_EQ(dialogs.Errors, std::vector<std::string>{"Input file not found"});
  EXPECT_FALSE(f.MustExit);
  EXPECT_FALSE(f.ExitRequested);

  WriteFile(dir / "in.txt", "x");
  // A predictor factory that always throws, so the job starts and then ends as Failed instead of
  // finishing.
  auto refusing = [](const TCompressionFlags&) -> std::unique_ptr<tavo::TPredictorBase> {
    throw std::runtime_error("refused");
  };
  auto& g = Make(kTwoPresets, refusing);
  g.StartUp({"c", "0", dir / "in.txt", dir / "out.lea"});
  Finish();
  EXPECT_EQ(g.Jobs.LastEnd(), tavo::TJobEnd::Failed);
  // A failed job leaves the window open even though it came from the command line.
  EXPECT_FALSE(g.ExitRequested);
}

TEST_F(MainForm, ChoosingAnInputSuggestsTheCompressedName) {
  auto& f = Make(nullptr);
  f.StartUp({});
  // On the compression page, each chosen input's extension is replaced by `.lea`, or `.lea` is
  // appended when there is no extension.
  f.ChooseInput("/photos/photo.jpg");
  EXPECT_EQ(f.CompOutputFileName, "/photos/photo.lea");
  f.ChooseInput("/photos/noext");
  EXPECT_EQ(f.CompOutputFileName, "/photos/noext.lea");
  // An input that already has the archive extension, matched without regard to case, leaves the
  // previous output name untouched.
  f.ChooseInput("/photos/Old.LEA");
  EXPECT_EQ(f.CompOutputFileName, "/photos/noext.lea");
  EXPECT_EQ(f.InputFileName, "/photos/Old.LEA");
  // On the decompression page the compressed name is not updated.
  f.SwitchPage(TPage::Decompression);
  f.ChooseInput("/photos/other.png");
  EXPECT_EQ(f.CompOutputFileName, "/photos/noext.lea");
  // Every chosen input is remembered, newest first, whichever page it was chosen on.
  EXPECT_EQ(f.FileList.Items(),
            (std::vector<std::string>{"/photos/other.png", "/photos/Old.LEA", "/photos/noext", "/photos/photo.jpg"}));
}

TEST_F(MainForm, SaveStoresTheControlsInTheSelectedPreset) {
  auto& f = Make(kTwoPresets);
  f.StartUp({});
  f.SelectPreset(1);
  f.Options.Click(f.Options.dicGerman);
  const TCompressionFlags want = f.Options.BuildFlags();
  ASSERT_TRUE(f.SavePreset());
  EXPECT_EQ(f.Presets.Items()[1].Flags, want);

  // A new form with the shipped file untouched: preset 1's flags must now come from the user file,
  // while its name and preset 0 keep the shipped values.
  auto& g = Make(nullptr);
  g.StartUp({});
  g.SelectPreset(1);
  EXPECT_TRUE(g.Options.dicGerman.Checked);
  EXPECT_EQ(g.Options.BuildFlags(), want);
  EXPECT_EQ(g.PresetNames()[1], "Fast");
  EXPECT_EQ(g.Presets.Items()[0].Flags, TCompressionFlags(51541, 0, 0));
}

}  // namespace

namespace {

// The memory limit is a setting of the presets file: typed once, it holds for every job
// of this and later runs, unless a run names its own.
TEST_F(MainForm, TheMemoryLimitIsKeptWithThePresets) {
  auto& f = Make(kTwoPresets);
  f.StartUp({});
  EXPECT_EQ(f.MemoryLimitText(), "max");
  // A limit of 0 is shown as "max".
  EXPECT_EQ(f.Jobs.MemoryLimit, 0u);

  EXPECT_TRUE(f.SetMemoryLimit("1.5G"));
  // 1.5G is 1.5 × 1024 MiB = 1536 MiB = 3 << 29 bytes, which is why it is shown back as "1536M".
  EXPECT_EQ(f.Jobs.MemoryLimit, uint64_t{3} << 29);
  EXPECT_EQ(f.MemoryLimitText(), "1536M");
  EXPECT_FALSE(f.SetMemoryLimit("lots"));
  // The error text is the rejected input followed by kBadMemorySizeMessage from its third
  // character on. A rejected value leaves the earlier limit in place.
  EXPECT_EQ(dialogs.Errors, std::vector<std::string>{std::string("lots") + (tavo::kBadMemorySizeMessage + 2)});
  EXPECT_EQ(f.Jobs.MemoryLimit, uint64_t{3} << 29);
  // Written into the user's file; the shipped presets stay as they were.
  const std::string ini = ReadFile(dir / "user/tavo.ini");
  // The user file holds only the settings section; saving the limit does not copy the shipped
  // presets into it.
  EXPECT_EQ(ini, "[SETTINGS]\nMEMORYLIMIT=1536M\n");
  EXPECT_EQ(ReadFile(dir / "tavo.ini"), kTwoPresets);

  // A later run reads the limit from the user file and still gets both presets from the shipped
  // file.
  auto& later = Make(nullptr);
  later.StartUp({});
  EXPECT_EQ(later.Jobs.MemoryLimit, uint64_t{3} << 29);
  EXPECT_EQ(later.Presets.Count(), 2);

  auto& once = Make(nullptr);
  // An override set before StartUp wins over the stored 1536M for this run only; 800 << 20 bytes
  // is shown as "800M".
  once.MemoryLimitOverride = uint64_t{800} << 20;
  once.StartUp({});
  EXPECT_EQ(once.MemoryLimitText(), "800M");

  // A stored value nobody could have typed means the default.
  WriteFile(dir / "user/tavo.ini", "[SETTINGS]\nMEMORYLIMIT=plenty\n");
  // The stored value is unreadable, so StartUp falls back to 0, meaning no limit, without changing
  // the presets.
  auto& edited = Make(kTwoPresets);
  edited.StartUp({});
  EXPECT_EQ(edited.Jobs.MemoryLimit, 0u);
}

}  // namespace
