// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frontend/OptionControls.h"

using tavo::TCompressionFlags;
using tavo::TOptionControls;

namespace {

using Items = std::vector<std::string>;

// Every list must exist under its name and show these texts, starting on index 0.
TEST(OptionControls, ListsStartOnTheirFirstItemWithTheirTexts) {
  const std::map<std::string, Items> want = {
      {"listMarkovMem", {"128 Mb", "256 Mb", "512 Mb", "1024 Mb"}},
      {"listMarkovOrder", {"6", "7", "8", "9"}},
      {"listRingBuffer", {"16 Mb", "32 Mb", "64 Mb", "128 Mb"}},
      {"listSSE", {"None", "Level 1", "Level 2", "Level 3"}},
      {"listMixerComplex", {"Low", "Medium", "High", "Insane"}},
      {"listMatchMem", {"16 Mb", "32 Mb", "64 Mb", "128 Mb"}},
      {"listMatchComplex", {"Low", "Medium", "High"}},
      {"listTextMem", {"64 Mb", "128 Mb", "256 Mb"}},
      {"listTextComplex", {"Low", "High"}},
      {"listSparseMem", {"16 Mb", "32 Mb", "64 Mb"}},
      {"listIndirectMem", {"16 Mb", "32 Mb", "64 Mb"}},
      {"listExeMem", {"64 Mb", "128 Mb", "256 Mb"}},
      {"listExeComplex", {"Low", "Medium", "High", "Insane"}},
      {"listImageMem", {"89 Mb", "129 Mb", "209 Mb"}},
      {"listAudioMem", {"8 Mb", "16 Mb", "32 Mb"}},
      {"listRecordMem", {"16 Mb", "32 Mb", "64 Mb"}},
      {"listDistanceMem", {"8 Mb", "16 Mb", "32 Mb"}},
      {"listDMCMem", {"8 Mb", "16 Mb", "32 Mb"}},
      {"listJPEGMem", {"20 Mb", "40 Mb", "80 Mb"}},
      {"listGIFMem", {"16 Mb", "32 Mb", "64 Mb"}},
      {"listXMLMem", {"4 Mb", "8 Mb", "16 Mb"}},
      {"listRAWMem", {"24 Mb", "48 Mb", "96 Mb"}},
      {"listPPMdMem", {"64 Mb", "128 Mb", "256 Mb"}},
      {"listPPMdOrder", {"12", "14", "16", "18"}},
  };
  TOptionControls c;
  for (const auto& [name, items] : want) {
    const auto* l = c.FindList(name);
    ASSERT_NE(l, nullptr) << name;
    EXPECT_EQ(l->Items, items) << name;
    EXPECT_EQ(l->ItemIndex, 0) << name;
  }
  // Every check box starts cleared. Every control with a tag is disabled, except the OptionClick
  // box that switches that tag on.
  for (const auto* ctl : c.AllControls()) {
    const auto* box = dynamic_cast<const tavo::TCheckControl*>(ctl);
    if (box) {
      EXPECT_FALSE(box->Checked) << box->Name;
    }
    // A model's controls are usable only once its box is ticked.
    const bool governed = ctl->Tag != tavo::kTagNone && !(box && box->OnClick == tavo::TClickHandler::OptionClick);
    if (governed) {
      EXPECT_FALSE(ctl->Enabled) << ctl->Name;
    }
  }
  // With nothing ticked and every list on index 0, the record is all zero.
  EXPECT_EQ(c.BuildFlags(), TCompressionFlags());
}

TEST(OptionControls, LudicrousModeRebuildsFiveListsKeepingTheirIndex) {
  TOptionControls c;
  // Index 1 is chosen so that, after the rebuild, the same index shows a different text.
  c.listMarkovMem.ItemIndex = 1;  // 256 Mb
  c.listMarkovOrder.ItemIndex = 3;
  c.listTextMem.ItemIndex = 2;
  // The five Ludicrous lists shift one step up, e.g. Markov memory goes from 128..1024 Mb to
  // 256..2048 Mb, while each index stays where it was.
  c.Click(c.optLudicrousMode);
  const std::map<std::string, Items> want = {
      {"listMarkovMem", {"256 Mb", "512 Mb", "1024 Mb", "2048 Mb"}},
      {"listMarkovOrder", {"7", "8", "9", "10"}},
      {"listTextMem", {"256 Mb", "512 Mb", "1024 Mb"}},
      {"listExeMem", {"128 Mb", "256 Mb", "512 Mb"}},
      {"listPPMdMem", {"256 Mb", "512 Mb", "1024 Mb"}},
  };
  for (const auto& [name, items] : want) EXPECT_EQ(c.FindList(name)->Items, items) << name;
  EXPECT_EQ(c.listMarkovMem.Items[static_cast<size_t>(c.listMarkovMem.ItemIndex)], "512 Mb");
  EXPECT_EQ(c.listMarkovOrder.ItemIndex, 3);
  EXPECT_EQ(c.listTextMem.ItemIndex, 2);
  // The record keeps the index: the engine itself adds the ludicrous step.
  const auto f = c.BuildFlags();
  // MarkovMem stays 1, the index, and not the 512 Mb now on screen; the separate Ludicrous bit
  // tells the engine to go one step larger.
  EXPECT_EQ(f.MarkovMem(), 1u);
  EXPECT_EQ(f.Ludicrous(), 1u);

  // A second click rebuilds the lists back to their normal texts, again keeping the index.
  c.Click(c.optLudicrousMode);
  EXPECT_EQ(c.listMarkovMem.Items[1], "256 Mb");
  EXPECT_EQ(c.listMarkovMem.ItemIndex, 1);
}

TEST(OptionControls, TickingABoxEnablesExactlyTheControlsSharingItsTag) {
  // Each box maps to the set of controls that share its tag. The PPMd labels are included, so
  // labels follow the box too.
  const std::map<std::string, std::set<std::string>> want = {
      {"optMatchModel", {"listMatchMem", "listMatchComplex", "optBypassMode"}},
      {"optImageModel", {"listImageMem", "listImageComplex", "optRGBTransform"}},
      {"optEXE", {"optEXECondJumps"}},
      {"optModPPMd", {"listPPMdMem", "listPPMdOrder", "lblPPMdMem", "lblPPMdOrder"}},
      {"optDistanceModel", {"listDistanceMem"}},
      {"optExeModel", {"listExeMem", "listExeComplex"}},
  };
  for (const auto& [box, governed] : want) {
    // A fresh set of controls per box, so earlier clicks cannot change the before-snapshot.
    TOptionControls c;
    std::map<std::string, bool> before;
    for (const auto* ctl : c.AllControls()) before[ctl->Name] = ctl->Enabled;
    c.Click(*c.FindCheck(box));
    for (const auto* ctl : c.AllControls()) {
      // Governed controls must turn on, and every other control must keep its state from before
      // the click.
      const bool expected = governed.count(ctl->Name) ? true : before[ctl->Name];
      EXPECT_EQ(ctl->Enabled, expected) << box << " -> " << ctl->Name;
    }
    c.Click(*c.FindCheck(box));
    for (const auto& name : governed) {
      // Starts true so that a governed name missing from AllControls makes the check fail.
      bool enabled = true;
      for (const auto* ctl : c.AllControls())
        if (ctl->Name == name) enabled = ctl->Enabled;
      EXPECT_FALSE(enabled) << box << " cleared -> " << name;
    }
  }
}

// Sets the controls as a user would, then reads the record.
struct BuildCase {
  const char* name;
  // A plain function pointer, filled by captureless lambdas that convert to it implicitly.
  void (*setup)(TOptionControls&);
  uint32_t word0, word1;
  uint8_t extra;
};

TEST(OptionControls, ControlsBuildTheOptionsRecord) {
  const BuildCase cases[] = {
      {"nothing ticked", [](TOptionControls&) {}, 0, 0, 0},
      {"general lists and adaptive rate",
       [](TOptionControls& c) {
         // Expected word 0 is 3 | 2 << 2 | 1 << 4 | 1 << 6 | 3 << 7 | 2 << 9. That is Markov
         // memory 3 at bit 0, order 2 at bit 2, mixer 1 at bit 4, the adaptive-rate bit 6, SSE 3
         // at bit 7 and ring buffer 2 at bit 9.
         c.listMarkovMem.ItemIndex = 3;
         c.listMarkovOrder.ItemIndex = 2;
         c.listMixerComplex.ItemIndex = 1;
         c.Click(c.optAdaptiveRate);
         c.listSSE.ItemIndex = 3;
         c.listRingBuffer.ItemIndex = 2;
       },
       3u | 2u << 2 | 1u << 4 | 1u << 6 | 3u << 7 | 2u << 9, 0, 0},
      {"match model, lowest settings: only the complexity field says it is on",
       [](TOptionControls& c) { c.Click(c.optMatchModel); }, 1u << 13, 0, 0},
      {"match model with fast mode",
       [](TOptionControls& c) {
         // Match memory 2 lands at bit 11. Complexity index 2 is stored plus one, so 3 << 13, and
         // fast mode is bit 15.
         c.Click(c.optMatchModel);
         c.listMatchMem.ItemIndex = 2;
         c.listMatchComplex.ItemIndex = 2;
         c.Click(c.optBypassMode);
       },
       2u << 11 | 3u << 13 | 1u << 15, 0, 0},
      {"fast mode left ticked after the match model was cleared",
       [](TOptionControls& c) {
         // Fast mode and match memory are set while the match model is on. Clearing the model
         // drops both, so the record stays zero.
         c.Click(c.optMatchModel);
         c.Click(c.optBypassMode);
         c.listMatchMem.ItemIndex = 3;
         c.Click(c.optMatchModel);
       },
       0, 0, 0},
      {"model lists are ignored while the box is clear",
       [](TOptionControls& c) {
         // List indexes of models whose boxes stay clear must not reach the record.
         c.listTextMem.ItemIndex = 2;
         c.listXMLMem.ItemIndex = 1;
         c.listPPMdOrder.ItemIndex = 3;
       },
       0, 0, 0},
      {"word 0 models store index + 1",
       [](TOptionControls& c) {
         // Text memory index 2 is stored as 3 << 16. The x86/x64 complexity index 3 is stored as
         // it is, at 3 << 24, while its memory field carries index 0 + 1 = 1 << 22.
         c.Click(c.optTextModel);
         c.listTextMem.ItemIndex = 2;
         c.listTextComplex.ItemIndex = 1;
         c.Click(c.optSparseModel);
         c.Click(c.optExeModel);
         c.listExeComplex.ItemIndex = 3;
         c.Click(c.optIndirectModel);
         c.listIndirectMem.ItemIndex = 1;
         c.listIndirectComplex.ItemIndex = 1;
       },
       3u << 16 | 1u << 18 | 1u << 19 | 1u << 22 | 3u << 24 | 2u << 29 | 1u << 31, 0, 0},
      {"word 1 models store index + 1",
       [](TOptionControls& c) {
         // Record memory index 2 becomes 3 << 2 and XML memory index 2 becomes 3 << 16 in word 1.
         // Models ticked with their lists left on 0 still give a 1 in their memory field.
         c.Click(c.optDistanceModel);
         c.Click(c.optRecordModel);
         c.listRecordMem.ItemIndex = 2;
         c.listRecordComplex.ItemIndex = 1;
         c.Click(c.optDMCModel);
         c.listDMCMem.ItemIndex = 1;
         c.Click(c.optAudioModel);
         c.listAudioComplex.ItemIndex = 1;
         c.Click(c.optGIFModel);
         c.Click(c.optJPEGModel);
         c.listJPEGComplex.ItemIndex = 1;
         c.Click(c.optXMLModel);
         c.listXMLMem.ItemIndex = 2;
         c.Click(c.optRAWModel);
       },
       0, 1u | 3u << 2 | 1u << 4 | 2u << 5 | 1u << 7 | 1u << 9 | 1u << 10 | 1u << 13 | 1u << 15 | 3u << 16 | 1u << 18,
       0},
      {"colour transform only with the image models",
       [](TOptionControls& c) {
         // The colour transform is ticked and then the image box is cleared, so neither reaches
         // the record.
         c.Click(c.optImageModel);
         c.Click(c.optRGBTransform);
         c.Click(c.optImageModel);
       },
       0, 0, 0},
      {"colour transform with the image models",
       [](TOptionControls& c) {
         // The image model sets bits in word 0, while the colour transform is bit 28 of word 1.
         c.Click(c.optImageModel);
         c.listImageComplex.ItemIndex = 1;
         c.Click(c.optRGBTransform);
       },
       1u << 26 | 1u << 28, 1u << 28, 0},
      {"conditional jumps without the branch transform",
       [](TOptionControls& c) {
         // Unlike the colour transform, conditional jumps stay in the record (bit 30 of word 1)
         // after the branch box is cleared.
         c.Click(c.optEXE);
         c.Click(c.optEXECondJumps);
         c.Click(c.optEXE);
       },
       0, 1u << 30, 0},
      {"transforms, ludicrous mode and dictionaries",
       [](TOptionControls& c) {
         // The six dictionaries fill bits 22..27 of word 1, which is 0x3F << 22, and ludicrous
         // mode is bit 20.
         c.Click(c.optEXE);
         c.Click(c.optDelta);
         c.Click(c.optLudicrousMode);
         c.Click(c.dicEnglish);
         c.Click(c.dicFrench);
         c.Click(c.dicSpanish);
         c.Click(c.dicPortuguese);
         c.Click(c.dicItalian);
         c.Click(c.dicGerman);
       },
       0, 1u << 31 | 1u << 29 | 1u << 20 | 0x3Fu << 22, 0},
      {"German dictionary alone", [](TOptionControls& c) { c.Click(c.dicGerman); }, 0, 1u << 23, 0},
      {"PPMd",
       [](TOptionControls& c) {
         // PPMd memory index 1 is stored plus one in bits 0..1 of the extra byte (2), and order
         // index 3 is stored as it is at 3 << 2.
         c.Click(c.optModPPMd);
         c.listPPMdMem.ItemIndex = 1;
         c.listPPMdOrder.ItemIndex = 3;
       },
       0, 0, 2u | 3u << 2},
  };
  for (const auto& tc : cases) {
    TOptionControls c;
    // Each case starts from fresh controls, so setups never see each other's clicks.
    tc.setup(c);
    const auto f = c.BuildFlags();
    EXPECT_EQ(f.Word0(), tc.word0) << tc.name;
    EXPECT_EQ(f.Word1(), tc.word1) << tc.name;
    EXPECT_EQ(f.ExtraByte(), tc.extra) << tc.name;
  }
}

// Reads what a record does to the controls.
struct ApplyCase {
  const char* name;
  TCompressionFlags flags;
  std::map<std::string, bool> checked;
  std::map<std::string, int> index;
  std::map<std::string, bool> enabled;
};

TEST(OptionControls, ApplyingARecordSetsTheControls) {
  // The apply cases mirror the build cases: a field that only makes sense with its model on is
  // ignored when that model's own field is zero.
  const ApplyCase cases[] = {
      {"fast mode without a match model stays cleared",
       TCompressionFlags(1u << 15 | 3u << 11, 0, 0),
       {{"optMatchModel", false}, {"optBypassMode", false}},
       {{"listMatchMem", 0}, {"listMatchComplex", 0}},
       {{"optBypassMode", false}, {"listMatchMem", false}}},
      {"match model with fast mode",
       TCompressionFlags(2u << 11 | 3u << 13 | 1u << 15, 0, 0),
       {{"optMatchModel", true}, {"optBypassMode", true}},
       {{"listMatchMem", 2}, {"listMatchComplex", 2}},
       {{"optBypassMode", true}, {"listMatchMem", true}, {"listMatchComplex", true}}},
      {"German dictionary", TCompressionFlags(0, 1u << 23, 0), {{"dicGerman", true}, {"dicItalian", false}}, {}, {}},
      {"x86/x64 model complexity comes from two bits",
       TCompressionFlags(2u << 22 | 3u << 24, 0, 0),
       {{"optExeModel", true}},
       {{"listExeMem", 1}, {"listExeComplex", 3}},
       {{"listExeComplex", true}}},
      {"complexity bit of a model that is off is ignored",
       TCompressionFlags(1u << 18 | 1u << 31, 1u << 4, 0),
       {{"optTextModel", false}, {"optIndirectModel", false}, {"optRecordModel", false}},
       {{"listTextComplex", 0}, {"listIndirectComplex", 0}, {"listRecordComplex", 0}},
       {{"listTextComplex", false}}},
      {"colour transform needs the image models",
       TCompressionFlags(0, 1u << 28, 0),
       {{"optRGBTransform", false}, {"optImageModel", false}},
       {},
       {{"optRGBTransform", false}}},
      {"conditional jumps without the branch transform",
       TCompressionFlags(0, 1u << 30, 0),
       {{"optEXECondJumps", true}, {"optEXE", false}},
       {},
       {{"optEXECondJumps", false}}},
      {"PPMd order only when PPMd is on",
       TCompressionFlags(0, 0, 3u << 2),
       {{"optModPPMd", false}},
       {{"listPPMdOrder", 0}, {"listPPMdMem", 0}},
       {{"listPPMdOrder", false}}},
      {"PPMd on",
       TCompressionFlags(0, 0, 3u | 2u << 2),
       {{"optModPPMd", true}},
       {{"listPPMdOrder", 2}, {"listPPMdMem", 2}},
       {{"listPPMdOrder", true}}},
  };
  for (const auto& tc : cases) {
    TOptionControls c;
    // Applying a record to fresh controls, then checking only the names each case lists.
    c.ApplyFlags(tc.flags);
    for (const auto& [name, v] : tc.checked) EXPECT_EQ(c.FindCheck(name)->Checked, v) << tc.name << ": " << name;
    for (const auto& [name, v] : tc.index) EXPECT_EQ(c.FindList(name)->ItemIndex, v) << tc.name << ": " << name;
    for (const auto& [name, v] : tc.enabled) {
      // `found` makes a misspelled name in a case fail instead of passing silently.
      bool found = false;
      for (const auto* ctl : c.AllControls()) {
        if (ctl->Name != name) continue;
        found = true;
        EXPECT_EQ(ctl->Enabled, v) << tc.name << ": " << name;
      }
      EXPECT_TRUE(found) << name;
    }
  }
}

TEST(OptionControls, ApplyingLudicrousModeKeepsTheMemoryIndex) {
  TOptionControls c;
  // Markov memory index 1 plus the ludicrous bit (1 << 20): the lists are rebuilt and index 1 now
  // shows 512 Mb.
  c.ApplyFlags(TCompressionFlags(1u, 1u << 20, 0));
  EXPECT_TRUE(c.optLudicrousMode.Checked);
  EXPECT_EQ(c.listMarkovMem.ItemIndex, 1);
  EXPECT_EQ(c.listMarkovMem.Items[1], "512 Mb");
  // Applying a record without it shrinks the lists back.
  c.ApplyFlags(TCompressionFlags(1u, 0, 0));
  EXPECT_EQ(c.listMarkovMem.Items[1], "256 Mb");
}

TEST(OptionControls, AnyRecordTheWindowCanProduceSurvivesApplyAndBuild) {
  // A fixed seed, so a failing round number points to the same controls on every run.
  std::mt19937 rng(12345);
  TOptionControls proto;
  std::vector<std::string> boxes, lists;
  // Only visible boxes are clicked, but every list is randomised, including lists of models that
  // stay off.
  for (const auto* ctl : proto.AllControls()) {
    if (const auto* b = dynamic_cast<const tavo::TCheckControl*>(ctl)) {
      if (b->Visible) boxes.push_back(b->Name);
    } else if (dynamic_cast<const tavo::TListControl*>(ctl)) {
      lists.push_back(ctl->Name);
    }
  }
  for (int round = 0; round < 300; ++round) {
    TOptionControls c;
    // Twelve random clicks toggle boxes, so a box may be ticked, cleared and ticked again, and
    // dependent boxes can be left ticked under a cleared parent.
    for (int k = 0; k < 12; ++k) c.Click(*c.FindCheck(boxes[rng() % boxes.size()]));
    for (const auto& name : lists) {
      auto* l = c.FindList(name);
      l->ItemIndex = static_cast<int>(rng() % l->Items.size());
    }
    const auto f = c.BuildFlags();
    TOptionControls d;
    // Apply then build must give back exactly the record that was built, so every field the window
    // can produce survives the round trip.
    d.ApplyFlags(f);
    ASSERT_EQ(d.BuildFlags(), f) << "round " << round << " word0 " << f.Word0() << " word1 " << f.Word1();
    // Every control a ticked box governs is usable after applying.
    for (const auto* ctl : d.AllControls()) {
      const auto* b = dynamic_cast<const tavo::TCheckControl*>(ctl);
      if (!b || b->OnClick != tavo::TClickHandler::OptionClick) continue;
      for (const auto* other : d.AllControls())
        if (other != ctl && other->Tag == b->Tag) {
          ASSERT_EQ(other->Enabled, b->Checked) << other->Name;
        }
    }
  }
}

}  // namespace
