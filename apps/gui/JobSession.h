// One job as the window runs it: the two open files and the worker using them. The
// window keeps the session until the worker has left, so the files are closed only
// once nothing can touch them any more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/CompressionFlags.h"
#include "core/Records.h"
#include "core/Stream.h"
#include "engine/PredictorBase.h"

namespace tavo {

class TDispatcher;
class TJob;

struct TJobHandlers {
  TStatusCallback Status;                            // every report, on the window's thread
  std::function<void(const std::string&)> Error;     // the failure's message, before the Error report
  std::function<void()> Finished;                    // posted: the worker's last act
};

class TJobSession {
 public:
  TJobSession(uint64_t Id, std::unique_ptr<TFileStream> In, std::unique_ptr<TFileStream> Out);
  // Stops and joins the worker. The window calls this only once Finished() holds, since
  // joining while the worker waits for the window to take a report never returns.
  ~TJobSession();
  TJobSession(const TJobSession&) = delete;
  TJobSession& operator=(const TJobSession&) = delete;

  void StartCompression(const TCompressionFlags& Flags, const std::string& InputName, TJobHandlers Handlers,
                        TDispatcher& Dispatcher, TPredictorFactory Factory);
  void StartDecompression(TJobHandlers Handlers, TDispatcher& Dispatcher, TPredictorFactory Factory);

  void Suspend();
  void Resume();
  // Asks the worker to stop; no Done report follows.
  void Terminate();
  // The worker has done everything but post its finished notification.
  bool Finished() const;
  void WaitFor();
  // Allowed once the job has reported Done or Error, or has finished.
  void CloseStreams();

  uint64_t Id() const { return fId; }

 private:
  void Start(TJobHandlers Handlers);

  uint64_t fId;
  // Declared before the job, so that the job (and its worker) goes first.
  std::unique_ptr<TFileStream> fIn, fOut;
  std::unique_ptr<TJob> fJob;
};

}  // namespace tavo
