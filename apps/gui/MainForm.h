// SPDX-License-Identifier: MIT
// The main window: draws the toolkit-free window logic (options, presets, recent files,
// the edits and the status view) and forwards every click to it. Whatever the window
// decides goes through that logic, the job and the dialog interfaces, so that tests can
// drive the window and answer its questions.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/PredictorBase.h"
#include "frontend/Clock.h"
#include "frontend/MainForm.h"
#include "frontend/Presets.h"

class QAction;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace tavo {

class IDialogs;
class IFileDialogs;
class ITaskbarProgress;
class TDispatcher;

// What the window uses from outside; anything left empty gets the real thing.
struct TFormServices {
  IDialogs* Dialogs = nullptr;
  IFileDialogs* FileDialogs = nullptr;
  ITaskbarProgress* Taskbar = nullptr;
  const IClock* Clock = nullptr;
  TPredictorFactory Predictor;
  std::optional<TPresetFile> PresetFile;
};

class TMainForm final : public QWidget {
  Q_OBJECT

 public:
  // Builds every control with its lists filled and on their first items.
  explicit TMainForm(TFormServices Services = {}, QWidget* Parent = nullptr);
  // Stops a running job and waits until its worker has left.
  ~TMainForm() override;

  // Loads the presets, completes the caption and reads the command line (the arguments
  // after the program's name); a valid one starts its job at once.
  void Startup(const std::vector<std::string>& Args);

  // What the window's buttons and menus do.
  void ChooseInput(const std::string& Path);
  void BrowseInput();
  void BrowseOutput();
  void BrowseFolder();
  void StartCompression();
  void StartDecompression();
  void PauseClicked();
  void StopClicked();
  void ChoosePreset(int Index);
  void SavePreset();

  TMainFormLogic& Logic() { return *fLogic; }
  const TStatusViewModel& StatusView() const { return fLogic->Status; }
  bool JobRunning() const { return fLogic->Jobs.JobRunning(); }
  QMenu* RecentFilesMenu() const { return fRecentMenu; }

 signals:
  // A job started from the command line is done: the program should end.
  void exitRequested();

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  struct TListBinding {
    TListControl* Model;
    QComboBox* Widget;
  };
  struct TCheckBinding {
    TCheckControl* Model;
    QCheckBox* Widget;
  };

  // Building.
  QWidget* BuildCompressionPage();
  QWidget* BuildDecompressionPage();
  QWidget* BuildStatusPage();
  QGroupBox* BuildOptionsGroup();
  QGroupBox* BuildModelsGroup();
  QGroupBox* BuildTransformsGroup();
  QGroupBox* BuildDictionariesGroup();
  QGroupBox* BuildPPMdGroup();
  QGroupBox* BuildPresetsGroup();
  QComboBox* Bind(TListControl& List);
  QCheckBox* Bind(TCheckControl& Box);
  // A caption, then an edit bound to Text with a button at its right end.
  QLineEdit* AddPathRow(QBoxLayout* Layout, QWidget* Page, const char* Caption, const char* EditName, std::string& Text,
                        const char* ButtonName, const char* Hint, int Icon, void (TMainForm::*OnClick)());
  QAction* AddEditButton(QLineEdit* Edit, const char* Name, const char* Hint, int Icon, bool Leading);

  // Drawing the logic's state; Draw does all of it.
  void Draw();
  void DrawOptions();
  void DrawEdits();
  void DrawPresets();
  void DrawRecentFiles();
  void DrawStatus();
  void PageChanged(int Index);
  // The memory-limit edit lost the focus or got Return: store what it holds.
  void MemoryLimitEdited();
  // After each call from a job: redraw when the status view has changed.
  void AfterEngineCall();
  // Stops every job and handles its calls (not the user's) until its worker has left.
  void ShutdownJobs();

  TFormServices fServices;
  std::unique_ptr<IDialogs> fOwnDialogs;
  std::unique_ptr<IFileDialogs> fOwnFileDialogs;
  std::unique_ptr<ITaskbarProgress> fOwnTaskbar;
  IDialogs* fDialogs;
  IFileDialogs* fFileDialogs;
  ITaskbarProgress* fTaskbar;
  // Declared before the logic, whose jobs use it until they are gone.
  std::unique_ptr<TDispatcher> fDispatcher;
  std::unique_ptr<TMainFormLogic> fLogic;

  std::vector<TListBinding> fLists;
  std::vector<TCheckBinding> fChecks;
  uint64_t fDrawnRevision = ~uint64_t(0);
  bool fDrawing = false;
  bool fShuttingDown = false;

  // Widgets.
  QLineEdit* InputFileName = nullptr;
  QAction* btnRecentFiles = nullptr;
  QMenu* fRecentMenu = nullptr;
  QTabWidget* GuiPages = nullptr;
  QLineEdit* CompOutputFileName = nullptr;
  QLineEdit* DecompOutputFolderName = nullptr;
  QComboBox* cmbPresets = nullptr;
  QPushButton* btnSavePreset = nullptr;
  QLineEdit* MemoryLimit = nullptr;
  QLabel* lblETA = nullptr;
  QLabel* lblSpeed = nullptr;
  std::vector<QLabel*> fCounterLabels;
  QPlainTextEdit* Output = nullptr;
  QPushButton* btnPause = nullptr;
  QPushButton* btnStop = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QLabel* lblPPMdMem = nullptr;
  QLabel* lblPPMdOrder = nullptr;
};

}  // namespace tavo
