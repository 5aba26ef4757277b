// SPDX-License-Identifier: MIT
// The option controls of the main window without any toolkit: every drop-down list with
// its items, every check box, the rule that enables the controls of a ticked model, and
// the mapping both ways between the controls and the options record. The window binds
// its widgets to these members by name and forwards clicks to Click().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/CompressionFlags.h"

namespace tavo {

// Tags group a check box with the controls it enables.
enum TOptionTag : int {
  kTagNone = 0,
  kTagEXE = 901,
  kTagMatch = 1001,
  kTagText = 1002,
  kTagSparse = 1003,
  kTagIndirect = 1004,
  kTagExeModel = 1005,
  kTagImage = 1006,
  kTagAudio = 1007,
  kTagRecord = 1008,
  kTagDistance = 1009,
  kTagDMC = 1010,
  kTagJPEG = 1011,
  kTagGIF = 1012,
  kTagXML = 1013,
  kTagRAW = 1014,
  kTagPPMd = 1015,
};

struct TControl {
  virtual ~TControl() = default;
  std::string Name;
  int Tag = kTagNone;
  bool Enabled = true;
  bool Visible = true;
  std::string Hint;
};

struct TListControl : TControl {
  std::vector<std::string> Items;
  int ItemIndex = 0;
};

enum class TClickHandler { None, OptionClick, LudicrousClick };

struct TCheckControl : TControl {
  std::string Caption;
  bool Checked = false;
  TClickHandler OnClick = TClickHandler::None;
};

struct TLabelControl : TControl {
  std::string Caption;
};

class TOptionControls {
 public:
  // Builds every list (ludicrous rebuild first), all lists on their first item, all boxes
  // cleared and the controls of unticked models disabled.
  TOptionControls();
  // Members hold their own names; copies would not be bound to anything.
  TOptionControls(const TOptionControls&) = delete;
  TOptionControls& operator=(const TOptionControls&) = delete;

  // General settings.
  TListControl listMarkovMem, listMarkovOrder, listRingBuffer, listSSE, listMixerComplex;
  TCheckControl optAdaptiveRate, optBypassMode, optLudicrousMode;

  // Models: a box and the lists sharing its Tag.
  TCheckControl optMatchModel;
  TListControl listMatchMem, listMatchComplex;
  TCheckControl optTextModel;
  TListControl listTextMem, listTextComplex;
  TCheckControl optSparseModel;
  TListControl listSparseMem, listSparseComplex;
  TCheckControl optIndirectModel;
  TListControl listIndirectMem, listIndirectComplex;
  TCheckControl optExeModel;
  TListControl listExeMem, listExeComplex;
  TCheckControl optImageModel;
  TListControl listImageMem, listImageComplex;
  TCheckControl optAudioModel;
  TListControl listAudioMem, listAudioComplex;
  TCheckControl optRecordModel;
  TListControl listRecordMem, listRecordComplex;
  TCheckControl optDistanceModel;
  TListControl listDistanceMem;
  TCheckControl optDMCModel;
  TListControl listDMCMem;
  TCheckControl optJPEGModel;
  TListControl listJPEGMem, listJPEGComplex;
  TCheckControl optGIFModel;
  TListControl listGIFMem, listGIFComplex;
  TCheckControl optXMLModel;
  TListControl listXMLMem;
  TCheckControl optRAWModel;
  TListControl listRAWMem;

  // Transforms.
  TCheckControl optEXE, optEXECondJumps, optRGBTransform, optDelta;

  // Dictionaries; the two "Unused" boxes are hidden, disabled and never read.
  TCheckControl dicEnglish, dicFrench, dicSpanish, dicPortuguese, dicItalian, dicGerman;
  TCheckControl dicUnused1, dicUnused2;

  // PPMd.
  TCheckControl optModPPMd;
  TListControl listPPMdMem, listPPMdOrder;
  TLabelControl lblPPMdMem, lblPPMdOrder;

  // What a user's click does: toggles the box, then runs its handler.
  void Click(TCheckControl& Box);
  // Sets a box as a click would leave it, with the same side effects.
  void SetChecked(TCheckControl& Box, bool Checked);
  // Every other control with the box's Tag follows the box's state.
  void OptionClick(const TCheckControl& Box);
  // Rebuilds the five lists whose sizes depend on ludicrous mode, keeping each index.
  void optLudicrousModeClick();

  TCompressionFlags BuildFlags() const;
  void ApplyFlags(const TCompressionFlags& Flags);

  // For binding and for tests: every control, in window order.
  std::vector<TControl*> AllControls();
  std::vector<const TControl*> AllControls() const;
  TListControl* FindList(std::string_view Name);
  TCheckControl* FindCheck(std::string_view Name);
  TLabelControl* FindLabel(std::string_view Name);

 private:
  std::vector<TListControl*> Lists();
  std::vector<TCheckControl*> Checks();
  std::vector<TLabelControl*> Labels();
};

}  // namespace tavo
