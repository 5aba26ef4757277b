// SPDX-License-Identifier: MIT
#include "frontend/OptionControls.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace tavo {

namespace {

// Formats into a 32-byte buffer; vsnprintf cuts longer output to 31 characters, which the short
// items built here stay well within.
__attribute__((format(printf, 1, 2))) std::string Format(const char* Fmt, ...) {
  char buf[32];
  va_list args;
  va_start(args, Fmt);
  std::vsnprintf(buf, sizeof buf, Fmt, args);
  va_end(args);
  return buf;
}

// Items "%d Mb" for f(i), i = First..Last.
template <class F>
std::vector<std::string> MbItems(int First, int Last, F f) {
  // One item per i; for example, f(i) = 2^(i+4) over 0..3 yields 16 Mb, 32 Mb, 64 Mb and 128 Mb.
  std::vector<std::string> items;
  for (int i = First; i <= Last; ++i) items.push_back(Format("%d Mb", f(i)));
  return items;
}

// Each list starts on its first item. Only untagged lists start enabled; a tagged one waits for
// its box, whose OptionClick at the end of the constructor sets its state.
void InitList(TListControl& l, const char* Name, int Tag, std::vector<std::string> Items) {
  l.Name = Name;
  l.Tag = Tag;
  l.Items = std::move(Items);
  l.ItemIndex = 0;
  l.Enabled = Tag == kTagNone;
}

// Boxes start unchecked. OnClick chooses what SetChecked runs after the box changes, so only boxes
// given OptionClick govern other controls.
void InitCheck(TCheckControl& c, const char* Name, const char* Caption, int Tag,
               TClickHandler OnClick = TClickHandler::None) {
  c.Name = Name;
  c.Caption = Caption;
  c.Tag = Tag;
  c.OnClick = OnClick;
  c.Checked = false;
}

// A list with no selection (ItemIndex -1) counts as index 0, so the flags never receive a negative
// value.
uint32_t Index(const TListControl& l) { return static_cast<uint32_t>(std::max(l.ItemIndex, 0)); }

using TGetter = uint32_t (TCompressionFlags::*)() const;
using TSetter = void (TCompressionFlags::*)(uint32_t);
using TListMember = TListControl TOptionControls::*;
using TCheckMember = TCheckControl TOptionControls::*;

// A list that always holds its field's value as the item index.
struct TListField {
  TListMember List;
  TGetter Get;
  TSetter Set;
};

// A box that is its own bit.
struct TCheckField {
  TCheckMember Box;
  TGetter Get;
  TSetter Set;
};

// A model switched on by a non-zero "index + 1" memory field, with an optional complexity
// list stored as its plain index.
struct TModelField {
  TCheckMember Box;
  // Memory is stored as index + 1 so that 0 can mean the model is off; for example, the third item
  // (index 2) is stored as 3.
  TListMember Mem;
  TGetter GetMem;
  TSetter SetMem;
  TListMember Complex;  // null when the model has no complexity list
  TGetter GetComplex;
  TSetter SetComplex;
};

using C = TOptionControls;
using F = TCompressionFlags;

// These lists have no box, so BuildFlags writes every one of them as its plain index.
constexpr TListField kGeneralLists[] = {
    {&C::listMarkovMem, &F::MarkovMem, &F::SetMarkovMem},
    {&C::listMarkovOrder, &F::MarkovOrder, &F::SetMarkovOrder},
    {&C::listMixerComplex, &F::MixerComplexity, &F::SetMixerComplexity},
    {&C::listSSE, &F::SSELevel, &F::SetSSELevel},
    {&C::listRingBuffer, &F::RingBuffer, &F::SetRingBuffer},
};

// Word 0 models after the match model, then word 1, in the order the window reads them.
constexpr TModelField kModels[] = {
    {&C::optTextModel, &C::listTextMem, &F::TextMem, &F::SetTextMem, &C::listTextComplex, &F::TextComplex,
     &F::SetTextComplex},
    {&C::optSparseModel, &C::listSparseMem, &F::SparseMem, &F::SetSparseMem, &C::listSparseComplex, &F::SparseComplex,
     &F::SetSparseComplex},
    {&C::optExeModel, &C::listExeMem, &F::ExeMem, &F::SetExeMem, &C::listExeComplex, &F::ExeComplex, &F::SetExeComplex},
    {&C::optImageModel, &C::listImageMem, &F::ImageMem, &F::SetImageMem, &C::listImageComplex, &F::ImageComplex,
     &F::SetImageComplex},
    {&C::optIndirectModel, &C::listIndirectMem, &F::IndirectMem, &F::SetIndirectMem, &C::listIndirectComplex,
     &F::IndirectComplex, &F::SetIndirectComplex},
    {&C::optDistanceModel, &C::listDistanceMem, &F::DistanceMem, &F::SetDistanceMem, nullptr, nullptr, nullptr},
    {&C::optRecordModel, &C::listRecordMem, &F::RecordMem, &F::SetRecordMem, &C::listRecordComplex, &F::RecordComplex,
     &F::SetRecordComplex},
    {&C::optDMCModel, &C::listDMCMem, &F::DMCMem, &F::SetDMCMem, nullptr, nullptr, nullptr},
    {&C::optAudioModel, &C::listAudioMem, &F::AudioMem, &F::SetAudioMem, &C::listAudioComplex, &F::AudioComplex,
     &F::SetAudioComplex},
    {&C::optGIFModel, &C::listGIFMem, &F::GIFMem, &F::SetGIFMem, &C::listGIFComplex, &F::GIFComplex, &F::SetGIFComplex},
    {&C::optJPEGModel, &C::listJPEGMem, &F::JPEGMem, &F::SetJPEGMem, &C::listJPEGComplex, &F::JPEGComplex,
     &F::SetJPEGComplex},
    {&C::optXMLModel, &C::listXMLMem, &F::XMLMem, &F::SetXMLMem, nullptr, nullptr, nullptr},
    {&C::optRAWModel, &C::listRAWMem, &F::RAWMem, &F::SetRAWMem, nullptr, nullptr, nullptr},
    {&C::optModPPMd, &C::listPPMdMem, &F::PPMdMem, &F::SetPPMdMem, &C::listPPMdOrder, &F::PPMdOrder, &F::SetPPMdOrder},
};

// Boxes stored as one bit whatever else is ticked.
constexpr TCheckField kPlainBoxes[] = {
    {&C::optEXECondJumps, &F::EXECondJumps, &F::SetEXECondJumps},
    {&C::optEXE, &F::EXE, &F::SetEXE},
    {&C::optDelta, &F::Delta, &F::SetDelta},
    {&C::optLudicrousMode, &F::Ludicrous, &F::SetLudicrous},
    {&C::dicEnglish, &F::DicEnglish, &F::SetDicEnglish},
    {&C::dicFrench, &F::DicFrench, &F::SetDicFrench},
    {&C::dicSpanish, &F::DicSpanish, &F::SetDicSpanish},
    {&C::dicPortuguese, &F::DicPortuguese, &F::SetDicPortuguese},
    {&C::dicItalian, &F::DicItalian, &F::SetDicItalian},
    {&C::dicGerman, &F::DicGerman, &F::SetDicGerman},
};

}  // namespace

// The five lists built empty here get their items from optLudicrousModeClick below. That call
// needs optLudicrousMode already initialised and unchecked, so it yields the normal sizes.
TOptionControls::TOptionControls() {
  InitList(listMarkovMem, "listMarkovMem", kTagNone, {});
  InitList(listMarkovOrder, "listMarkovOrder", kTagNone, {});
  InitList(listTextMem, "listTextMem", kTagText, {});
  InitList(listExeMem, "listExeMem", kTagExeModel, {});
  InitList(listPPMdMem, "listPPMdMem", kTagPPMd, {});
  InitCheck(optLudicrousMode, "optLudicrousMode", "Ludicrous complexity mode", kTagNone, TClickHandler::LudicrousClick);
  optLudicrousMode.Hint = "WARNING! Extremely slow mode, please be patient";
  optLudicrousModeClick();

  const auto pow2 = [](int e) { return 1 << e; };
  const std::vector<std::string> lowHigh = {"Low", "High"};
  // Indexes 0 to 3 give 16, 32, 64 and 128 Mb.
  InitList(listRingBuffer, "listRingBuffer", kTagNone, MbItems(0, 3, [&](int i) { return pow2(i + 4); }));
  InitList(listSSE, "listSSE", kTagNone, {"None", "Level 1", "Level 2", "Level 3"});
  InitList(listMixerComplex, "listMixerComplex", kTagNone, {"Low", "Medium", "High", "Insane"});
  InitCheck(optAdaptiveRate, "optAdaptiveRate", "Adaptive Learning Rate", kTagNone);
  InitCheck(optBypassMode, "optBypassMode", "Use fast mode on long matches", kTagMatch);

  InitCheck(optMatchModel, "optMatchModel", "Match model", kTagMatch, TClickHandler::OptionClick);
  InitList(listMatchMem, "listMatchMem", kTagMatch, MbItems(0, 3, [&](int i) { return pow2(i + 4); }));
  InitList(listMatchComplex, "listMatchComplex", kTagMatch, {"Low", "Medium", "High"});
  InitCheck(optTextModel, "optTextModel", "Text model", kTagText, TClickHandler::OptionClick);
  InitList(listTextComplex, "listTextComplex", kTagText, lowHigh);
  InitCheck(optSparseModel, "optSparseModel", "Sparse model", kTagSparse, TClickHandler::OptionClick);
  // i starts at 1, so the items are 16, 32 and 64 Mb.
  InitList(listSparseMem, "listSparseMem", kTagSparse, MbItems(1, 3, [&](int i) { return pow2(i + 3); }));
  InitList(listSparseComplex, "listSparseComplex", kTagSparse, lowHigh);
  InitCheck(optIndirectModel, "optIndirectModel", "Indirect model", kTagIndirect, TClickHandler::OptionClick);
  InitList(listIndirectMem, "listIndirectMem", kTagIndirect, MbItems(1, 3, [&](int i) { return pow2(i + 3); }));
  InitList(listIndirectComplex, "listIndirectComplex", kTagIndirect, lowHigh);
  InitCheck(optExeModel, "optExeModel", "x86/x64 model", kTagExeModel, TClickHandler::OptionClick);
  InitList(listExeComplex, "listExeComplex", kTagExeModel, {"Low", "Medium", "High", "Insane"});
  InitCheck(optImageModel, "optImageModel", "Image models", kTagImage, TClickHandler::OptionClick);
  // 5 * 2^(i+2) + 49 gives 69, 89 and 129 Mb.
  InitList(listImageMem, "listImageMem", kTagImage, MbItems(1, 3, [&](int i) { return 5 * pow2(i + 2) + 49; }));
  InitList(listImageComplex, "listImageComplex", kTagImage, lowHigh);
  InitCheck(optAudioModel, "optAudioModel", "Audio models", kTagAudio, TClickHandler::OptionClick);
  InitList(listAudioMem, "listAudioMem", kTagAudio, {"8 Mb", "16 Mb", "32 Mb"});
  InitList(listAudioComplex, "listAudioComplex", kTagAudio, lowHigh);
  InitCheck(optRecordModel, "optRecordModel", "Record model", kTagRecord, TClickHandler::OptionClick);
  InitList(listRecordMem, "listRecordMem", kTagRecord, MbItems(1, 3, [&](int i) { return pow2(i + 3); }));
  InitList(listRecordComplex, "listRecordComplex", kTagRecord, lowHigh);
  InitCheck(optDistanceModel, "optDistanceModel", "Distance model", kTagDistance, TClickHandler::OptionClick);
  // The items are 8, 16 and 32 Mb.
  InitList(listDistanceMem, "listDistanceMem", kTagDistance, MbItems(1, 3, [&](int i) { return pow2(i + 2); }));
  InitCheck(optDMCModel, "optDMCModel", "DMC model", kTagDMC, TClickHandler::OptionClick);
  InitList(listDMCMem, "listDMCMem", kTagDMC, MbItems(1, 3, [&](int i) { return pow2(i + 2); }));
  InitCheck(optJPEGModel, "optJPEGModel", "JPEG model", kTagJPEG, TClickHandler::OptionClick);
  // 5 * 2^(i+1) gives 20, 40 and 80 Mb.
  InitList(listJPEGMem, "listJPEGMem", kTagJPEG, MbItems(1, 3, [&](int i) { return 5 * pow2(i + 1); }));
  InitList(listJPEGComplex, "listJPEGComplex", kTagJPEG, lowHigh);
  InitCheck(optGIFModel, "optGIFModel", "GIF model", kTagGIF, TClickHandler::OptionClick);
  InitList(listGIFMem, "listGIFMem", kTagGIF, MbItems(1, 3, [&](int i) { return pow2(i + 3); }));
  InitList(listGIFComplex, "listGIFComplex", kTagGIF, lowHigh);
  InitCheck(optXMLModel, "optXMLModel", "XML model", kTagXML, TClickHandler::OptionClick);
  // The items are 4, 8 and 16 Mb.
  InitList(listXMLMem, "listXMLMem", kTagXML, MbItems(1, 3, [&](int i) { return pow2(i + 1); }));
  InitCheck(optRAWModel, "optRAWModel", "RAW models", kTagRAW, TClickHandler::OptionClick);
  // 3 * 2^(i+2) gives 24, 48 and 96 Mb.
  InitList(listRAWMem, "listRAWMem", kTagRAW, MbItems(1, 3, [&](int i) { return 3 * pow2(i + 2); }));

  InitCheck(optEXE, "optEXE", "Executable code (x86/x64)", kTagEXE, TClickHandler::OptionClick);
  // Carries optEXE's tag and no handler of its own, so it is enabled only while optEXE is ticked.
  InitCheck(optEXECondJumps, "optEXECondJumps", "Process conditional jumps", kTagEXE);
  // Shares the image tag, so the image box enables it; BuildFlags and ApplyFlags also treat it as
  // off while the image models are off.
  InitCheck(optRGBTransform, "optRGBTransform", "Colorspace (RGB)", kTagImage);
  InitCheck(optDelta, "optDelta", "Delta coding", kTagNone);

  InitCheck(dicEnglish, "dicEnglish", "English", kTagNone);
  InitCheck(dicFrench, "dicFrench", "French", kTagNone);
  InitCheck(dicSpanish, "dicSpanish", "Spanish", kTagNone);
  InitCheck(dicPortuguese, "dicPortuguese", "Portuguese", kTagNone);
  InitCheck(dicItalian, "dicItalian", "Italian", kTagNone);
  InitCheck(dicGerman, "dicGerman", "German", kTagNone);
  InitCheck(dicUnused1, "dicUnused1", "Unused", kTagNone);
  InitCheck(dicUnused2, "dicUnused2", "Unused", kTagNone);
  // Both boxes are hidden and disabled, so Click ignores them; neither BuildFlags nor ApplyFlags
  // reads or writes them.
  for (TCheckControl* c : {&dicUnused1, &dicUnused2}) c->Enabled = c->Visible = false;

  InitCheck(optModPPMd, "optModPPMd", "PPMd model", kTagPPMd, TClickHandler::OptionClick);
  InitList(listPPMdOrder, "listPPMdOrder", kTagPPMd, {"12", "14", "16", "18"});
  lblPPMdMem.Name = "lblPPMdMem";
  lblPPMdMem.Caption = "Memory:";
  lblPPMdOrder.Name = "lblPPMdOrder";
  lblPPMdOrder.Caption = "Order:";
  // The labels share the PPMd tag and belong to AllControls, so ticking the PPMd box enables them
  // together with its lists.
  for (TLabelControl* l : {&lblPPMdMem, &lblPPMdOrder}) {
    l->Tag = kTagPPMd;
    l->Enabled = false;
  }

  // Everything a cleared box governs starts disabled.
  for (TCheckControl* c : Checks())
    if (c->OnClick == TClickHandler::OptionClick) OptionClick(*c);
}

// Rebuilds the five size lists for the current mode; lud raises each power of two. Normal mode
// gives Markov memory 128 to 1024 Mb, orders 6 to 9, text and PPMd 64 to 256 Mb, and exe 64 to 256
// Mb. Ludicrous mode gives 256 to 2048 Mb, orders 7 to 10, text and PPMd 256 to 1024 Mb, and exe
// 128 to 512 Mb.
void TOptionControls::optLudicrousModeClick() {
  const int lud = optLudicrousMode.Checked ? 1 : 0;
  const auto rebuild = [](TListControl& l, std::vector<std::string> items) {
    // The selected index is kept, clamped into the new list; every list here has three or four
    // items, so a choice keeps its position.
    const int keep = l.ItemIndex;
    l.Items = std::move(items);
    l.ItemIndex = std::clamp(keep, 0, static_cast<int>(l.Items.size()) - 1);
  };
  rebuild(listMarkovMem, MbItems(0, 3, [&](int i) { return 1 << (i + 7 + lud); }));
  std::vector<std::string> orders;
  for (int i = 0; i <= 3; ++i) orders.push_back(Format("%d", i + 6 + lud));
  rebuild(listMarkovOrder, std::move(orders));
  rebuild(listTextMem, MbItems(1, 3, [&](int i) { return 1 << (i + 5 + 2 * lud); }));
  rebuild(listExeMem, MbItems(1, 3, [&](int i) { return 1 << (i + 5 + lud); }));
  rebuild(listPPMdMem, MbItems(1, 3, [&](int i) { return 1 << (i + 5 + 2 * lud); }));
}

// An untagged box governs nothing. Otherwise every other list, box and label with the same tag is
// enabled when the box is ticked and disabled when it is cleared. Only Enabled changes; values and
// check states stay as they are.
void TOptionControls::OptionClick(const TCheckControl& Box) {
  if (Box.Tag == kTagNone) return;
  for (TControl* c : AllControls())
    if (c != &Box && c->Tag == Box.Tag) c->Enabled = Box.Checked;
}

// Unlike writing Checked directly, this runs the box's handler, so governed controls and the
// ludicrous lists follow. It ignores Enabled, so ApplyFlags can set any box.
void TOptionControls::SetChecked(TCheckControl& Box, bool Checked) {
  Box.Checked = Checked;
  switch (Box.OnClick) {
    case TClickHandler::OptionClick:
      OptionClick(Box);
      break;
    case TClickHandler::LudicrousClick:
      optLudicrousModeClick();
      break;
    case TClickHandler::None:
      break;
  }
}

// A user's click; a disabled box does not change.
void TOptionControls::Click(TCheckControl& Box) {
  if (!Box.Enabled) return;
  SetChecked(Box, !Box.Checked);
}

// Starts from default flags and writes only what ticked boxes govern. Match complexity is stored
// as index + 1, so Medium (index 1) becomes 2 and 0 means no match model. Each ticked model stores
// its memory as index + 1 and its complexity, when it has a list, as the plain index.
TCompressionFlags TOptionControls::BuildFlags() const {
  TCompressionFlags f;
  for (const auto& g : kGeneralLists) (f.*g.Set)(Index(this->*g.List));
  f.SetAdaptiveRate(optAdaptiveRate.Checked);
  if (optMatchModel.Checked) {
    f.SetMatchMem(Index(listMatchMem));
    f.SetMatchComplex(Index(listMatchComplex) + 1);
    f.SetBypassMode(optBypassMode.Checked);
  }
  for (const auto& m : kModels) {
    if (!(this->*m.Box).Checked) continue;
    (f.*m.SetMem)(Index(this->*m.Mem) + 1);
    if (m.Complex) (f.*m.SetComplex)(Index(this->*m.Complex));
  }
  for (const auto& b : kPlainBoxes) (f.*b.Set)((this->*b.Box).Checked);
  // Stored only while the image models are ticked, even when its own box is still ticked.
  f.SetRGBTransform(optRGBTransform.Checked && optImageModel.Checked);
  return f;
}

// Reverses BuildFlags. A MatchComplex of 2 ticks the match model and selects index 1. A model
// memory of 3 ticks its box and selects index 2, while 0 clears the box and resets its lists to
// the first item.
void TOptionControls::ApplyFlags(const TCompressionFlags& Flags) {
  for (const auto& g : kGeneralLists) (this->*g.List).ItemIndex = static_cast<int>((Flags.*g.Get)());
  SetChecked(optAdaptiveRate, Flags.AdaptiveRate() != 0);

  const bool match = Flags.MatchComplex() != 0;
  SetChecked(optMatchModel, match);
  listMatchMem.ItemIndex = match ? static_cast<int>(Flags.MatchMem()) : 0;
  listMatchComplex.ItemIndex = match ? static_cast<int>(Flags.MatchComplex()) - 1 : 0;
  // Bypass is ticked only together with the match model, matching BuildFlags, which stores it only
  // then.
  SetChecked(optBypassMode, Flags.BypassMode() != 0 && match);

  for (const auto& m : kModels) {
    const uint32_t mem = (Flags.*m.GetMem)();
    SetChecked(this->*m.Box, mem != 0);
    (this->*m.Mem).ItemIndex = mem != 0 ? static_cast<int>(mem) - 1 : 0;
    if (m.Complex) (this->*m.Complex).ItemIndex = mem != 0 ? static_cast<int>((Flags.*m.GetComplex)()) : 0;
  }
  // Last, so the ludicrous rebuild sees the indexes just set and keeps them.
  for (const auto& b : kPlainBoxes) SetChecked(this->*b.Box, (Flags.*b.Get)() != 0);
  // Runs after the models loop, so optImageModel.Checked already reflects Flags.
  SetChecked(optRGBTransform, Flags.RGBTransform() != 0 && optImageModel.Checked);
}

// The order here sets the order of AllControls and of the name lookups.
std::vector<TListControl*> TOptionControls::Lists() {
  return {&listMarkovMem,     &listMarkovOrder,  &listRingBuffer,      &listSSE,          &listMixerComplex,
          &listMatchMem,      &listMatchComplex, &listTextMem,         &listTextComplex,  &listSparseMem,
          &listSparseComplex, &listIndirectMem,  &listIndirectComplex, &listExeMem,       &listExeComplex,
          &listImageMem,      &listImageComplex, &listAudioMem,        &listAudioComplex, &listRecordMem,
          &listRecordComplex, &listDistanceMem,  &listDMCMem,          &listJPEGMem,      &listJPEGComplex,
          &listGIFMem,        &listGIFComplex,   &listXMLMem,          &listRAWMem,       &listPPMdMem,
          &listPPMdOrder};
}

std::vector<TCheckControl*> TOptionControls::Checks() {
  return {&optAdaptiveRate,  &optBypassMode,   &optLudicrousMode, &optMatchModel, &optTextModel,   &optSparseModel,
          &optIndirectModel, &optExeModel,     &optImageModel,    &optAudioModel, &optRecordModel, &optDistanceModel,
          &optDMCModel,      &optJPEGModel,    &optGIFModel,      &optXMLModel,   &optRAWModel,    &optEXE,
          &optEXECondJumps,  &optRGBTransform, &optDelta,         &dicEnglish,    &dicFrench,      &dicSpanish,
          &dicPortuguese,    &dicItalian,      &dicGerman,        &dicUnused1,    &dicUnused2,     &optModPPMd};
}

std::vector<TLabelControl*> TOptionControls::Labels() { return {&lblPPMdMem, &lblPPMdOrder}; }

std::vector<TControl*> TOptionControls::AllControls() {
  std::vector<TControl*> all;
  for (auto* l : Lists()) all.push_back(l);
  for (auto* c : Checks()) all.push_back(c);
  for (auto* l : Labels()) all.push_back(l);
  return all;
}

// Builds the list through the non-const overload and hands back only const pointers.
std::vector<const TControl*> TOptionControls::AllControls() const {
  std::vector<const TControl*> all;
  for (TControl* c : const_cast<TOptionControls*>(this)->AllControls()) all.push_back(c);
  return all;
}

// Linear search by Name; returns the first match, or nullptr when no list has that name.
TListControl* TOptionControls::FindList(std::string_view Name) {
  for (auto* l : Lists())
    if (l->Name == Name) return l;
  return nullptr;
}

// Same search over the boxes; nullptr when no box has that name.
TCheckControl* TOptionControls::FindCheck(std::string_view Name) {
  for (auto* c : Checks())
    if (c->Name == Name) return c;
  return nullptr;
}

// Same search over the two labels; nullptr when neither has that name.
TLabelControl* TOptionControls::FindLabel(std::string_view Name) {
  for (auto* l : Labels())
    if (l->Name == Name) return l;
  return nullptr;
}

}  // namespace tavo
