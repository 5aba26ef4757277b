// SPDX-License-Identifier: MIT
// The compression page's controls as drawn: model boxes and their lists, ludicrous
// mode, presets, and choosing the files.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>

#include "FormFixture.h"

namespace tavo::test {
namespace {

using OptionsPage = FormFixture;

TEST_F(OptionsPage, WindowShowsItsCaptionAndStartState) {
  MakeForm();
  EXPECT_EQ(Form->windowTitle(), "TAVO [" TAVO_VERSION "] x64");
  // Fixed size: the user cannot stretch it.
  EXPECT_EQ(Form->minimumSize(), Form->maximumSize());
  auto* pages = Widget<QTabWidget>("GuiPages");
  ASSERT_EQ(pages->count(), 3);
  EXPECT_EQ(pages->tabText(0), "Compression ");
  EXPECT_EQ(pages->tabText(1), "Decompression ");
  EXPECT_EQ(pages->tabText(2), " Status ");
  EXPECT_FALSE(pages->isTabVisible(2));
  EXPECT_EQ(Widget<QProgressBar>("ProgressBar")->maximum(), 1000);
  EXPECT_EQ(Widget<QPushButton>("btnStartComp")->text(), "Start");
  EXPECT_EQ(Widget<QPushButton>("btnStartDecomp")->text(), "Start");
  EXPECT_EQ(Widget<QLabel>("lblETA")->toolTip(), "Estimated time until completion");
  EXPECT_EQ(Widget<QLabel>("lblSpeed")->toolTip(), "Current processing speed");
  EXPECT_EQ(Box("optLudicrousMode")->toolTip(), "WARNING! Extremely slow mode, please be patient");

  // Every list starts on its first item and every visible box is cleared.
  for (QComboBox* combo : Form->findChildren<QComboBox*>()) {
    if (combo->objectName() != "cmbPresets") {
      EXPECT_EQ(combo->currentIndex(), 0) << combo->objectName().toStdString();
    }
  }
  for (QCheckBox* box : Form->findChildren<QCheckBox*>()) EXPECT_FALSE(box->isChecked());
  // The two reserved dictionary boxes never show.
  EXPECT_FALSE(Box("dicUnused1")->isVisibleTo(Form.get()));
  EXPECT_FALSE(Box("dicUnused1")->isEnabled());

  // The buttons inside the edits.
  auto* search = Form->findChild<QAction*>("btnSearchInput");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->toolTip(), "Search");
  EXPECT_EQ(search->statusTip(), "Click here to search for the file you wish to use");
  auto* save = Form->findChild<QAction*>("btnSaveOutput");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->toolTip(), "Save file");
  auto* folder = Form->findChild<QAction*>("btnChooseFolder");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->toolTip(), "Choose folder");
  auto* recent = Form->findChild<QAction*>("btnRecentFiles");
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent->toolTip(), "Recent files");
  EXPECT_FALSE(recent->isVisible());
}

TEST_F(OptionsPage, ListsCarryTheirItems) {
  MakeForm();
  const struct {
    const char* list;
    QStringList items;
  } cases[] = {
      {"listMarkovMem", {"128 Mb", "256 Mb", "512 Mb", "1024 Mb"}},
      {"listMarkovOrder", {"6", "7", "8", "9"}},
      {"listRingBuffer", {"16 Mb", "32 Mb", "64 Mb", "128 Mb"}},
      {"listSSE", {"None", "Level 1", "Level 2", "Level 3"}},
      {"listMixerComplex", {"Low", "Medium", "High", "Insane"}},
      {"listMatchComplex", {"Low", "Medium", "High"}},
      {"listImageMem", {"89 Mb", "129 Mb", "209 Mb"}},
      {"listRAWMem", {"24 Mb", "48 Mb", "96 Mb"}},
      {"listPPMdOrder", {"12", "14", "16", "18"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Items(c.list), c.items) << c.list;
}

TEST_F(OptionsPage, TickingAModelBoxEnablesItsControlsAndClearingDisablesThem) {
  MakeForm();
  const struct {
    const char* box;
    std::vector<const char*> governed;
  } cases[] = {
      {"optMatchModel", {"listMatchMem", "listMatchComplex", "optBypassMode"}},
      {"optTextModel", {"listTextMem", "listTextComplex"}},
      {"optExeModel", {"listExeMem", "listExeComplex"}},
      {"optImageModel", {"listImageMem", "listImageComplex", "optRGBTransform"}},
      {"optDistanceModel", {"listDistanceMem"}},
      {"optRAWModel", {"listRAWMem"}},
      {"optEXE", {"optEXECondJumps"}},
      {"optModPPMd", {"listPPMdMem", "listPPMdOrder", "lblPPMdMem", "lblPPMdOrder"}},
  };
  for (const auto& c : cases) {
    for (const char* name : c.governed) EXPECT_FALSE(Widget(name)->isEnabled()) << c.box << ": " << name;
    Box(c.box)->click();
    EXPECT_TRUE(Box(c.box)->isChecked());
    for (const char* name : c.governed) EXPECT_TRUE(Widget(name)->isEnabled()) << c.box << ": " << name;
    Box(c.box)->click();
    for (const char* name : c.governed) EXPECT_FALSE(Widget(name)->isEnabled()) << c.box << ": " << name;
  }
  // A model box governs nothing of another model.
  Box("optTextModel")->click();
  EXPECT_FALSE(List("listSparseMem")->isEnabled());
}

TEST_F(OptionsPage, LudicrousModeRebuildsFiveListsKeepingTheirIndexes) {
  MakeForm();
  Box("optTextModel")->click();
  Box("optExeModel")->click();
  Box("optModPPMd")->click();
  const struct {
    const char* list;
    int index;
    QString normal, ludicrous;
  } cases[] = {
      {"listMarkovMem", 1, "256 Mb", "512 Mb"}, {"listMarkovOrder", 3, "9", "10"},
      {"listTextMem", 2, "256 Mb", "1024 Mb"},  {"listExeMem", 0, "64 Mb", "128 Mb"},
      {"listPPMdMem", 1, "128 Mb", "512 Mb"},
  };
  for (const auto& c : cases) Pick(c.list, c.index);
  Box("optLudicrousMode")->click();
  for (const auto& c : cases) {
    EXPECT_EQ(List(c.list)->currentIndex(), c.index) << c.list;
    EXPECT_EQ(List(c.list)->currentText(), c.ludicrous) << c.list;
  }
  // The options record keeps the indexes; only the meaning of an index grows.
  const TCompressionFlags flags = Form->Logic().Options.BuildFlags();
  EXPECT_EQ(flags.MarkovMem(), 1u);
  EXPECT_EQ(flags.MarkovOrder(), 3u);
  EXPECT_EQ(flags.Ludicrous(), 1u);
  Box("optLudicrousMode")->click();
  for (const auto& c : cases) EXPECT_EQ(List(c.list)->currentText(), c.normal) << c.list;
}

// Two presets: "Text" ticks the text model (memory item 2, high complexity), the
// German dictionary and ring buffer item 3; "Match" ticks the match model with fast
// mode and sets PPMd's Extra byte.
constexpr const char* kTwoPresets =
    "[PRESET0]\nNAME=Text\nDATA0=0x00070600\nDATA1=0x00800000\nEXTRA=0\n"
    "[PRESET1]\nNAME=Match\nDATA0=0x0000C800\nDATA1=0\nEXTRA=$0E\n"
    "[PRESET3]\nNAME=Unreachable\nDATA0=1\n";

TEST_F(OptionsPage, PresetsAreListedAndTheFirstIsAppliedAtStartUp) {
  MakeForm(kTwoPresets);
  auto* presets = List("cmbPresets");
  EXPECT_EQ(Items("cmbPresets"), (QStringList{"Text", "Match"}));  // none past the gap
  EXPECT_EQ(presets->currentIndex(), 0);
  EXPECT_TRUE(presets->isEnabled());
  EXPECT_TRUE(Widget<QPushButton>("btnSavePreset")->isEnabled());
  EXPECT_EQ(presets->maxVisibleItems(), 12);

  EXPECT_EQ(List("listRingBuffer")->currentIndex(), 3);
  EXPECT_TRUE(Box("optTextModel")->isChecked());
  EXPECT_TRUE(List("listTextMem")->isEnabled());
  EXPECT_EQ(List("listTextMem")->currentIndex(), 2);
  EXPECT_EQ(List("listTextComplex")->currentText(), "High");
  EXPECT_TRUE(Box("dicGerman")->isChecked());
  EXPECT_FALSE(Box("optMatchModel")->isChecked());
}

TEST_F(OptionsPage, ChoosingAPresetSetsTheControls) {
  MakeForm(kTwoPresets);
  Pick("cmbPresets", 1);
  EXPECT_FALSE(Box("optTextModel")->isChecked());
  EXPECT_FALSE(List("listTextMem")->isEnabled());
  EXPECT_FALSE(Box("dicGerman")->isChecked());
  EXPECT_TRUE(Box("optMatchModel")->isChecked());
  EXPECT_EQ(List("listMatchMem")->currentText(), "32 Mb");
  EXPECT_EQ(List("listMatchComplex")->currentText(), "Medium");
  EXPECT_TRUE(Box("optBypassMode")->isChecked());
  EXPECT_TRUE(Box("optBypassMode")->isEnabled());
  EXPECT_TRUE(Box("optModPPMd")->isChecked());
  EXPECT_EQ(List("listPPMdMem")->currentIndex(), 1);
  EXPECT_EQ(List("listPPMdOrder")->currentText(), "18");
  EXPECT_TRUE(Widget("lblPPMdMem")->isEnabled());
}

TEST_F(OptionsPage, SaveWritesTheControlsIntoTheSelectedPreset) {
  MakeForm(kTwoPresets);
  Pick("cmbPresets", 1);
  Box("optDelta")->click();
  Box("optMatchModel")->click();  // off: its fields and fast mode are not stored
  Box("optEXE")->click();         // word 1 bit 31: a negative DATA1
  Widget<QPushButton>("btnSavePreset")->click();
  EXPECT_TRUE(Dialogs.Boxes.empty());

  // Saved into the user's file, which lies over the shipped list.
  const TIniFile ini = TPresetFile(Dir / "user.ini", {IniPath()}).Load();
  const TCompressionFlags saved = TPresetList::Read(ini, 1).Flags;
  EXPECT_EQ(saved, Form->Logic().Options.BuildFlags());
  EXPECT_EQ(saved.MatchComplex(), 0u);
  EXPECT_EQ(saved.BypassMode(), 0u);
  EXPECT_EQ(saved.Delta(), 1u);
  EXPECT_LT(ini.ReadInteger("PRESET1", "DATA1"), 0);
  EXPECT_EQ(ini.ReadString("PRESET1", "NAME"), "Match");
  EXPECT_EQ(TPresetList::Read(ini, 0).Flags, TCompressionFlags(0x00070600, 0x00800000, 0));

  // Choosing the saved entry again gives back exactly what was saved.
  Pick("cmbPresets", 0);
  Pick("cmbPresets", 1);
  EXPECT_EQ(Form->Logic().Options.BuildFlags(), saved);
}

// The memory limit typed in the window is stored with the presets; a text that is no
// size is refused once (the box takes the focus, which ends the editing again) and the
// field shows the limit in force.
TEST_F(OptionsPage, TheMemoryLimitFieldStoresTheSetting) {
  MakeForm(kTwoPresets);
  auto* edit = Widget<QLineEdit>("MemoryLimit");
  EXPECT_EQ(edit->text(), "max");
  edit->setText("1.5G");
  emit edit->editingFinished();
  EXPECT_EQ(Form->Logic().Jobs.MemoryLimit, uint64_t{3} << 29);
  EXPECT_EQ(edit->text(), "1536M");
  EXPECT_EQ(TIniFile::LoadFromFile(Dir / "user.ini").ReadString("SETTINGS", "MEMORYLIMIT"), "1536M");

  edit->setText("lots");
  emit edit->editingFinished();
  emit edit->editingFinished();
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Caption, "Error");
  EXPECT_EQ(edit->text(), "1536M");
  EXPECT_EQ(Form->Logic().Jobs.MemoryLimit, uint64_t{3} << 29);
}

TEST_F(OptionsPage, WithoutAPresetsFileThePresetControlsAreDisabled) {
  MakeForm();
  EXPECT_EQ(List("cmbPresets")->count(), 0);
  EXPECT_FALSE(List("cmbPresets")->isEnabled());
  EXPECT_FALSE(Widget<QPushButton>("btnSavePreset")->isEnabled());
  EXPECT_EQ(Form->Logic().Options.BuildFlags(), TCompressionFlags());
}

TEST_F(OptionsPage, ChoosingTheInputSetsTheCompressedName) {
  MakeForm();
  const struct {
    std::string input;
    std::string output;  // empty: unchanged
  } cases[] = {
      {"/data/photo.jpg", "/data/photo.lea"},
      {"/data/archive.tar.gz", "/data/archive.tar.lea"},
      {"/data/README", "/data/README.lea"},
      {"/data/old.LEA", ""},
      {"/data/old.lea", ""},
  };
  for (const auto& c : cases) {
    SetText("CompOutputFileName", "before");
    Files.Next = c.input;
    Form->findChild<QAction*>("btnSearchInput")->trigger();
    EXPECT_EQ(Text("InputFileName").toStdString(), c.input);
    EXPECT_EQ(Text("CompOutputFileName").toStdString(), c.output.empty() ? "before" : c.output) << c.input;
  }
  auto* edit = Widget<QLineEdit>("InputFileName");
  EXPECT_FALSE(edit->hasSelectedText());
  EXPECT_EQ(edit->cursorPosition(), edit->text().size());

  // Only the compression page names the output after the input.
  Widget<QTabWidget>("GuiPages")->setCurrentIndex(1);
  SetText("CompOutputFileName", "before");
  Form->ChooseInput("/data/song.wav");
  EXPECT_EQ(Text("CompOutputFileName"), "before");

  // A canceled dialog changes nothing.
  Files.Next.clear();
  Form->findChild<QAction*>("btnSearchInput")->trigger();
  EXPECT_EQ(Text("InputFileName"), "/data/song.wav");
}

TEST_F(OptionsPage, RecentFilesMenuFollowsTheChoices) {
  MakeForm();
  for (const char* path : {"/a/1", "/a/2", "/a/3", "/a/4", "/a/5", "/a/6"}) Form->ChooseInput(path);
  QMenu* menu = Form->RecentFilesMenu();
  const auto captions = [&] {
    QStringList list;
    for (QAction* a : menu->actions()) list << a->text();
    return list;
  };
  EXPECT_EQ(captions(), (QStringList{"/a/6", "/a/5", "/a/4", "/a/3", "/a/2"}));
  EXPECT_TRUE(Form->findChild<QAction*>("btnRecentFiles")->isVisible());

  // Clicking the third entry chooses it and swaps it with the first.
  menu->actions().at(2)->trigger();
  EXPECT_EQ(Text("InputFileName"), "/a/4");
  EXPECT_EQ(captions(), (QStringList{"/a/4", "/a/5", "/a/6", "/a/3", "/a/2"}));

  // An ampersand in a path is shown, not taken as a shortcut mark.
  Form->ChooseInput("/a/R&D.txt");
  EXPECT_EQ(menu->actions().at(0)->text(), "/a/R&&D.txt");
  menu->actions().at(0)->trigger();
  EXPECT_EQ(Text("InputFileName"), "/a/R&D.txt");
}

TEST_F(OptionsPage, PickersFillTheirEdits) {
  MakeForm();
  SetText("CompOutputFileName", "/x/old.lea");
  Files.Next = "/x/new.lea";
  Form->findChild<QAction*>("btnSaveOutput")->trigger();
  EXPECT_EQ(Text("CompOutputFileName"), "/x/new.lea");

  SetText("DecompOutputFolderName", "/x/start");
  Files.Next = "/x/chosen";
  Form->findChild<QAction*>("btnChooseFolder")->trigger();
  EXPECT_EQ(Text("DecompOutputFolderName"), "/x/chosen");
  // The folder picker opens at the folder already typed.
  EXPECT_EQ(Files.StartedAt.back(), "/x/start");
}

}  // namespace
}  // namespace tavo::test
