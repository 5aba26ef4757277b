// SPDX-License-Identifier: MIT
#include "frontend/JobControl.h"

#include <filesystem>
#include <system_error>

#include "engine/Container.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {

std::string WithName(const char* Format, const std::string& Name) {
  std::string text(Format);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, Name);
  return text;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

// Whether a header that ReadNameHeader refused was intact but named something unsafe,
// so the user hears why nothing was restored.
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

}  // namespace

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
  fAlive.reset();
  if (fCurrent) {
    fCurrent->Job->Terminate();
    if (RemovePartialOutput) RemoveOutputFile();
  }
  for (auto& r : fRetired) r->Job->Terminate();
  // Each job joins its worker as it goes, before its streams close.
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
  if (!Ask(WithName(kOverwriteQuestion, ShownName))) return false;
  if (fs::is_symlink(st)) {
    fs::remove(Path, ec);
    if (ec) return Refuse(Path + ": " + ec.message());
  }
  return true;
}

bool TJobController::StartCompression(const std::string& InputPath, const std::string& OutputPath,
                                      const TCompressionFlags& Flags) {
  if (fCurrent) return false;
  fView.BeginJob(TProcessingMode::Compressing);
  std::error_code ec;
  if (InputPath.empty() || !fs::is_regular_file(InputPath, ec)) return Refuse(kInputNotFound);
  if (OutputPath.empty()) return Refuse(kNoOutputName);
  // Truncating the output would destroy the input before a byte of it was read.
  if (SameFile(InputPath, OutputPath)) return Refuse(WithName(kSameFileMessage, OutputPath));
  {
    std::error_code ec2;
    if (fs::exists(fs::symlink_status(OutputPath, ec2)) && !Ask(WithName(kOverwriteQuestion, OutputPath))) return false;
  }
  const std::string name = fs::path(InputPath).filename().string();
  const std::string stored = StoredName(name);
  // Restoring refuses such names; an archive that cannot be restored helps nobody.
  if (!IsPlainFileName(stored)) return Refuse(WithName(kUnstorableNameMessage, name));

  auto run = std::make_unique<TRunning>();
  bool created = false;
  try {
    run->In = std::make_unique<TFileStream>(InputPath, TFileStream::TMode::Read);
    if (auto tooLarge = CheckInputSize(run->In->Size(), stored)) return Refuse(*tooLarge);
    run->Out = std::make_unique<TFileStream>(OutputPath, TFileStream::TMode::Create);
    created = true;
    WriteNameHeader(*run->Out, name);
  } catch (const std::exception& e) {
    run.reset();
    if (created) fs::remove(OutputPath, ec);
    return Refuse(e.what());
  }
  fOutputPath = OutputPath;
  auto job =
      std::make_unique<TCompressionJob>(*run->In, *run->Out, Flags, StatusCallback(fNextId), fDispatcher, fFactory);
  job->SetInputName(stored);
  Launch(std::move(run), std::move(job));
  return fCurrent != nullptr;
}

bool TJobController::StartDecompression(const std::string& InputPath, const std::string& Folder) {
  if (fCurrent) return false;
  fView.BeginJob(TProcessingMode::Decompressing);
  std::error_code ec;
  if (InputPath.empty() || !fs::is_regular_file(InputPath, ec)) return Refuse(kInputNotFound);
  if (Folder.empty()) return Refuse(kNoFolder);

  auto run = std::make_unique<TRunning>();
  std::string name;
  try {
    run->In = std::make_unique<TFileStream>(InputPath, TFileStream::TMode::Read);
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
  try {
    fs::create_directories(Folder);
    run->Out = std::make_unique<TFileStream>(output, TFileStream::TMode::Create);
  } catch (const std::exception& e) {
    return Refuse(e.what());
  }
  fOutputPath = output;
  auto job = std::make_unique<TDecompressionJob>(*run->In, *run->Out, StatusCallback(fNextId), fDispatcher, fFactory);
  Launch(std::move(run), std::move(job));
  return fCurrent != nullptr;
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
    RemoveOutputFile();
    fLastEnd = TJobEnd::Failed;
    Refuse(e.what());
  }
}

void TJobController::OnStatus(uint64_t Id, const TCompressionInfo& Info) {
  // Reports of a stopped job, and the filter's posted ones that arrive after the end,
  // would repaint a page that has moved on.
  if (!fCurrent || fCurrent->Id != Id) return;
  switch (fView.HandleStatus(Info)) {
    case TStatusOutcome::Finished:
      EndCurrent(TJobEnd::Done, false);
      break;
    case TStatusOutcome::Failed:
      EndCurrent(TJobEnd::Failed, RemovePartialOutput);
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
    EndCurrent(TJobEnd::Failed, RemovePartialOutput);
  }
  for (auto it = fRetired.begin(); it != fRetired.end(); ++it) {
    if ((*it)->Id != Id) continue;
    (*it)->Job->WaitFor();
    fRetired.erase(it);  // the job goes first, then its streams
    return;
  }
}

void TJobController::EndCurrent(TJobEnd End, bool RemoveOutput) {
  // The worker no longer touches the streams once it reports Done or Error.
  fCurrent->In.reset();
  fCurrent->Out.reset();
  fRetired.push_back(std::move(fCurrent));
  fLastEnd = End;
  if (RemoveOutput) RemoveOutputFile();
  if (OnJobEnd) OnJobEnd(End);
}

void TJobController::RemoveOutputFile() {
  // Unlinking is safe while a stopping worker still writes: its descriptor keeps the
  // old file alive, and a new job with the same name gets a new one.
  std::error_code ec;
  if (!fOutputPath.empty()) fs::remove(fOutputPath, ec);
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
  fRetired.push_back(std::move(fCurrent));
  fLastEnd = TJobEnd::Canceled;
  if (RemovePartialOutput) RemoveOutputFile();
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
