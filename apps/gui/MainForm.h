// The main window: draws the toolkit-free option controls and status view, and turns
// clicks into their calls. Everything it decides beyond drawing goes through the
// front-end logic, the job and the dialog interfaces, so that tests can drive it.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/PredictorBase.h"
#include "frontend/Clock.h"
#include "frontend/IniFile.h"
#include "frontend/OptionControls.h"
#include "frontend/Presets.h"
#include "frontend/RecentFiles.h"
#include "frontend/StatusView.h"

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
class TFileStream;
class TJobSession;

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
  ~TMainForm() override;

  // Loads the presets, completes the caption, reads the command line (the arguments
  // after the program's name) and applies the selected preset. A job asked for on the
  // command line starts from the event loop.
  void Startup(const std::vector<std::string>& Args);

  // The window's actions; its buttons and menus call them.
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

  // A job has started and has neither ended nor been stopped.
  bool JobRunning() const;

  TOptionControls& Options() { return fOptions; }
  const TStatusViewModel& StatusView() const { return fStatus; }
  const TRecentFiles& RecentFiles() const { return fRecent; }
  const TPresetList& Presets() const { return fPresets; }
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
  // A caption, then an edit with a button at its right end that runs OnClick.
  QLineEdit* AddPathRow(QBoxLayout* Layout, QWidget* Page, const char* Caption, const char* EditName,
                        const char* ButtonName, const char* Hint, int Icon, void (TMainForm::*OnClick)());
  QAction* AddEditButton(QLineEdit* Edit, const char* Name, const char* Hint, int Icon, bool Leading);

  // Drawing the logic's state.
  void DrawOptions();
  void DrawStatus();
  void DrawPresets();
  void DrawRecentFiles();

  // Jobs.
  void RunCommandLine();
  bool PrepareStart(TProcessingMode Mode, bool& MustExit);
  void StartJob(std::unique_ptr<TFileStream> In, std::unique_ptr<TFileStream> Out,
                bool Compress, const std::string& InputName);
  void OnStatus(uint64_t Id, const TCompressionInfo& Info);
  void OnJobError(uint64_t Id, const std::string& Message);
  void OnJobFinished(uint64_t Id);
  // Stops the session's worker if it still runs, waits until it has left (handling its
  // reports meanwhile), then joins it and closes its files.
  void ReapSession();
  void PageChanged(int Index);

  TFormServices fServices;
  std::unique_ptr<IDialogs> fOwnDialogs;
  std::unique_ptr<IFileDialogs> fOwnFileDialogs;
  std::unique_ptr<ITaskbarProgress> fOwnTaskbar;
  IDialogs* fDialogs;
  IFileDialogs* fFileDialogs;
  ITaskbarProgress* fTaskbar;
  std::unique_ptr<TDispatcher> fDispatcher;

  TOptionControls fOptions;
  TStatusViewModel fStatus;
  TRecentFiles fRecent;
  TPresetFile fPresetFile;
  TIniFile fIni;
  TPresetList fPresets;
  std::vector<std::string> fArgs;
  std::vector<TListBinding> fLists;
  std::vector<TCheckBinding> fChecks;

  std::unique_ptr<TJobSession> fSession;
  uint64_t fNextId = 1;
  uint64_t fActiveId = 0;  // the job whose reports are shown; 0 once it ended or was stopped
  bool fMustExit = false;
  bool fExitWhenFinished = false;
  bool fReaping = false;
  bool fDrawing = false;

  // Widgets.
  QLineEdit* InputFileName = nullptr;
  QAction* btnRecentFiles = nullptr;
  QAction* btnSearchInput = nullptr;
  QMenu* fRecentMenu = nullptr;
  QTabWidget* GuiPages = nullptr;
  QWidget* pageCompression = nullptr;
  QWidget* pageDecompression = nullptr;
  QWidget* pageStatus = nullptr;
  QLineEdit* CompOutputFileName = nullptr;
  QLineEdit* DecompOutputFolderName = nullptr;
  QPushButton* btnStartComp = nullptr;
  QPushButton* btnStartDecomp = nullptr;
  QComboBox* cmbPresets = nullptr;
  QPushButton* btnSavePreset = nullptr;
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
