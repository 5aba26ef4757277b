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
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "JobSession.h"
#include "QtDialogs.h"
#include "QtDispatcher.h"
#include "TaskbarProgress.h"
#include "engine/Container.h"
#include "engine/Predictor.h"
#include "frontend/CommandLine.h"
#include "frontend/Dialogs.h"
#include "frontend/TextUtil.h"

#ifndef TAVO_VERSION
#define TAVO_VERSION "0"
#endif

namespace tavo {

namespace {

constexpr const char* kStopQuestion = "There is a job currently being processed. Are you sure you want to quit?";
constexpr const char* kSameFileMessage = "The file to be created is the input file itself";
constexpr const char* kPresetsNotSaved = "The presets file could not be saved";

constexpr const char* kCounterNames[TStatusViewModel::kCounterLabels] = {
    "lblImg1b", "lblImg4b", "lblImg8b", "lblImg24b", "lblImg32b", "lblAudio", "lblJPEG", "lblGIF", "lblRAW"};

enum TPageIndex { kPageCompression = 0, kPageDecompression = 1, kPageStatus = 2 };

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A hint reads "short|long": the short part is the tool tip, the long one the status tip.
template <class W>
void SetHint(W* Widget, const std::string& Hint) {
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

bool IsFile(const std::string& Path) {
  std::error_code ec;
  return !Path.empty() && std::filesystem::exists(Path, ec) && !std::filesystem::is_directory(Path, ec);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

// The compressed file's default name: the input with its extension changed to ".lea".
std::string CompressedNameFor(const std::string& Input) {
  return std::filesystem::path(Input).replace_extension(kCompressedExtension).string();
}

bool HasCompressedExtension(const std::string& Path) {
  return SameTextIgnoringCase(std::filesystem::path(Path).extension().string(), kCompressedExtension);
}

std::string OverwriteQuestion(const std::string& Name) { return "File " + Name + " already exists. Overwrite?"; }

}  // namespace

TMainForm::TMainForm(TFormServices Services, QWidget* Parent)
    : QWidget(Parent),
      fServices(std::move(Services)),
      fStatus(fServices.Clock ? *fServices.Clock : TSteadyClock::Instance()),
      fPresetFile(fServices.PresetFile ? *fServices.PresetFile : TPresetFile::ForThisProgram()) {
  if (!fServices.Dialogs) fOwnDialogs = std::make_unique<TQtDialogs>(this);
  if (!fServices.FileDialogs) fOwnFileDialogs = std::make_unique<TQtFileDialogs>(this);
  if (!fServices.Taskbar) fOwnTaskbar = std::make_unique<TNoTaskbarProgress>();
  if (!fServices.Predictor) fServices.Predictor = CreatePredictor;
  fDialogs = fServices.Dialogs ? fServices.Dialogs : fOwnDialogs.get();
  fFileDialogs = fServices.FileDialogs ? fServices.FileDialogs : fOwnFileDialogs.get();
  fTaskbar = fServices.Taskbar ? fServices.Taskbar : fOwnTaskbar.get();
  fDispatcher = std::make_unique<TQtDispatcher>(this);

  setObjectName("MainForm");
  setWindowTitle("TAVO [" TAVO_VERSION "]");
  // A fixed size and no maximise button: the layout is drawn for one size only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  auto* root = new QVBoxLayout(this);
  InputFileName = AddPathRow(root, this, "Input file:", "InputFileName", "btnSearchInput",
                             "Search|Click here to search for the file you wish to use", QStyle::SP_DirOpenIcon,
                             &TMainForm::BrowseInput);
  btnRecentFiles = AddEditButton(InputFileName, "btnRecentFiles", "Recent files", QStyle::SP_ArrowDown, true);
  fRecentMenu = new QMenu(this);
  fRecentMenu->setObjectName("RecentFilesMenu");
  connect(btnRecentFiles, &QAction::triggered, this, [this] {
    fRecentMenu->popup(InputFileName->mapToGlobal(QPoint(0, InputFileName->height())));
  });

  GuiPages = new QTabWidget(this);
  GuiPages->setObjectName("GuiPages");
  pageCompression = BuildCompressionPage();
  pageDecompression = BuildDecompressionPage();
  pageStatus = BuildStatusPage();
  GuiPages->addTab(pageCompression, "Compression ");
  GuiPages->addTab(pageDecompression, "Decompression ");
  GuiPages->addTab(pageStatus, " Status ");
  connect(GuiPages, &QTabWidget::currentChanged, this, [this](int Index) { PageChanged(Index); });
  root->addWidget(GuiPages);

  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, TStatusViewModel::kProgressMax);
  ProgressBar->setTextVisible(false);
  root->addWidget(ProgressBar);

  DrawOptions();
  DrawPresets();
  DrawRecentFiles();
  DrawStatus();
  // The status page is the widest state of the window once all pages exist.
  setFixedSize(sizeHint());
}

TMainForm::~TMainForm() { ReapSession(); }

QAction* TMainForm::AddEditButton(QLineEdit* Edit, const char* Name, const char* Hint, int Icon, bool Leading) {
  auto* action = new QAction(style()->standardIcon(static_cast<QStyle::StandardPixmap>(Icon)), QString(), Edit);
  action->setObjectName(Name);
  SetHint(action, Hint);
  Edit->addAction(action, Leading ? QLineEdit::LeadingPosition : QLineEdit::TrailingPosition);
  return action;
}

QLineEdit* TMainForm::AddPathRow(QBoxLayout* Layout, QWidget* Page, const char* Caption, const char* EditName,
                                 const char* ButtonName, const char* Hint, int Icon, void (TMainForm::*OnClick)()) {
  auto* row = new QHBoxLayout;
  row->addWidget(NewLabel(Caption, Page));
  auto* edit = new QLineEdit(Page);
  edit->setObjectName(EditName);
  QAction* button = AddEditButton(edit, ButtonName, Hint, Icon, false);
  connect(button, &QAction::triggered, this, [this, OnClick] { (this->*OnClick)(); });
  row->addWidget(edit, 1);
  Layout->addLayout(row);
  return edit;
}

QComboBox* TMainForm::Bind(TListControl& List) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(Q(List.Name));
  if (!List.Hint.empty()) SetHint(combo, List.Hint);
  fLists.push_back({&List, combo});
  connect(combo, &QComboBox::activated, this, [this, &List](int Index) {
    List.ItemIndex = Index;
    DrawOptions();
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
    fOptions.SetChecked(Box, Checked);
    DrawOptions();
  });
  return check;
}

QWidget* TMainForm::BuildCompressionPage() {
  auto* page = new QWidget;
  page->setObjectName("pageCompression");
  auto* layout = new QVBoxLayout(page);

  CompOutputFileName = AddPathRow(layout, page, "Output file:", "CompOutputFileName", "btnSaveOutput",
                                  "Save file|Choose the name for the file you wish to create/overwrite",
                                  QStyle::SP_DialogSaveButton, &TMainForm::BrowseOutput);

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
  btnStartComp = new QPushButton("Start", page);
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
  const std::pair<const char*, TListControl*> rows[] = {
      {"Memory usage:", &fOptions.listMarkovMem},   {"Maximum order:", &fOptions.listMarkovOrder},
      {"Ring buffer size:", &fOptions.listRingBuffer}, {"Probability refinement:", &fOptions.listSSE},
      {"Mixing complexity:", &fOptions.listMixerComplex}};
  int r = 0;
  for (const auto& [caption, list] : rows) {
    grid->addWidget(NewLabel(caption, group), r, 0);
    grid->addWidget(Bind(*list), r++, 1);
  }
  for (TCheckControl* box : {&fOptions.optAdaptiveRate, &fOptions.optBypassMode, &fOptions.optLudicrousMode})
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
  TOptionControls& o = fOptions;
  const TRow columns[2][7] = {
      {{&o.optMatchModel, &o.listMatchMem, &o.listMatchComplex},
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
  for (TCheckControl* box :
       {&fOptions.optEXE, &fOptions.optEXECondJumps, &fOptions.optRGBTransform, &fOptions.optDelta})
    layout->addWidget(Bind(*box));
  layout->addStretch(1);
  return group;
}

QGroupBox* TMainForm::BuildDictionariesGroup() {
  QGroupBox* group = NewGroup(" Dictionaries ", "grpDictionaries", this);
  auto* grid = new QGridLayout(group);
  TOptionControls& o = fOptions;
  TCheckControl* boxes[] = {&o.dicEnglish, &o.dicFrench,  &o.dicSpanish,  &o.dicPortuguese,
                            &o.dicItalian, &o.dicGerman,  &o.dicUnused1,  &o.dicUnused2};
  for (int i = 0; i < 8; ++i) grid->addWidget(Bind(*boxes[i]), i % 4, i / 4);
  grid->setRowStretch(4, 1);
  return group;
}

QGroupBox* TMainForm::BuildPPMdGroup() {
  QGroupBox* group = NewGroup(" PPMd ", "grpPPMd", this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(Bind(fOptions.optModPPMd), 0, 0, 1, 2);
  lblPPMdMem = NewLabel(fOptions.lblPPMdMem.Caption.c_str(), group, fOptions.lblPPMdMem.Name.c_str());
  lblPPMdOrder = NewLabel(fOptions.lblPPMdOrder.Caption.c_str(), group, fOptions.lblPPMdOrder.Name.c_str());
  grid->addWidget(lblPPMdMem, 1, 0);
  grid->addWidget(Bind(fOptions.listPPMdMem), 1, 1);
  grid->addWidget(lblPPMdOrder, 2, 0);
  grid->addWidget(Bind(fOptions.listPPMdOrder), 2, 1);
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
  return group;
}

QWidget* TMainForm::BuildDecompressionPage() {
  auto* page = new QWidget;
  page->setObjectName("pageDecompression");
  auto* layout = new QVBoxLayout(page);
  DecompOutputFolderName = AddPathRow(layout, page, "Destination folder:", "DecompOutputFolderName", "btnChooseFolder",
                                      "Choose folder|Choose the folder to where you wish to extract this file",
                                      QStyle::SP_DirIcon, &TMainForm::BrowseFolder);
  layout->addStretch(1);
  btnStartDecomp = new QPushButton("Start", page);
  btnStartDecomp->setObjectName("btnStartDecomp");
  connect(btnStartDecomp, &QPushButton::clicked, this, [this] { StartDecompression(); });
  layout->addWidget(btnStartDecomp, 0, Qt::AlignRight);
  return page;
}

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
  for (int i = 0; i < TStatusViewModel::kCounterLabels; ++i) {
    QLabel* label = NewLabel("", parsing, kCounterNames[i]);
    fCounterLabels.push_back(label);
    grid->addWidget(label, i % 5, i / 5);
  }
  layout->addWidget(parsing);

  QLabel* credits = NewLabel("TAVO " TAVO_VERSION " \u2014 lossless file compression by context mixing", page,
                             "lblCredits");
  credits->setAlignment(Qt::AlignCenter);
  credits->setEnabled(false);
  layout->addWidget(credits);
  return page;
}

void TMainForm::DrawOptions() {
  for (const TListBinding& b : fLists) {
    QComboBox* combo = b.Widget;
    const QSignalBlocker block(combo);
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
  lblPPMdMem->setEnabled(fOptions.lblPPMdMem.Enabled);
  lblPPMdOrder->setEnabled(fOptions.lblPPMdOrder.Enabled);
}

void TMainForm::DrawPresets() {
  const QSignalBlocker block(cmbPresets);
  cmbPresets->clear();
  for (const TPreset& p : fPresets.Items()) cmbPresets->addItem(Q(p.Name));
  cmbPresets->setCurrentIndex(fPresets.ItemIndex());
  cmbPresets->setEnabled(fPresets.Enabled());
  btnSavePreset->setEnabled(fPresets.Enabled());
}

void TMainForm::DrawRecentFiles() {
  fRecentMenu->clear();
  for (const std::string& path : fRecent.Items()) {
    // A path is a caption here: "&" would otherwise mark a shortcut letter.
    QAction* item = fRecentMenu->addAction(Q(path).replace('&', "&&"));
    connect(item, &QAction::triggered, this, [this, path] { ChooseInput(path); });
  }
  btnRecentFiles->setVisible(!fRecent.Empty());
  btnRecentFiles->setEnabled(!fRecent.Empty());
}

void TMainForm::DrawStatus() {
  const TStatusViewModel& s = fStatus;
  fDrawing = true;
  lblETA->setText(Q(s.lblETA));
  lblSpeed->setText(Q(s.lblSpeed));
  for (size_t i = 0; i < fCounterLabels.size(); ++i) fCounterLabels[i]->setText(Q(s.lblCounters[i]));
  QStringList lines;
  for (const std::string& line : s.Output) lines << Q(line);
  const QString text = lines.join('\n');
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

void TMainForm::PageChanged(int Index) {
  if (fDrawing || Index < 0) return;
  fStatus.SwitchPage(static_cast<TPage>(Index));
  DrawStatus();
}

void TMainForm::Startup(const std::vector<std::string>& Args) {
  fIni = fPresetFile.Load();
  fPresets.Load(fIni);
  DrawPresets();
  setWindowTitle(windowTitle() + " x64");
  fArgs = Args;
  const TCommandLine cmd = ParseCommandLine(fArgs, fPresets.Count());
  if (cmd.Kind == TCommandKind::Compress) fPresets.Select(cmd.Preset);
  if (const TPreset* preset = fPresets.Selected()) fOptions.ApplyFlags(preset->Flags);
  DrawPresets();
  DrawOptions();
  if (cmd.Kind != TCommandKind::None) QTimer::singleShot(0, this, [this] { RunCommandLine(); });
}

void TMainForm::RunCommandLine() {
  const TCommandLine cmd = ParseCommandLine(fArgs, fPresets.Count());
  if (cmd.Kind == TCommandKind::Invalid) {
    fDialogs->ShowError(kInvalidCommandLine);
    return;
  }
  const bool compress = cmd.Kind == TCommandKind::Compress;
  fStatus.SwitchPage(compress ? TPage::Compression : TPage::Decompression);
  DrawStatus();
  ChooseInput(cmd.Input);
  if (compress)
    CompOutputFileName->setText(Q(cmd.Output));
  else
    DecompOutputFolderName->setText(Q(cmd.Output));
  fMustExit = true;
  if (compress)
    StartCompression();
  else
    StartDecompression();
}

void TMainForm::ChooseInput(const std::string& Path) {
  InputFileName->setText(Q(Path));
  InputFileName->deselect();
  InputFileName->setCursorPosition(InputFileName->text().size());
  fRecent.Add(Path);
  DrawRecentFiles();
  if (GuiPages->currentIndex() == kPageCompression && !HasCompressedExtension(Path))
    CompOutputFileName->setText(Q(CompressedNameFor(Path)));
}

void TMainForm::BrowseInput() {
  const std::string path = fFileDialogs->ChooseInputFile(InputFileName->text().toStdString());
  if (!path.empty()) ChooseInput(path);
}

void TMainForm::BrowseOutput() {
  const std::string path = fFileDialogs->ChooseOutputFile(CompOutputFileName->text().toStdString());
  if (!path.empty()) CompOutputFileName->setText(Q(path));
}

void TMainForm::BrowseFolder() {
  const std::string path = fFileDialogs->ChooseFolder(DecompOutputFolderName->text().toStdString());
  if (!path.empty()) DecompOutputFolderName->setText(Q(path));
}

void TMainForm::ChoosePreset(int Index) {
  fPresets.Select(Index);
  if (const TPreset* preset = fPresets.Selected()) {
    fOptions.ApplyFlags(preset->Flags);
    DrawOptions();
  }
  DrawPresets();
}

void TMainForm::SavePreset() {
  if (!fPresets.StoreSelected(fIni, fOptions.BuildFlags())) return;
  if (fPresetFile.Save(fIni).empty()) fDialogs->ShowError(kPresetsNotSaved);
}

bool TMainForm::PrepareStart(TProcessingMode Mode, bool& MustExit) {
  // One job at a time: its pages are hidden while it runs, but a caller may still ask.
  if (JobRunning()) return false;
  ReapSession();
  // A job that fails its checks must not end the program; the flag returns only once
  // the job has been started.
  MustExit = fMustExit;
  fMustExit = false;
  fStatus.BeginJob(Mode);
  return true;
}

void TMainForm::StartCompression() {
  bool mustExit = false;
  if (!PrepareStart(TProcessingMode::Compressing, mustExit)) return;
  const std::string input = InputFileName->text().toStdString();
  const std::string output = CompOutputFileName->text().toStdString();
  if (!IsFile(input)) return fDialogs->ShowError("Input file not found");
  if (output.empty()) return fDialogs->ShowError("Please select a name for the compressed file to be created");
  // Creating the output would empty the very file about to be read.
  if (SameFile(input, output)) return fDialogs->ShowError(kSameFileMessage);
  std::error_code ec;
  if (std::filesystem::exists(output, ec) && !fDialogs->Confirm(OverwriteQuestion(output), kActionCaption)) return;

  const std::string fileName = std::filesystem::path(input).filename().string();
  const std::string stored = StoredName(fileName);
  try {
    auto in = std::make_unique<TFileStream>(input, TFileStream::TMode::Read);
    if (const auto tooLarge = CheckInputSize(in->Size(), stored)) return fDialogs->ShowError(*tooLarge);
    auto out = std::make_unique<TFileStream>(output, TFileStream::TMode::Create);
    WriteNameHeader(*out, fileName);
    fMustExit = mustExit;
    StartJob(std::move(in), std::move(out), true, stored);
  } catch (const std::exception& e) {
    fDialogs->ShowError(e.what());
  }
}

void TMainForm::StartDecompression() {
  bool mustExit = false;
  if (!PrepareStart(TProcessingMode::Decompressing, mustExit)) return;
  const std::string input = InputFileName->text().toStdString();
  const std::string folder = DecompOutputFolderName->text().toStdString();
  if (!IsFile(input)) return fDialogs->ShowError("Input file not found");
  if (folder.empty()) return fDialogs->ShowError("Please select the desired destination folder");
  try {
    auto in = std::make_unique<TFileStream>(input, TFileStream::TMode::Read);
    const std::optional<std::string> name = ReadNameHeader(*in);
    if (!name) return fDialogs->ShowError(kNotValidMessage);
    const std::string output = folder + (folder.back() == '/' ? "" : "/") + *name;
    if (SameFile(input, output)) return fDialogs->ShowError(kSameFileMessage);
    std::error_code ec;
    if (std::filesystem::exists(output, ec) && !fDialogs->Confirm(OverwriteQuestion(*name), kActionCaption)) return;
    auto out = std::make_unique<TFileStream>(output, TFileStream::TMode::Create);
    fMustExit = mustExit;
    StartJob(std::move(in), std::move(out), false, *name);
  } catch (const std::exception& e) {
    fDialogs->ShowError(e.what());
  }
}

void TMainForm::StartJob(std::unique_ptr<TFileStream> In, std::unique_ptr<TFileStream> Out, bool Compress,
                         const std::string& InputName) {
  const uint64_t id = fNextId++;
  fSession = std::make_unique<TJobSession>(id, std::move(In), std::move(Out));
  fActiveId = id;
  TJobHandlers handlers;
  handlers.Status = [this, id](const TCompressionInfo* Info) { OnStatus(id, *Info); };
  handlers.Error = [this, id](const std::string& Message) { OnJobError(id, Message); };
  handlers.Finished = [this, id] { OnJobFinished(id); };
  try {
    if (Compress)
      fSession->StartCompression(fOptions.BuildFlags(), InputName, std::move(handlers), *fDispatcher,
                                 fServices.Predictor);
    else
      fSession->StartDecompression(std::move(handlers), *fDispatcher, fServices.Predictor);
  } catch (...) {
    fActiveId = 0;
    fSession.reset();
    throw;
  }
}

bool TMainForm::JobRunning() const { return fSession && fActiveId != 0 && fActiveId == fSession->Id(); }

void TMainForm::OnStatus(uint64_t Id, const TCompressionInfo& Info) {
  // Reports of a stopped job, still queued, must not overwrite "Canceled by user".
  if (Id != fActiveId || !fSession) return;
  const TStatusOutcome outcome = fStatus.HandleStatus(Info);
  if (outcome == TStatusOutcome::Ignored) return;
  DrawStatus();
  if (outcome == TStatusOutcome::Finished || outcome == TStatusOutcome::Failed) {
    // The worker has released the files before reporting the end.
    fSession->CloseStreams();
    fActiveId = 0;
    fExitWhenFinished = outcome == TStatusOutcome::Finished && fMustExit;
  }
}

void TMainForm::OnJobError(uint64_t Id, const std::string& Message) {
  if (Id == fActiveId) fDialogs->ShowError(Message);
}

void TMainForm::OnJobFinished(uint64_t Id) {
  if (fReaping || !fSession || fSession->Id() != Id) return;
  // Anything the worker reported was handled before this posted call: it is its last act.
  if (Id == fActiveId) {
    // Ended without a Done or Error report: treat it as stopped.
    fActiveId = 0;
  }
  ReapSession();
  if (fExitWhenFinished) {
    fExitWhenFinished = false;
    fMustExit = false;
    emit exitRequested();
  }
}

void TMainForm::ReapSession() {
  if (!fSession || fReaping) return;
  fReaping = true;
  fSession->Terminate();
  // The worker may be waiting for us to take a report: keep handling events (but not
  // the user's) until it has left, and only then join it.
  while (!fSession->Finished()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!fSession->Finished()) QThread::msleep(2);
  }
  fSession->WaitFor();
  fSession->CloseStreams();
  fSession.reset();
  fReaping = false;
}

void TMainForm::PauseClicked() {
  if (!JobRunning()) return;
  const bool suspend = fStatus.PauseClicked();
  DrawStatus();
  if (suspend)
    fSession->Suspend();
  else
    fSession->Resume();
}

void TMainForm::StopClicked() {
  if (!JobRunning()) return;
  if (!fDialogs->Confirm(kStopQuestion, kActionCaption)) return;
  // The job may have ended while the question was open; then there is nothing to stop.
  if (!JobRunning()) return;
  fActiveId = 0;
  fSession->Terminate();
  fStatus.ShowCanceled();
  DrawStatus();
  ReapSession();
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  if (JobRunning() && !fDialogs->Confirm(kStopQuestion, kActionCaption)) {
    Event->ignore();
    return;
  }
  fActiveId = 0;
  ReapSession();
  Event->accept();
}

}  // namespace tavo
