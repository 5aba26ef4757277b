// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "frontend/IniFile.h"
#include "frontend/OptionControls.h"
#include "frontend/Presets.h"

using tavo::TCompressionFlags;
using tavo::TIniFile;
using tavo::TPresetFile;
using tavo::TPresetList;
using tavo::test::ReadFile;
using tavo::test::TTempDir;
using tavo::test::WriteFile;

namespace {

TEST(IniFile, ReadsIntegersInDecimalAndHexadecimal) {
  struct Case {
    const char* text;
    int32_t want;
  } cases[] = {
      {"0", 0},
      {"-5", -5},
      {"+7", 7},
      {" 42 ", 42},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"4294967295", -1},  // the same 32 bits as -1
      {"$FF", 255},
      {"$ffffffff", -1},
      {"0x80000000", INT32_MIN},
      {"0X1f", 31},
      {"-$10", -16},
      // Not numbers, or too wide: the default.
      {"", 99},
      {"12a", 99},
      {"$", 99},
      {"0x", 99},
      {"4294967296", 99},
      {"-2147483649", 99},
      {"$100000000", 99},
      {"1.5", 99},
  };
  for (const auto& c : cases) {
    const auto ini = TIniFile::Parse(std::string("[S]\nK=") + c.text + "\n");
    EXPECT_EQ(ini.ReadInteger("S", "K", 99), c.want) << '"' << c.text << '"';
  }
}

TEST(IniFile, NamesIgnoreCaseAndCommentsAndOtherLinesSurviveAWrite) {
  const std::string text =
      "; presets\r\n"
      "[preset0]\r\n"
      "Name = \"Text, best\"\r\n"
      "# keep me\r\n"
      "data0=1\r\n"
      "Other=x\r\n"
      "\r\n"
      "[PRESET1]\r\n"
      "NAME=second\r\n";
  auto ini = TIniFile::Parse(text);
  EXPECT_TRUE(ini.SectionExists("PRESET0"));
  EXPECT_EQ(ini.ReadString("PRESET0", "NAME"), "Text, best");
  EXPECT_EQ(ini.ReadInteger("Preset0", "DATA0"), 1);
  EXPECT_FALSE(ini.ReadValue("PRESET0", "DATA1").has_value());
  EXPECT_FALSE(ini.SectionExists("PRESET2"));

  ini.WriteInteger("PRESET0", "DATA0", -3);
  ini.WriteInteger("PRESET1", "DATA1", 9);
  ini.WriteString("PRESET2", "NAME", "third");
  EXPECT_EQ(ini.ToText(),
            "; presets\n"
            "[preset0]\n"
            "Name = \"Text, best\"\n"
            "# keep me\n"
            "data0=-3\n"
            "Other=x\n"
            "\n"
            "[PRESET1]\n"
            "NAME=second\n"
            "DATA1=9\n"
            "\n"
            "[PRESET2]\n"
            "NAME=third\n");
}

TEST(Presets, MissingFileGivesNoEntriesAndDisablesTheControls) {
  TTempDir dir;
  TPresetFile file(dir / "user/tavo.ini", {dir / "absent.ini"});
  TPresetList list;
  list.Load(file.Load());
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.Selected(), nullptr);
  EXPECT_FALSE(list.Enabled());
  EXPECT_TRUE(file.LoadedFrom().empty());
  TIniFile ini;
  EXPECT_FALSE(list.StoreSelected(ini, TCompressionFlags(1, 2, 3)));
}

TEST(Presets, LoadingStopsAtTheFirstMissingSection) {
  const auto ini = TIniFile::Parse(
      "[PRESET0]\nNAME=zero\nDATA0=1\nDATA1=2\nEXTRA=3\n"
      "[PRESET1]\nDATA0=$10\nDATA1=0x20\n"
      "[PRESET3]\nNAME=unreachable\n");
  TPresetList list;
  list.Load(ini);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ItemIndex(), 0);
  EXPECT_TRUE(list.Enabled());
  EXPECT_EQ(list.Items()[0].Name, "zero");
  EXPECT_EQ(list.Items()[0].Flags, TCompressionFlags(1, 2, 3));
  EXPECT_EQ(list.Items()[1].Name, "");
  EXPECT_EQ(list.Items()[1].Flags, TCompressionFlags(0x10, 0x20, 0));
}

TEST(Presets, AtMost129EntriesAreLoaded) {
  std::string text;
  for (int n = 0; n < 140; ++n) text += "[PRESET" + std::to_string(n) + "]\nDATA0=" + std::to_string(n) + "\n";
  TPresetList list;
  list.Load(TIniFile::Parse(text));
  ASSERT_EQ(list.Count(), 129);
  EXPECT_EQ(list.Items()[128].Flags.Word0(), 128u);
}

TEST(Presets, TopBitWordsAreWrittenAsNegativeDecimalsAndReadBackUnchanged) {
  TIniFile ini = TIniFile::Parse("[PRESET0]\nNAME=keep\nDATA0=0\n");
  TPresetList list;
  list.Load(ini);
  const TCompressionFlags f(0x80000001u, 0xC0000000u, 0xFF);
  ASSERT_TRUE(list.StoreSelected(ini, f));
  EXPECT_EQ(list.Selected()->Flags, f);
  const std::string text = ini.ToText();
  EXPECT_NE(text.find("DATA0=-2147483647"), std::string::npos) << text;
  EXPECT_NE(text.find("DATA1=-1073741824"), std::string::npos) << text;
  EXPECT_NE(text.find("EXTRA=255"), std::string::npos) << text;
  EXPECT_NE(text.find("NAME=keep"), std::string::npos) << text;

  TPresetList again;
  again.Load(TIniFile::Parse(text));
  EXPECT_EQ(again.Items()[0].Flags, f);
}

TEST(Presets, SaveWritesTheSelectedEntryOnlyAndReloads) {
  TTempDir dir;
  const std::string path = dir / "tavo.ini";
  WriteFile(path, "[PRESET0]\nNAME=a\nDATA0=1\n[PRESET1]\nNAME=b\nDATA0=2\n");
  TPresetFile file(dir / "user/tavo.ini", {path});
  TIniFile ini = file.Load();
  TPresetList list;
  list.Load(ini);
  list.Select(1);
  tavo::TOptionControls controls;
  controls.ApplyFlags(list.Selected()->Flags);
  controls.Click(controls.optMatchModel);
  ASSERT_TRUE(list.StoreSelected(ini, controls.BuildFlags()));
  EXPECT_EQ(file.Save(ini), path);

  TPresetFile reread(dir / "user/tavo.ini", {path});
  TPresetList loaded;
  loaded.Load(reread.Load());
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.Items()[0].Flags, TCompressionFlags(1, 0, 0));
  EXPECT_EQ(loaded.Items()[1].Name, "b");
  EXPECT_EQ(loaded.Items()[1].Flags, controls.BuildFlags());
  EXPECT_FALSE(std::filesystem::exists(dir / "user/tavo.ini"));
}

TEST(Presets, AnUnwritableFileIsSavedAsAUserCopyThatIsThenReadFirst) {
  TTempDir dir;
  const std::string shipped = dir / "shipped/tavo.ini";
  std::filesystem::create_directories(dir / "shipped");
  WriteFile(shipped, "; shipped\n[PRESET0]\nNAME=everyday\nDATA0=5\n");
  TPresetFile file(dir / "config/tavo/tavo.ini", {shipped});
  TIniFile ini = file.Load();
  EXPECT_EQ(file.LoadedFrom(), shipped);
  // The folder turns into a plain file: nothing can be written there, not even by root.
  std::filesystem::rename(dir / "shipped", dir / "moved");
  WriteFile(dir / "shipped", "");

  TPresetList list;
  list.Load(ini);
  ASSERT_TRUE(list.StoreSelected(ini, TCompressionFlags(7, 8, 9)));
  EXPECT_EQ(file.Save(ini), dir / "config/tavo/tavo.ini");
  EXPECT_EQ(ReadFile(dir / "moved/tavo.ini"), "; shipped\n[PRESET0]\nNAME=everyday\nDATA0=5\n");

  std::filesystem::remove(dir / "shipped");
  std::filesystem::rename(dir / "moved", dir / "shipped");
  TPresetFile reread(dir / "config/tavo/tavo.ini", {shipped});
  TPresetList loaded;
  loaded.Load(reread.Load());
  EXPECT_EQ(reread.LoadedFrom(), dir / "config/tavo/tavo.ini");
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_EQ(loaded.Items()[0].Name, "everyday");
  EXPECT_EQ(loaded.Items()[0].Flags, TCompressionFlags(7, 8, 9));
}

TEST(Presets, NothingWritableMeansNothingSaved) {
  TTempDir dir;
  WriteFile(dir / "file", "");
  TPresetFile file(dir / "file/config/tavo.ini", {dir / "file/tavo.ini"});
  TIniFile ini = file.Load();
  ini.WriteInteger("PRESET0", "DATA0", 1);
  EXPECT_EQ(file.Save(ini), "");
}

}  // namespace
