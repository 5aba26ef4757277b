/*
 * Owns one job's input and output streams and the compression or decompression job built over
 * them. Either Start method creates the job on those streams, hands it the handlers and starts it.
 * Suspend, Resume, Terminate and WaitFor are passed on to the job when one exists and do nothing
 * otherwise.
 */
#include "JobSession.h"

#include "engine/Job.h"

namespace tavo {

TJobSession::TJobSession(uint64_t Id, std::unique_ptr<TFileStream> In, std::unique_ptr<TFileStream> Out)
    : fId(Id), fIn(std::move(In)), fOut(std::move(Out)) {}

// The job, and with it its worker, is destroyed before the streams it reads and writes.
TJobSession::~TJobSession() { fJob.reset(); }

void TJobSession::StartCompression(const TCompressionFlags& Flags, const std::string& InputName,
                                   TJobHandlers Handlers, TDispatcher& Dispatcher, TPredictorFactory Factory) {
  auto job = std::make_unique<TCompressionJob>(*fIn, *fOut, Flags, Handlers.Status, Dispatcher, std::move(Factory));
  job->SetInputName(InputName);
  fJob = std::move(job);
  Start(std::move(Handlers));
}

void TJobSession::StartDecompression(TJobHandlers Handlers, TDispatcher& Dispatcher, TPredictorFactory Factory) {
  fJob = std::make_unique<TDecompressionJob>(*fIn, *fOut, Handlers.Status, Dispatcher, std::move(Factory));
  Start(std::move(Handlers));
}

void TJobSession::Start(TJobHandlers Handlers) {
  if (Handlers.Error)
    fJob->SetErrorHandler([error = std::move(Handlers.Error)](const std::string&, const std::string& Message) {
      error(Message);
    });
  fJob->SetFinishedHandler(std::move(Handlers.Finished));
  fJob->Start();
}

void TJobSession::Suspend() {
  if (fJob) fJob->Suspend();
}

void TJobSession::Resume() {
  if (fJob) fJob->Resume();
}

void TJobSession::Terminate() {
  if (fJob) fJob->Terminate();
}

// A session with no job yet counts as finished.
bool TJobSession::Finished() const { return !fJob || fJob->Finished(); }

void TJobSession::WaitFor() {
  if (fJob) fJob->WaitFor();
}

void TJobSession::CloseStreams() {
  if (fIn) fIn->Close();
  if (fOut) fOut->Close();
}

}  // namespace tavo
