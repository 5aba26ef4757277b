// SPDX-License-Identifier: MIT
// Starting, pausing, stopping and finishing jobs for a front end, without any toolkit:
// the checks before a job and their messages, the name header, the streams, and the
// job's reports routed into the status view. Runs on the front end's thread; the
// dispatcher brings the job's reports there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CompressionFlags.h"
#include "core/Stream.h"
#include "engine/Dispatcher.h"
#include "engine/Engine.h"
#include "engine/Job.h"
#include "engine/PredictorBase.h"
#include "frontend/Dialogs.h"
#include "frontend/GatedDispatcher.h"
#include "frontend/OutputFolder.h"
#include "frontend/SafeOutput.h"
#include "frontend/StatusView.h"

namespace tavo {

inline constexpr char kInputNotFound[] = "Input file not found";
inline constexpr char kNoOutputName[] = "Please select a name for the compressed file to be created";
inline constexpr char kNoFolder[] = "Please select the desired destination folder";
inline constexpr char kOverwriteQuestion[] = "File %s already exists. Overwrite?";
inline constexpr char kStopQuestion[] = "There is a job currently being processed. Are you sure you want to quit?";
inline constexpr char kSameFileMessage[] = "The output file %s is the input file itself";
inline constexpr char kUnsafeNameMessage[] = "The compressed file stores an unsafe file name; nothing was restored";
inline constexpr char kUnstorableNameMessage[] =
    "The file name %s contains a backslash and could not be restored; rename the file first";
inline constexpr char kOutputIsFolderMessage[] = "%s is a folder; choose another name";

// Refused names: empty, "." or "..", or holding "/", "\" or a NUL. Only plain names
// can be restored without leaving the chosen folder.
bool IsPlainFileName(std::string_view Name);
// Whether a header that ReadNameHeader refused was intact but named something unsafe,
// so the user hears why nothing was restored.
bool StoresUnsafeName(TStream& In);

enum class TJobEnd { None, Done, Failed, Canceled };

class TJobController {
 public:
  TJobController(TStatusViewModel& View, IDialogs& Dialogs, TDispatcher& Dispatcher, TPredictorFactory Factory);
  // Stops what still runs, without waiting for the dispatcher: reports still pending or
  // queued are dropped, and a worker waiting in one is released. Shutdown first lets
  // them run.
  ~TJobController();
  TJobController(const TJobController&) = delete;
  TJobController& operator=(const TJobController&) = delete;

  // "Start" on the compression page: checks, name header, job. True when a job started.
  bool StartCompression(const std::string& InputPath, const std::string& OutputPath, const TCompressionFlags& Flags);
  // "Start" on the decompression page.
  bool StartDecompression(const std::string& InputPath, const std::string& Folder);

  // "Pause"/"Resume".
  void PauseClicked();
  // "Stop": asks first; true when the job was stopped.
  bool StopClicked();
  // Stops without asking (an interrupt, the window closing).
  void Stop();
  // Closing the window: asks while a job has not finished; true when it may close.
  bool ConfirmClose();

  // A job has started and not yet finished, failed or been stopped.
  bool JobRunning() const { return fCurrent != nullptr; }
  // No job at all, not even a stopped one still winding down.
  bool Idle() const { return fCurrent == nullptr && fRetired.empty(); }
  // Stops every job and runs ProcessEvents until all are gone. Use it before the
  // destructor when the dispatcher queues calls (a worker may be waiting for one).
  void Shutdown(const std::function<void()>& ProcessEvents);

  // How the last job ended.
  TJobEnd LastEnd() const { return fLastEnd; }
  // The file the current or last job writes.
  const std::string& OutputPath() const { return fOutputPath; }
  // Called on the front end's thread whenever a job ends (Done, Error, stop).
  std::function<void(TJobEnd)> OnJobEnd;
  // Bytes the next jobs may allocate; 0 for the default limit (the physical memory less
  // a margin).
  uint64_t MemoryLimit = 0;
  // Asked when reading a pipe or device input is interrupted by a signal: true gives up.
  std::function<bool()> InputCanceled;

 private:
  // Members go in reverse: the job (joining its worker) before its streams. The output
  // is a temporary file until the job is Done; dropping it unnamed removes it.
  struct TRunning {
    uint64_t Id = 0;
    // Folders made for the output; they go (when empty) after it, unless it was committed.
    TOutputFolder Folders;
    std::unique_ptr<TDescriptorStream> In;
    std::unique_ptr<TSafeOutput> Out;
    std::unique_ptr<TJob> Job;
  };

  bool Refuse(const std::string& Message);
  bool Ask(const std::string& Text);
  // Asks before replacing an existing entry; a symbolic link is replaced itself (when the
  // job is done), never followed. False when the user declines or the entry is a folder.
  bool MayWrite(const std::string& Path, const std::string& ShownName);
  void Launch(std::unique_ptr<TRunning> Run, std::unique_ptr<TJob> Job);
  TStatusCallback StatusCallback(uint64_t Id);
  // What every job gets: the memory limit and the predictor factory.
  TEngineOptions JobOptions() const;
  void OnStatus(uint64_t Id, const TCompressionInfo& Info);
  void OnError(uint64_t Id, const std::string& Message);
  void OnFinished(uint64_t Id);
  void EndCurrent(TJobEnd End);
  // Puts a finished job's output under its name; false (after an error box) if it failed.
  bool CommitOutput();
  // Refuses (with its box) an input that is missing, a folder or a socket.
  bool InputUsable(const std::string& Path);
  std::unique_ptr<TDescriptorStream> OpenJobInput(const std::string& Path) const;

  TStatusViewModel& fView;
  IDialogs& fDialogs;
  // Every job reports through this gate, which the destructor closes.
  TGatedDispatcher fDispatcher;
  TPredictorFactory fFactory;
  std::unique_ptr<TRunning> fCurrent;
  std::vector<std::unique_ptr<TRunning>> fRetired;
  uint64_t fNextId = 1;
  TJobEnd fLastEnd = TJobEnd::None;
  std::string fOutputPath;
  // Reports queued for a controller that is gone must not reach it.
  std::shared_ptr<TJobController*> fAlive;
};

}  // namespace tavo
