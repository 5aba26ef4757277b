// SPDX-License-Identifier: MIT
#include "frontend/JobControl.h"

#include <filesystem>
#include <system_error>

#include "engine/Container.h"
#include "engine/Engine.h"
#include "frontend/InputSource.h"
#include "frontend/TextUtil.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

}  // namespace

bool StoresUnsafeName(TStream& In) {
  try {
    In.Seek(0);
    uint8_t length = 0, check = 0;
    if (In.Read(&length, 1) != 1 || length > kMaxStoredName) return false;
    std::string name(length, '\0');
    if (In.Read(name.data(), length) != length || In.Read(&check, 1) != 1) return false;
    return check == NameCheckByte(name) && !IsSafeStoredName(name);
  } catch (const std::exception&) {
    return false;
  }
}

bool IsPlainFileName(std::string_view Name) {
  return IsSafeStoredName(Name) && Name.find('\\') == std::string_view::npos;
}

TJobController::TJobController(TStatusViewModel& View, IDialogs& Dialogs, TDispatcher& Dispatcher,
                               TPredictorFactory Factory)
    : fView(View),
      fDialogs(Dialogs),
      fDispatcher(Dispatcher),
      fFactory(std::move(Factory)),
      fAlive(std::make_shared<TJobController*>(this)) {}

TJobController::~TJobController() {
  // No report may reach this object any more, and a worker waiting for one to be
  // handled (nobody would: the owner is here) must be let go before it is joined.
  fDispatcher.Close();
  fAlive.reset();
  if (fCurrent) fCurrent->Job->Terminate();
  for (auto& r : fRetired) r->Job->Terminate();
  // Each job joins its worker as it goes, before its streams close; outputs that were
  // not committed are removed with them.
  fCurrent.reset();
  fRetired.clear();
}

bool TJobController::Refuse(const std::string& Message) {
  fDialogs.ShowError(Message);
  return false;
}

bool TJobController::Ask(const std::string& Text) { return fDialogs.Confirm(Text, kActionCaption); }

bool TJobController::MayWrite(const std::string& Path, const std::string& ShownName) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(Path, ec);
  if (!fs::exists(st)) return true;
  // Known now rather than when the finished output cannot take the name.
  if (fs::is_directory(st)) return Refuse(WithName(kOutputIsFolderMessage, Path));
  // The entry itself (even a link) is replaced only when the job is done.
  return Ask(WithName(kOverwriteQuestion, ShownName));
}

bool TJobController::InputUsable(const std::string& Path) {
  switch (ExamineInput(Path)) {
    case TInputKind::Missing:
      return Refuse(kInputNotFound);
    case TInputKind::Folder:
      return Refuse(WithName(kInputIsFolderMessage, Path));
    case TInputKind::Socket:
      return Refuse(WithName(kInputIsSocketMessage, Path));
    case TInputKind::Readable:
      break;
  }
  return true;
}

std::unique_ptr<TDescriptorStream> TJobController::OpenJobInput(const std::string& Path) const {
  TInputOptions options;
  options.Canceled = InputCanceled;
  return OpenInput(Path, options);
}

bool TJobController::StartCompression(const std::string& InputPath, const std::string& OutputPath,
                                      const TCompressionFlags& Flags) {
  if (fCurrent) return false;
  fView.BeginJob(TProcessingMode::Compressing);
  if (!InputUsable(InputPath)) return false;
  if (OutputPath.empty()) return Refuse(kNoOutputName);
  // Replacing the input by its own compressed form would lose it.
  if (SameFile(InputPath, OutputPath)) return Refuse(WithName(kSameFileMessage, OutputPath));
  if (!MayWrite(OutputPath, OutputPath)) return false;
  const std::string name = fs::path(InputPath).filename().string();
  const std::string stored = StoredName(name);
  // Restoring refuses such names; an archive that cannot be restored helps nobody.
  if (!IsPlainFileName(stored)) return Refuse(WithName(kUnstorableNameMessage, name));

  auto run = std::make_unique<TRunning>();
  try {
    run->In = OpenJobInput(InputPath);
    if (auto tooLarge = CheckInputSize(run->In->Size(), stored)) return Refuse(*tooLarge);
    run->Out = std::make_unique<TSafeOutput>(OutputPath);
    WriteNameHeader(*run->Out, name);
  } catch (const std::exception& e) {
    return Refuse(e.what());  // the unfinished output goes with run
  }
  fOutputPath = OutputPath;
  TEngineOptions options = JobOptions();
  options.InputName = stored;
  auto job = NewCompressionJob(*run->In, *run->Out, Flags, StatusCallback(fNextId), fDispatcher, options);
  Launch(std::move(run), std::move(job));
  return fCurrent != nullptr;
}

bool TJobController::StartDecompression(const std::string& InputPath, const std::string& Folder) {
  if (fCurrent) return false;
  fView.BeginJob(TProcessingMode::Decompressing);
  if (!InputUsable(InputPath)) return false;
  if (Folder.empty()) return Refuse(kNoFolder);

  auto run = std::make_unique<TRunning>();
  std::string name;
  try {
    run->In = OpenJobInput(InputPath);
    const auto stored = ReadNameHeader(*run->In);
    if (!stored) return Refuse(StoresUnsafeName(*run->In) ? kUnsafeNameMessage : kNotValidMessage);
    name = *stored;
  } catch (const std::exception& e) {
    return Refuse(e.what());
  }
  if (!IsPlainFileName(name)) return Refuse(kUnsafeNameMessage);

  const std::string output = (fs::path(Folder) / name).string();
  if (SameFile(InputPath, output)) return Refuse(WithName(kSameFileMessage, output));
  if (!MayWrite(output, name)) return false;
  if (const std::string problem = run->Folders.Make(Folder); !problem.empty()) return Refuse(problem);
  try {
    run->Out = std::make_unique<TSafeOutput>(output);
  } catch (const std::exception& e) {
    return Refuse(e.what());
  }
  fOutputPath = output;
  auto job = NewDecompressionJob(*run->In, *run->Out, StatusCallback(fNextId), fDispatcher, JobOptions());
  Launch(std::move(run), std::move(job));
  return fCurrent != nullptr;
}

TEngineOptions TJobController::JobOptions() const {
  TEngineOptions options;
  options.MemoryLimit = MemoryLimit;
  options.Factory = fFactory;
  return options;
}

TStatusCallback TJobController::StatusCallback(uint64_t Id) {
  std::weak_ptr<TJobController*> alive = fAlive;
  return [alive, Id](const TCompressionInfo* Info) {
    if (auto self = alive.lock()) (*self)->OnStatus(Id, *Info);
  };
}

void TJobController::Launch(std::unique_ptr<TRunning> Run, std::unique_ptr<TJob> Job) {
  Run->Id = fNextId++;
  std::weak_ptr<TJobController*> alive = fAlive;
  const uint64_t id = Run->Id;
  Job->SetErrorHandler([alive, id](const std::string&, const std::string& Message) {
    if (auto self = alive.lock()) (*self)->OnError(id, Message);
  });
  Job->SetFinishedHandler([alive, id] {
    if (auto self = alive.lock()) (*self)->OnFinished(id);
  });
  Run->Job = std::move(Job);
  fCurrent = std::move(Run);
  fLastEnd = TJobEnd::None;
  try {
    fCurrent->Job->Start();
  } catch (const std::exception& e) {
    fCurrent.reset();
    fLastEnd = TJobEnd::Failed;
    Refuse(e.what());
  }
}

void TJobController::OnStatus(uint64_t Id, const TCompressionInfo& Info) {
  // Reports of a stopped job, and the filter's posted ones that arrive after the end,
  // would repaint a page that has moved on.
  if (!fCurrent || fCurrent->Id != Id) return;
  if (Info.Mode == TEngineStatus::Done && !CommitOutput()) {
    TCompressionInfo failed = Info;
    failed.Mode = TEngineStatus::Error;
    fView.HandleStatus(failed);
    EndCurrent(TJobEnd::Failed);
    return;
  }
  switch (fView.HandleStatus(Info)) {
    case TStatusOutcome::Finished:
      EndCurrent(TJobEnd::Done);
      break;
    case TStatusOutcome::Failed:
      EndCurrent(TJobEnd::Failed);
      break;
    default:
      break;
  }
}

void TJobController::OnError(uint64_t Id, const std::string& Message) {
  if (fCurrent && fCurrent->Id == Id) fDialogs.ShowError(Message);
}

void TJobController::OnFinished(uint64_t Id) {
  if (fCurrent && fCurrent->Id == Id) {
    // Ended without Done or Error: nothing it wrote can be trusted.
    fView.HandleStatus([] {
      TCompressionInfo i;
      i.Mode = TEngineStatus::Error;
      return i;
    }());
    EndCurrent(TJobEnd::Failed);
  }
  for (auto it = fRetired.begin(); it != fRetired.end(); ++it) {
    if ((*it)->Id != Id) continue;
    (*it)->Job->WaitFor();
    fRetired.erase(it);  // the job goes first, then its streams
    return;
  }
}

void TJobController::EndCurrent(TJobEnd End) {
  // The worker no longer touches the streams once it reports Done or Error. An output
  // that was not committed is removed as it closes.
  fCurrent->In.reset();
  fCurrent->Out.reset();
  fRetired.push_back(std::move(fCurrent));
  fLastEnd = End;
  if (OnJobEnd) OnJobEnd(End);
}

bool TJobController::CommitOutput() {
  try {
    fCurrent->Out->Commit();
    fCurrent->Folders.Keep();
    return true;
  } catch (const std::exception& e) {
    fDialogs.ShowError(e.what());
    return false;
  }
}

void TJobController::PauseClicked() {
  if (!fCurrent) return;
  if (fView.PauseClicked())
    fCurrent->Job->Suspend();
  else
    fCurrent->Job->Resume();
}

bool TJobController::StopClicked() {
  if (!fCurrent || !Ask(kStopQuestion)) return false;
  Stop();
  return true;
}

bool TJobController::ConfirmClose() { return !fCurrent || Ask(kStopQuestion); }

void TJobController::Stop() {
  if (!fCurrent) return;
  fCurrent->Job->Terminate();
  fView.ShowCanceled();
  // Its streams stay open until the worker has let go of them (OnFinished).
  // Unlinking is safe while the worker still writes: its descriptor keeps the file
  // alive, and the old file under the final name was never touched.
  fCurrent->Out->Abandon();
  fRetired.push_back(std::move(fCurrent));
  fLastEnd = TJobEnd::Canceled;
  if (OnJobEnd) OnJobEnd(TJobEnd::Canceled);
}

void TJobController::Shutdown(const std::function<void()>& ProcessEvents) {
  if (fCurrent) Stop();
  for (auto& r : fRetired) r->Job->Terminate();
  while (!fRetired.empty()) {
    for (auto it = fRetired.begin(); it != fRetired.end();) {
      if ((*it)->Job->Finished()) {
        (*it)->Job->WaitFor();
        it = fRetired.erase(it);
      } else {
        ++it;
      }
    }
    if (!fRetired.empty() && ProcessEvents) ProcessEvents();
  }
}

}  // namespace tavo
