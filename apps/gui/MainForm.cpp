// SPDX-License-Identifier: MIT
#include "MainForm.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include "QtDialogs.h"
#include "QtDispatcher.h"
#include "TaskbarProgress.h"
#include "engine/Predictor.h"

#ifndef TAVO_VERSION
// Only a build that defines no version gets "0" in the credits line.
#define TAVO_VERSION "0"
#endif

namespace tavo {

namespace {

// Object names for the parsing counter labels, in the order of the status model's counters; entry
// i is placed at grid row i % 5, column i / 5.
constexpr const char* kCounterNames[TStatusViewModel::kCounterLabels] = {
    "lblImg1b", "lblImg4b", "lblImg8b", "lblImg24b", "lblImg32b", "lblAudio", "lblJPEG", "lblGIF", "lblRAW"};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A hint reads "short|long": the short part is the tool tip, the long one the status tip.
template <class W>
void SetHint(W* Widget, const std::string& Hint) {
  // For "Save|Save the file" the tool tip is "Save" and the status tip "Save the file"; without a
  // bar the whole hint becomes the tool tip and no status tip is set.
  const size_t bar = Hint.find('|');
  Widget->setToolTip(Q(Hint.substr(0, bar)));
  if (bar != std::string::npos) Widget->setStatusTip(Q(Hint.substr(bar + 1)));
}

QLabel* NewLabel(const char* Text, QWidget* Parent, const char* Name = nullptr) {
  auto* label = new QLabel(Text, Parent);
  if (Name) label->setObjectName(Name);
  return label;
}

QGroupBox* NewGroup(const char* Title, const char* Name, QWidget* Parent) {
  auto* group = new QGroupBox(Title, Parent);
  group->setObjectName(Name);
  return group;
}

void SetEditText(QLineEdit* Edit, const std::string& Text) {
  const QString text = Q(Text);
  // An unchanged text returns early, so a redraw neither fires textChanged nor moves the caret of
  // a path being typed.
  if (Edit->text() == text) return;
  // A chosen path shows its end: caret after the last character, nothing selected.
  Edit->setText(text);
  Edit->deselect();
  Edit->setCursorPosition(text.size());
}

}  // namespace

// Each service not passed in is replaced by a default the form owns, and fDialogs, fFileDialogs
// and fTaskbar point at whichever one is in use, so later code never tests for a missing service.
TMainForm::TMainForm(TFormServices Services, QWidget* Parent) : QWidget(Parent), fServices(std::move(Services)) {
  if (!fServices.Dialogs) fOwnDialogs = std::make_unique<TQtDialogs>(this);
  if (!fServices.FileDialogs) fOwnFileDialogs = std::make_unique<TQtFileDialogs>(this);
  if (!fServices.Taskbar) fOwnTaskbar = std::make_unique<TNoTaskbarProgress>();
  fDialogs = fServices.Dialogs ? fServices.Dialogs : fOwnDialogs.get();
  fFileDialogs = fServices.FileDialogs ? fServices.FileDialogs : fOwnFileDialogs.get();
  fTaskbar = fServices.Taskbar ? fServices.Taskbar : fOwnTaskbar.get();
  // After every call into the engine the dispatcher runs AfterEngineCall, which redraws only when
  // the status changed.
  fDispatcher = std::make_unique<TQtDispatcher>(this, [this] { AfterEngineCall(); });
  // Without a predictor, presets file or clock from the caller, the logic gets CreatePredictor,
  // this program's presets file and the steady clock.
  fLogic = std::make_unique<TMainFormLogic>(
      *fDialogs, *fDispatcher, fServices.Predictor ? fServices.Predictor : TPredictorFactory(CreatePredictor),
      fServices.PresetFile ? *fServices.PresetFile : TPresetFile::ForThisProgram(),
      fServices.Clock ? *fServices.Clock : TSteadyClock::Instance());
  fLogic->OnExitRequested = [this] { emit exitRequested(); };

  setObjectName("MainForm");
  // A fixed size and no maximise button: the layout is drawn for one size only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  auto* root = new QVBoxLayout(this);
  InputFileName = AddPathRow(root, this, "Input file:", "InputFileName", fLogic->InputFileName, "btnSearchInput",
                             "Search|Click here to search for the file you wish to use", QStyle::SP_DirOpenIcon,
                             &TMainForm::BrowseInput);
  // The leading button opens the recent-files menu just below the edit's left edge.
  btnRecentFiles = AddEditButton(InputFileName, "btnRecentFiles", "Recent files", QStyle::SP_ArrowDown, true);
  fRecentMenu = new QMenu(this);
  fRecentMenu->setObjectName("RecentFilesMenu");
  connect(btnRecentFiles, &QAction::triggered, this,
          [this] { fRecentMenu->popup(InputFileName->mapToGlobal(QPoint(0, InputFileName->height()))); });

  GuiPages = new QTabWidget(this);
  GuiPages->setObjectName("GuiPages");
  // Tabs are added in TPage order: PageChanged casts the tab index to TPage, and DrawStatus
  // indexes its visibility table the same way.
  GuiPages->addTab(BuildCompressionPage(), "Compression ");
  GuiPages->addTab(BuildDecompressionPage(), "Decompression ");
  GuiPages->addTab(BuildStatusPage(), " Status ");
  connect(GuiPages, &QTabWidget::currentChanged, this, [this](int Index) { PageChanged(Index); });
  root->addWidget(GuiPages);

  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, TStatusViewModel::kProgressMax);
  ProgressBar->setTextVisible(false);
  root->addWidget(ProgressBar);

  // Draw fills every list and label from the logic first, so that the size hint covers their
  // contents.
  Draw();
  // Sized while every page still exists, so that each of them fits.
  setFixedSize(sizeHint());
}

// Jobs are shut down while the logic and dispatcher still exist.
TMainForm::~TMainForm() { ShutdownJobs(); }

void TMainForm::ShutdownJobs() {
  // The events handled while waiting may include another close request.
  if (fShuttingDown) return;
  fShuttingDown = true;
  // While the jobs stop, the wait hands control back to Qt: queued events run, with user input
  // excluded so no button can start new work, and the thread then sleeps 2 ms between tries.
  fLogic->Jobs.Shutdown([] {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(2);
  });
  // Cleared again so that a later close request is not ignored.
  fShuttingDown = false;
}

// Builds a row with a caption, an edit and a browse button; Text is bound by reference, so the
// edit writes straight into the logic's string for the life of the form.
QLineEdit* TMainForm::AddPathRow(QBoxLayout* Layout, QWidget* Page, const char* Caption, const char* EditName,
                                 std::string& Text, const char* ButtonName, const char* Hint, int Icon,
                                 void (TMainForm::*OnClick)()) {
  auto* row = new QHBoxLayout;
  row->addWidget(NewLabel(Caption, Page));
  auto* edit = new QLineEdit(Page);
  edit->setObjectName(EditName);
  // Whatever the edit shows is the logic's text; only choosing a file has side effects.
  connect(edit, &QLineEdit::textChanged, this, [&Text](const QString& Value) { Text = Value.toStdString(); });
  QAction* button = AddEditButton(edit, ButtonName, Hint, Icon, false);
  // The button calls the given member function, such as BrowseInput, on this form.
  connect(button, &QAction::triggered, this, [this, OnClick] { (this->*OnClick)(); });
  row->addWidget(edit, 1);
  Layout->addLayout(row);
  return edit;
}

QAction* TMainForm::AddEditButton(QLineEdit* Edit, const char* Name, const char* Hint, int Icon, bool Leading) {
  // The icon arrives as an int and is cast back to a standard pixmap; the action belongs to the
  // edit.
  auto* action = new QAction(style()->standardIcon(static_cast<QStyle::StandardPixmap>(Icon)), QString(), Edit);
  action->setObjectName(Name);
  SetHint(action, Hint);
  Edit->addAction(action, Leading ? QLineEdit::LeadingPosition : QLineEdit::TrailingPosition);
  return action;
}

// Every bound combo box is recorded so that DrawOptions can refresh it from its model.
QComboBox* TMainForm::Bind(TListControl& List) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(Q(List.Name));
  if (!List.Hint.empty()) SetHint(combo, List.Hint);
  fLists.push_back({&List, combo});
  // activated fires only for a user's choice, not for setCurrentIndex in a redraw, so only the
  // user's pick is written to ItemIndex.
  connect(combo, &QComboBox::activated, this, [this, &List](int Index) {
    List.ItemIndex = Index;
    Draw();
  });
  return combo;
}

QCheckBox* TMainForm::Bind(TCheckControl& Box) {
  auto* check = new QCheckBox(Q(Box.Caption), this);
  check->setObjectName(Q(Box.Name));
  if (!Box.Hint.empty()) SetHint(check, Box.Hint);
  fChecks.push_back({&Box, check});
  // Qt has already toggled the box; the logic runs the click's side effects.
  connect(check, &QCheckBox::clicked, this, [this, &Box](bool Checked) {
    fLogic->Options.SetChecked(Box, Checked);
    Draw();
  });
  return check;
}

// The compression page has the output row on top, options and models in the middle, and
// transforms, dictionaries, PPMd, presets and Start along the bottom.
QWidget* TMainForm::BuildCompressionPage() {
  auto* page = new QWidget;
  page->setObjectName("pageCompression");
  auto* layout = new QVBoxLayout(page);

  CompOutputFileName =
      AddPathRow(layout, page, "Output file:", "CompOutputFileName", fLogic->CompOutputFileName, "btnSaveOutput",
                 "Save file|Choose the name for the file you wish to create/overwrite", QStyle::SP_DialogSaveButton,
                 &TMainForm::BrowseOutput);

  auto* middle = new QHBoxLayout;
  middle->addWidget(BuildOptionsGroup());
  middle->addWidget(BuildModelsGroup(), 1);
  layout->addLayout(middle);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(BuildTransformsGroup());
  bottom->addWidget(BuildDictionariesGroup());
  bottom->addWidget(BuildPPMdGroup());
  auto* right = new QVBoxLayout;
  right->addWidget(BuildPresetsGroup());
  right->addStretch(1);
  auto* btnStartComp = new QPushButton("Start", page);
  btnStartComp->setObjectName("btnStartComp");
  connect(btnStartComp, &QPushButton::clicked, this, [this] { StartCompression(); });
  right->addWidget(btnStartComp, 0, Qt::AlignRight);
  bottom->addLayout(right, 1);
  layout->addLayout(bottom);
  return page;
}

QGroupBox* TMainForm::BuildOptionsGroup() {
  QGroupBox* group = NewGroup(" Options ", "grpOptions", this);
  auto* grid = new QGridLayout(group);
  // Each row puts a caption in column 0 and its bound list in column 1; r then carries on below
  // them for the check boxes, which span both columns, and the stretch row after the last keeps
  // them at the top.
  const std::pair<const char*, TListControl*> rows[] = {{"Memory usage:", &fLogic->Options.listMarkovMem},
                                                        {"Maximum order:", &fLogic->Options.listMarkovOrder},
                                                        {"Ring buffer size:", &fLogic->Options.listRingBuffer},
                                                        {"Probability refinement:", &fLogic->Options.listSSE},
                                                        {"Mixing complexity:", &fLogic->Options.listMixerComplex}};
  int r = 0;
  for (const auto& [caption, list] : rows) {
    grid->addWidget(NewLabel(caption, group), r, 0);
    grid->addWidget(Bind(*list), r++, 1);
  }
  for (TCheckControl* box :
       {&fLogic->Options.optAdaptiveRate, &fLogic->Options.optBypassMode, &fLogic->Options.optLudicrousMode})
    grid->addWidget(Bind(*box), r++, 0, 1, 2);
  grid->setRowStretch(r, 1);
  return group;
}

QGroupBox* TMainForm::BuildModelsGroup() {
  QGroupBox* group = NewGroup(" Models ", "grpModels", this);
  auto* grid = new QGridLayout(group);
  struct TRow {
    TCheckControl* Box;
    TListControl* Mem;
    TListControl* Complex;
  };
  TOptionControls& o = fLogic->Options;
  // Two columns of seven models; each row is a model's check box, its memory list and its
  // complexity list, where nullptr leaves the complexity cell empty.
  const TRow columns[2][7] = {{{&o.optMatchModel, &o.listMatchMem, &o.listMatchComplex},
                               {&o.optTextModel, &o.listTextMem, &o.listTextComplex},
                               {&o.optSparseModel, &o.listSparseMem, &o.listSparseComplex},
                               {&o.optIndirectModel, &o.listIndirectMem, &o.listIndirectComplex},
                               {&o.optExeModel, &o.listExeMem, &o.listExeComplex},
                               {&o.optImageModel, &o.listImageMem, &o.listImageComplex},
                               {&o.optAudioModel, &o.listAudioMem, &o.listAudioComplex}},
                              {{&o.optRecordModel, &o.listRecordMem, &o.listRecordComplex},
                               {&o.optDistanceModel, &o.listDistanceMem, nullptr},
                               {&o.optDMCModel, &o.listDMCMem, nullptr},
                               {&o.optJPEGModel, &o.listJPEGMem, &o.listJPEGComplex},
                               {&o.optGIFModel, &o.listGIFMem, &o.listGIFComplex},
                               {&o.optXMLModel, &o.listXMLMem, nullptr},
                               {&o.optRAWModel, &o.listRAWMem, nullptr}}};
  for (int c = 0; c < 2; ++c) {
    // The first column uses grid columns 0 to 2 and the second 4 to 6; column 3 is the 12-pixel
    // gap, row 0 holds the headings, rows 1 to 7 the models and row 8 the stretch.
    const int x = c * 4;
    grid->addWidget(NewLabel("Mem. usage", group), 0, x + 1);
    grid->addWidget(NewLabel("Complexity", group), 0, x + 2);
    for (int r = 0; r < 7; ++r) {
      const TRow& row = columns[c][r];
      grid->addWidget(Bind(*row.Box), r + 1, x);
      grid->addWidget(Bind(*row.Mem), r + 1, x + 1);
      if (row.Complex) grid->addWidget(Bind(*row.Complex), r + 1, x + 2);
    }
  }
  grid->setColumnMinimumWidth(3, 12);
  grid->setRowStretch(8, 1);
  return group;
}

QGroupBox* TMainForm::BuildTransformsGroup() {
  QGroupBox* group = NewGroup(" Transforms ", "grpTransforms", this);
  auto* layout = new QVBoxLayout(group);
  for (TCheckControl* box : {&fLogic->Options.optEXE, &fLogic->Options.optEXECondJumps,
                             &fLogic->Options.optRGBTransform, &fLogic->Options.optDelta})
    layout->addWidget(Bind(*box));
  layout->addStretch(1);
  return group;
}

QGroupBox* TMainForm::BuildDictionariesGroup() {
  QGroupBox* group = NewGroup(" Dictionaries ", "grpDictionaries", this);
  auto* grid = new QGridLayout(group);
  TOptionControls& o = fLogic->Options;
  TCheckControl* boxes[] = {&o.dicEnglish, &o.dicFrench, &o.dicSpanish, &o.dicPortuguese,
                            &o.dicItalian, &o.dicGerman, &o.dicUnused1, &o.dicUnused2};
  // Eight boxes fill four rows of two columns from top to bottom: box 5 lands at row 1, column 1.
  for (int i = 0; i < 8; ++i) grid->addWidget(Bind(*boxes[i]), i % 4, i / 4);
  grid->setRowStretch(4, 1);
  return group;
}

QGroupBox* TMainForm::BuildPPMdGroup() {
  QGroupBox* group = NewGroup(" PPMd ", "grpPPMd", this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(Bind(fLogic->Options.optModPPMd), 0, 0, 1, 2);
  // The PPMd labels are kept because DrawOptions enables and disables them from the logic's
  // labels.
  lblPPMdMem = NewLabel(fLogic->Options.lblPPMdMem.Caption.c_str(), group, fLogic->Options.lblPPMdMem.Name.c_str());
  lblPPMdOrder =
      NewLabel(fLogic->Options.lblPPMdOrder.Caption.c_str(), group, fLogic->Options.lblPPMdOrder.Name.c_str());
  grid->addWidget(lblPPMdMem, 1, 0);
  grid->addWidget(Bind(fLogic->Options.listPPMdMem), 1, 1);
  grid->addWidget(lblPPMdOrder, 2, 0);
  grid->addWidget(Bind(fLogic->Options.listPPMdOrder), 2, 1);
  grid->setRowStretch(3, 1);
  return group;
}

QGroupBox* TMainForm::BuildPresetsGroup() {
  QGroupBox* group = NewGroup(" Presets ", "grpPresets", this);
  auto* layout = new QHBoxLayout(group);
  cmbPresets = new QComboBox(group);
  cmbPresets->setObjectName("cmbPresets");
  cmbPresets->setMaxVisibleItems(12);
  cmbPresets->setMinimumContentsLength(16);
  connect(cmbPresets, &QComboBox::activated, this, [this](int Index) { ChoosePreset(Index); });
  btnSavePreset = new QPushButton("Save", group);
  btnSavePreset->setObjectName("btnSavePreset");
  connect(btnSavePreset, &QPushButton::clicked, this, [this] { SavePreset(); });
  layout->addWidget(cmbPresets, 1);
  layout->addWidget(btnSavePreset);
  // Kept in the presets file beside the presets; it holds for every job.
  layout->addWidget(NewLabel("Memory limit:", group));
  MemoryLimit = new QLineEdit(group);
  MemoryLimit->setObjectName("MemoryLimit");
  MemoryLimit->setMaximumWidth(80);
  SetHint(MemoryLimit,
          "Memory limit|Options that need more memory are refused (such as 1.5G or 800M; max: the physical memory "
          "less a margin)");
  // editingFinished comes on Return or when the edit loses the focus.
  connect(MemoryLimit, &QLineEdit::editingFinished, this, [this] { MemoryLimitEdited(); });
  layout->addWidget(MemoryLimit);
  return group;
}

void TMainForm::MemoryLimitEdited() {
  const std::string typed = MemoryLimit->text().trimmed().toStdString();
  // Leaving the edit with the same text, give or take spaces at the ends, changes nothing.
  if (typed == fLogic->MemoryLimitText()) return;
  // Shown again at once: an error box takes the focus, which ends the editing a second
  // time, and that must not ask again.
  MemoryLimit->setText(Q(fLogic->MemoryLimitText()));
  // Whether the logic accepts the typed limit or refuses it, the edit is then given the logic's
  // text, so a refused entry is replaced by the limit in force.
  fLogic->SetMemoryLimit(typed);
  // Drawn here too: the edit may keep the focus (Return), and Draw leaves it alone then.
  MemoryLimit->setText(Q(fLogic->MemoryLimitText()));
  Draw();
}

QWidget* TMainForm::BuildDecompressionPage() {
  auto* page = new QWidget;
  page->setObjectName("pageDecompression");
  auto* layout = new QVBoxLayout(page);
  DecompOutputFolderName =
      AddPathRow(layout, page, "Destination folder:", "DecompOutputFolderName", fLogic->DecompOutputFolderName,
                 "btnChooseFolder", "Choose folder|Choose the folder to where you wish to extract this file",
                 QStyle::SP_DirIcon, &TMainForm::BrowseFolder);
  layout->addStretch(1);
  auto* btnStartDecomp = new QPushButton("Start", page);
  btnStartDecomp->setObjectName("btnStartDecomp");
  connect(btnStartDecomp, &QPushButton::clicked, this, [this] { StartDecompression(); });
  layout->addWidget(btnStartDecomp, 0, Qt::AlignRight);
  return page;
}

// The status page holds the time and speed labels, the job log, Pause and Stop, the parsing
// counters and the credits line.
QWidget* TMainForm::BuildStatusPage() {
  auto* page = new QWidget;
  page->setObjectName("pageStatus");
  auto* layout = new QVBoxLayout(page);

  auto* labels = new QHBoxLayout;
  lblETA = NewLabel("", page, "lblETA");
  SetHint(lblETA, "Estimated time until completion");
  lblSpeed = NewLabel("", page, "lblSpeed");
  SetHint(lblSpeed, "Current processing speed");
  labels->addWidget(lblETA, 1);
  labels->addWidget(lblSpeed, 1);
  layout->addLayout(labels);

  Output = new QPlainTextEdit(page);
  Output->setObjectName("Output");
  Output->setReadOnly(true);
  // Only the last 1000 lines are kept in the widget.
  Output->setMaximumBlockCount(1000);
  layout->addWidget(Output, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnPause = new QPushButton("Pause", page);
  btnPause->setObjectName("btnPause");
  connect(btnPause, &QPushButton::clicked, this, [this] { PauseClicked(); });
  btnStop = new QPushButton("Stop", page);
  btnStop->setObjectName("btnStop");
  connect(btnStop, &QPushButton::clicked, this, [this] { StopClicked(); });
  buttons->addWidget(btnPause);
  buttons->addWidget(btnStop);
  layout->addLayout(buttons);

  QGroupBox* parsing = NewGroup(" Parsing information ", "grpParsing", page);
  auto* grid = new QGridLayout(parsing);
  // Five labels per column: counter 7 goes to row 2, column 1.
  for (int i = 0; i < TStatusViewModel::kCounterLabels; ++i) {
    QLabel* label = NewLabel("", parsing, kCounterNames[i]);
    fCounterLabels.push_back(label);
    grid->addWidget(label, i % 5, i / 5);
  }
  layout->addWidget(parsing);

  QLabel* credits =
      NewLabel("TAVO " TAVO_VERSION " \u2014 lossless file compression by context mixing", page, "lblCredits");
  credits->setAlignment(Qt::AlignCenter);
  // Disabled so that the credits line is drawn greyed.
  credits->setEnabled(false);
  layout->addWidget(credits);
  return page;
}

// Every user action is handed to the logic and followed by Draw, which copies the logic's whole
// state into the widgets.
void TMainForm::Draw() {
  setWindowTitle(Q(fLogic->Caption));
  DrawOptions();
  DrawEdits();
  DrawPresets();
  DrawRecentFiles();
  DrawStatus();
}

void TMainForm::DrawOptions() {
  for (const TListBinding& b : fLists) {
    QComboBox* combo = b.Widget;
    // Signals are blocked so that filling and selecting here is not taken for a user's choice.
    const QSignalBlocker block(combo);
    // The items are rebuilt only when their count or any text differs from the model; otherwise
    // only the index and the enabled and visible state are set.
    bool same = combo->count() == static_cast<int>(b.Model->Items.size());
    for (int i = 0; same && i < combo->count(); ++i)
      same = combo->itemText(i) == Q(b.Model->Items[static_cast<size_t>(i)]);
    if (!same) {
      combo->clear();
      for (const std::string& item : b.Model->Items) combo->addItem(Q(item));
    }
    combo->setCurrentIndex(b.Model->ItemIndex);
    combo->setEnabled(b.Model->Enabled);
    combo->setVisible(b.Model->Visible);
  }
  for (const TCheckBinding& b : fChecks) {
    const QSignalBlocker block(b.Widget);
    b.Widget->setChecked(b.Model->Checked);
    b.Widget->setEnabled(b.Model->Enabled);
    b.Widget->setVisible(b.Model->Visible);
  }
  lblPPMdMem->setEnabled(fLogic->Options.lblPPMdMem.Enabled);
  lblPPMdOrder->setEnabled(fLogic->Options.lblPPMdOrder.Enabled);
}

void TMainForm::DrawEdits() {
  SetEditText(InputFileName, fLogic->InputFileName);
  SetEditText(CompOutputFileName, fLogic->CompOutputFileName);
  SetEditText(DecompOutputFolderName, fLogic->DecompOutputFolderName);
}

void TMainForm::DrawPresets() {
  // As with the option lists, the preset names are rebuilt only when they differ from those shown,
  // with signals blocked.
  const QSignalBlocker block(cmbPresets);
  QStringList names;
  for (const std::string& name : fLogic->PresetNames()) names << Q(name);
  QStringList shown;
  for (int i = 0; i < cmbPresets->count(); ++i) shown << cmbPresets->itemText(i);
  if (shown != names) {
    cmbPresets->clear();
    cmbPresets->addItems(names);
  }
  cmbPresets->setCurrentIndex(fLogic->Presets.ItemIndex());
  cmbPresets->setEnabled(fLogic->cmbPresetsEnabled());
  btnSavePreset->setEnabled(fLogic->btnSavePresetEnabled());
  // Not while the user types in it (a job's report redraws the window).
  if (!MemoryLimit->hasFocus()) MemoryLimit->setText(Q(fLogic->MemoryLimitText()));
}

void TMainForm::DrawRecentFiles() {
  const TRecentFiles& files = fLogic->FileList;
  QStringList shown;
  // Shown paths are compared by the data each action holds, since the captions carry doubled
  // ampersands.
  for (QAction* a : fRecentMenu->actions()) shown << a->data().toString();
  QStringList paths;
  for (const std::string& path : files.Items()) paths << Q(path);
  if (shown != paths) {
    fRecentMenu->clear();
    for (const QString& path : paths) {
      // A path is a caption here: "&" would otherwise mark a shortcut letter.
      QAction* item = fRecentMenu->addAction(QString(path).replace('&', "&&"));
      item->setData(path);
      // Each entry captures its own copy of the path and picks it as the input file.
      connect(item, &QAction::triggered, this, [this, path] { ChooseInput(path.toStdString()); });
    }
  }
  // With no recent files the button is both hidden and disabled.
  btnRecentFiles->setVisible(!files.Empty());
  btnRecentFiles->setEnabled(!files.Empty());
}

void TMainForm::DrawStatus() {
  const TStatusViewModel& s = fLogic->Status;
  // The revision drawn is kept so that AfterEngineCall can skip redraws when nothing changed.
  fDrawnRevision = s.Revision;
  // While fDrawing holds, the tab changes made below reach PageChanged and are ignored there.
  fDrawing = true;
  lblETA->setText(Q(s.lblETA));
  lblSpeed->setText(Q(s.lblSpeed));
  for (size_t i = 0; i < fCounterLabels.size(); ++i) fCounterLabels[i]->setText(Q(s.lblCounters[i]));
  QStringList lines;
  for (const std::string& line : s.Output) lines << Q(line);
  const QString text = lines.join('\n');
  // The text is replaced only when it differs, not on every report.
  if (Output->toPlainText() != text) Output->setPlainText(text);

  ProgressBar->setValue(s.ProgressBar);
  // Paused and failed jobs keep their bar, drawn in the colours desktops use for them.
  QPalette palette = QWidget::palette();
  const char* state = "normal";
  if (s.ProgressState == TProgressState::Paused) {
    palette.setColor(QPalette::Highlight, QColor(0xD0, 0xA0, 0x00));
    state = "paused";
  } else if (s.ProgressState == TProgressState::Error) {
    palette.setColor(QPalette::Highlight, QColor(0xC0, 0x20, 0x20));
    state = "error";
  }
  ProgressBar->setPalette(palette);
  ProgressBar->setProperty("state", state);
  fTaskbar->SetState(s.TaskbarState);
  // The taskbar gets the same scale as the bar, 0 to kProgressMax.
  fTaskbar->SetValue(s.TaskbarValue, TStatusViewModel::kProgressMax);

  btnPause->setText(Q(s.btnPause.Caption));
  btnPause->setVisible(s.btnPause.Visible);
  btnPause->setEnabled(s.btnPause.Enabled);
  btnStop->setText(Q(s.btnStop.Caption));
  btnStop->setVisible(s.btnStop.Visible);
  btnStop->setEnabled(s.btnStop.Enabled);

  // Show the page to be made current before hiding the others, so that Qt never
  // lands on a page the logic did not choose.
  const bool visible[3] = {s.CompressionPageVisible, s.DecompressionPageVisible, s.StatusPageVisible};
  const int active = static_cast<int>(s.ActivePage);
  if (visible[active]) {
    GuiPages->setTabVisible(active, true);
    GuiPages->setCurrentIndex(active);
  }
  for (int i = 0; i < 3; ++i) GuiPages->setTabVisible(i, visible[i]);

  InputFileName->setEnabled(s.InputFileNameEnabled);
  fDrawing = false;
}

void TMainForm::AfterEngineCall() {
  // A report that leaves the revision as drawn causes no redraw.
  if (fLogic->Status.Revision != fDrawnRevision) Draw();
}

void TMainForm::PageChanged(int Index) {
  // Tab changes caused by DrawStatus are ignored, as is index -1, which QTabWidget reports when no
  // tab is current.
  if (fDrawing || Index < 0) return;
  fLogic->SwitchPage(static_cast<TPage>(Index));
  Draw();
}

void TMainForm::Startup(const std::vector<std::string>& Args) {
  fLogic->StartUp(Args);
  Draw();
}

void TMainForm::ChooseInput(const std::string& Path) {
  fLogic->ChooseInput(Path);
  Draw();
}

void TMainForm::BrowseInput() {
  // The dialog is given the current input name; an empty result changes nothing.
  const std::string path = fFileDialogs->ChooseInputFile(fLogic->InputFileName);
  if (!path.empty()) ChooseInput(path);
}

void TMainForm::BrowseOutput() {
  const std::string path = fFileDialogs->ChooseOutputFile(fLogic->CompOutputFileName);
  if (path.empty()) return;
  fLogic->ChooseOutputFile(path);
  Draw();
}

void TMainForm::BrowseFolder() {
  const std::string path = fFileDialogs->ChooseFolder(fLogic->DecompOutputFolderName);
  if (path.empty()) return;
  fLogic->ChooseFolder(path);
  Draw();
}

void TMainForm::ChoosePreset(int Index) {
  fLogic->SelectPreset(Index);
  Draw();
}

void TMainForm::SavePreset() {
  fLogic->SavePreset();
  Draw();
}

void TMainForm::StartCompression() {
  // The logic decides whether the job starts and what the window shows next; Draw then applies it.
  fLogic->btnStartCompClick();
  Draw();
}

void TMainForm::StartDecompression() {
  fLogic->btnStartDecompClick();
  Draw();
}

void TMainForm::PauseClicked() {
  fLogic->btnPauseClick();
  Draw();
}

void TMainForm::StopClicked() {
  fLogic->btnStopClick();
  Draw();
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  // A close during shutdown, which can arrive from the events handled while jobs stop, or one the
  // logic refuses, is ignored and the window stays open.
  if (fShuttingDown || !fLogic->CloseQuery()) {
    Event->ignore();
    return;
  }
  // The streams close only once the worker has let go of them.
  ShutdownJobs();
  // Drawn once more so the window shows the state left by the stopped jobs before it closes.
  Draw();
  Event->accept();
}

}  // namespace tavo
