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

// Each case puts one value under key K of section S and reads it back with 99 as the default.
// Accepted forms are decimal with an optional sign and surrounding spaces, "$" hex, and "0x" or
// "0X" hex. A value may be signed or unsigned as long as it fits in 32 bits, so 4294967295 and
// $ffffffff both read as -1. Anything wider, empty, fractional or followed by other characters
// gives the default.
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
    // The streamed text names the case that failed.
    EXPECT_EQ(ini.ReadInteger("S", "K", 99), c.want) << '"' << c.text << '"';
  }
}

// Section and key names match in any case. A write to an existing key replaces its value in place.
// A new key goes to the end of its section, and a new section goes to the end after a blank line.
// Comments, blank lines and other keys come back as they were, and CRLF line ends come back as LF.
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
  // The surrounding quotes are removed when the value is read, and the comma inside them stays
  // part of the value.
  EXPECT_EQ(ini.ReadString("PRESET0", "NAME"), "Text, best");
  EXPECT_EQ(ini.ReadInteger("Preset0", "DATA0"), 1);
  // ReadValue gives an empty optional for a missing key instead of a default.
  EXPECT_FALSE(ini.ReadValue("PRESET0", "DATA1").has_value());
  EXPECT_FALSE(ini.SectionExists("PRESET2"));

  ini.WriteInteger("PRESET0", "DATA0", -3);
  ini.WriteInteger("PRESET1", "DATA1", 9);
  ini.WriteString("PRESET2", "NAME", "third");
  // The written text keeps the lower-case spelling "data0" where DATA0 was replaced, puts DATA1
  // after NAME in [PRESET1], and adds [PRESET2] after a blank line.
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

// The only shipped candidate is absent and the user path lies in a folder that was never made, so
// Load yields an empty file. An empty list has no selection (-1 and null) and is disabled, and
// StoreSelected writes nothing and returns false.
TEST(Presets, MissingFileGivesNoEntriesAndDisablesTheControls) {
  TTempDir dir;
  // The user file's path comes first, then the shipped candidates.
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

// Sections are read as PRESET0, PRESET1 and so on until the first number that has no section.
// PRESET2 is missing, so [PRESET3] is never reached. An entry may lack NAME (empty), DATA values
// may be hex, and a missing EXTRA gives 0. DATA0, DATA1 and EXTRA become the three words of
// TCompressionFlags in that order.
TEST(Presets, LoadingStopsAtTheFirstMissingSection) {
  const auto ini = TIniFile::Parse(
      "[PRESET0]\nNAME=zero\nDATA0=1\nDATA1=2\nEXTRA=3\n"
      "[PRESET1]\nDATA0=$10\nDATA1=0x20\n"
      "[PRESET3]\nNAME=unreachable\n");
  TPresetList list;
  list.Load(ini);
  ASSERT_EQ(list.Count(), 2);
  // Loading a non-empty list selects its first entry.
  EXPECT_EQ(list.ItemIndex(), 0);
  EXPECT_TRUE(list.Enabled());
  EXPECT_EQ(list.Items()[0].Name, "zero");
  EXPECT_EQ(list.Items()[0].Flags, TCompressionFlags(1, 2, 3));
  EXPECT_EQ(list.Items()[1].Name, "");
  EXPECT_EQ(list.Items()[1].Flags, TCompressionFlags(0x10, 0x20, 0));
}

// There are 140 consecutive sections, but only entries 0 through 128 are kept. Entry 128 holds
// DATA0=128, which shows the entries stay in section order and the rest are cut off.
TEST(Presets, AtMost129EntriesAreLoaded) {
  std::string text;
  // Each section's DATA0 equals its own number, so any loaded entry can be identified.
  for (int n = 0; n < 140; ++n) text += "[PRESET" + std::to_string(n) + "]\nDATA0=" + std::to_string(n) + "\n";
  TPresetList list;
  list.Load(TIniFile::Parse(text));
  ASSERT_EQ(list.Count(), 129);
  EXPECT_EQ(list.Items()[128].Flags.Word0(), 128u);
}

// Words with the top bit set are written as signed 32-bit decimals: 0x80000001 becomes -2147483647
// and 0xC0000000 becomes -1073741824. The integer reader turns them back into the same bits.
// StoreSelected also updates the selected entry in memory and leaves its NAME as it was.
TEST(Presets, TopBitWordsAreWrittenAsNegativeDecimalsAndReadBackUnchanged) {
  TIniFile ini = TIniFile::Parse("[PRESET0]\nNAME=keep\nDATA0=0\n");
  TPresetList list;
  list.Load(ini);
  // The order is DATA0, DATA1, EXTRA.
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

// The user file overrides single keys, not whole sections. PRESET1 keeps the shipped NAME "b" and
// DATA1=3 but takes DATA0=20 from the user. The user-only PRESET3 extends the list because PRESET0
// to PRESET2 now all exist. The user's MEMORYLIMIT replaces the shipped one.
TEST(Presets, TheUserFileLiesOverTheShippedListKeyByKey) {
  TTempDir dir;
  const std::string shipped = dir / "tavo.ini", user = dir / "user/tavo.ini";
  std::filesystem::create_directories(dir / "user");
  // Shipped: three presets (the third shipped after the user last saved) and a setting.
  WriteFile(shipped,
            "[PRESET0]\nNAME=a\nDATA0=1\n[PRESET1]\nNAME=b\nDATA0=2\nDATA1=3\n[PRESET2]\nNAME=c\nDATA0=4\n"
            "[SETTINGS]\nMEMORYLIMIT=2G\n");
  // The user saved preset 1 (numbers only), added preset 3 by hand and set the limit.
  WriteFile(user, "[PRESET1]\nDATA0=20\n[PRESET3]\nNAME=mine\nDATA0=$30\n[SETTINGS]\nMEMORYLIMIT=800M\n");
  TPresetFile file(user, {dir / "absent.ini", shipped});
  const TIniFile ini = file.Load();
  // Candidates are tried in order: the absent first one is passed over, so LoadedFrom names the
  // shipped file that was read.
  EXPECT_EQ(file.LoadedFrom(), shipped);
  EXPECT_TRUE(file.UserFileRead());
  TPresetList list;
  list.Load(ini);
  struct Row {
    const char* name;
    TCompressionFlags flags;
  } want[] = {{"a", {1, 0, 0}}, {"b", {20, 3, 0}}, {"c", {4, 0, 0}}, {"mine", {0x30, 0, 0}}};
  ASSERT_EQ(list.Count(), 4);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list.Items()[i].Name, want[i].name) << i;
    EXPECT_EQ(list.Items()[i].Flags, want[i].flags) << i;
  }
  EXPECT_EQ(ini.ReadString("SETTINGS", "MEMORYLIMIT"), "800M");

  // Without a user file the shipped list is read as it is.
  TPresetFile none(dir / "nobody/tavo.ini", {shipped});
  list.Load(none.Load());
  EXPECT_FALSE(none.UserFileRead());
  // Loading again replaces the four earlier entries instead of adding to them.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items()[1].Flags, TCompressionFlags(2, 3, 0));
}

// "Save" reads the user's file again just before writing it: what was added by hand
// while the window was open stays, the shipped file is never written, and the user's
// file gets only the numbers of the saved entry.
TEST(Presets, SaveKeepsHandEditsAndWritesOnlyTheSavedEntry) {
  TTempDir dir;
  const std::string shipped = dir / "tavo.ini", user = dir / "config/tavo/tavo.ini";
  const std::string shippedText = "[PRESET0]\nNAME=a\nDATA0=1\n[PRESET1]\nNAME=b\nDATA0=2\n";
  WriteFile(shipped, shippedText);
  TPresetFile file(user, {shipped});
  TPresetList list;
  list.Load(file.Load());
  // PRESET1 is selected before the user file exists, so the save below has to pick up a file
  // written after Load.
  list.Select(1);

  std::filesystem::create_directories(dir / "config/tavo");
  // This file appears only after Load, standing for an edit made by hand while the window was
  // open.
  WriteFile(user, "; my own\n[PRESET2]\nNAME=added by hand\nDATA0=9\n");
  // Update rereads the user file, hands it to the callback, writes it back and returns the path
  // written. StoreSelected writes the selected index's section (PRESET1) with DATA0, DATA1 and
  // EXTRA but no NAME.
  EXPECT_EQ(file.Update([&](TIniFile& User) { EXPECT_TRUE(list.StoreSelected(User, TCompressionFlags(7, 8, 9))); }),
            user);
  // The hand-written text and comment stay first, and the saved section follows after a blank
  // line.
  EXPECT_EQ(ReadFile(user),
            "; my own\n[PRESET2]\nNAME=added by hand\nDATA0=9\n\n[PRESET1]\nDATA0=7\nDATA1=8\nEXTRA=9\n");
  EXPECT_EQ(ReadFile(shipped), shippedText);
  EXPECT_EQ(list.Selected()->Flags, TCompressionFlags(7, 8, 9));

  TPresetList again;
  // Reloading merges both files again. Entry 1 keeps the shipped name "b" with the saved numbers,
  // and the hand-added PRESET2 extends the list to three.
  again.Load(file.Load());
  ASSERT_EQ(again.Count(), 3);
  EXPECT_EQ(again.Items()[1].Name, "b");
  EXPECT_EQ(again.Items()[1].Flags, TCompressionFlags(7, 8, 9));
  EXPECT_EQ(again.Items()[2].Name, "added by hand");
}

// A regular file named "file" stands where a folder is needed, so the user path can't be created.
// Update then writes nothing and returns an empty path.
TEST(Presets, NothingWritableMeansNothingSaved) {
  TTempDir dir;
  WriteFile(dir / "file", "");
  TPresetFile file(dir / "file/config/tavo.ini", {dir / "file/tavo.ini"});
  file.Load();
  EXPECT_EQ(file.Update([](TIniFile& User) { User.WriteInteger("PRESET0", "DATA0", 1); }), "");
  // An empty user path also gives an empty result, even with a callback that changes nothing.
  TPresetFile nowhere("", {dir / "tavo.ini"});
  EXPECT_EQ(nowhere.Update([](TIniFile&) {}), "");
}

}  // namespace
