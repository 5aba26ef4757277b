// SPDX-License-Identifier: MIT
#include "Batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <list>
#include <memory>
#include <stdexcept>

#include "Terminal.h"
#include "core/Error.h"
#include "engine/Container.h"
#include "engine/Dispatcher.h"
#include "engine/Engine.h"
#include "engine/MemoryBudget.h"
#include "frontend/DescriptorStream.h"
#include "frontend/InputSource.h"
#include "frontend/JobControl.h"
#include "frontend/OutputFolder.h"
#include "frontend/SafeOutput.h"
#include "frontend/SizeText.h"
#include "frontend/TextUtil.h"

namespace tavo::cli {

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

// An output that only counts what passes: standard output (a descriptor), or nothing at
// all when a file is only tested. It never seeks, so pipes will do.
class TSinkStream final : public TStream {
 public:
  explicit TSinkStream(int Handle) : fHandle(Handle) {}
  size_t Read(void*, size_t) override { throw TError(TErrorKind::Internal, "Reading from an output"); }
  void Write(const void* Buffer, size_t Count) override {
    const char* p = static_cast<const char*>(Buffer);
    size_t left = Count;
    while (fHandle >= 0 && left > 0) {
      const ssize_t n = ::write(fHandle, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw TError(TErrorKind::IO, "standard output: " + ErrnoText(n < 0 ? errno : EIO));
      p += n;
      left -= static_cast<size_t>(n);
    }
    fCount += Count;
  }
  uint64_t Size() const override { return fCount; }
  uint64_t Position() const override { return fCount; }
  void Seek(uint64_t Position) override {
    if (Position != fCount) throw TError(TErrorKind::Internal, "Seeking on standard output");
  }

 private:
  int fHandle;
  uint64_t fCount = 0;
};

struct TTask {
  std::string Input;  // as given; "-" for standard input
  std::string Shown;  // the name in messages
  std::string OutputPath;
  bool FromStdin = false, ToStdout = false;
  std::unique_ptr<TDescriptorStream> In;
  std::unique_ptr<TSafeOutput> File;
  std::unique_ptr<TStream> Other;  // a sink, or the spool of a compression to stdout
  TStream* Out = nullptr;
  std::unique_ptr<TJob> Job;
  // Written by the status callback on this thread; shared so that a report still queued
  // when the task is gone harms nothing.
  std::shared_ptr<TCompressionInfo> Progress = std::make_shared<TCompressionInfo>();
  uint64_t Memory = 0;
  uint64_t CompressedSize = 0;
  TOutputFolder Folders;
  bool Verifying = false;
  TClock::time_point Started;
};

class TBatch {
 public:
  TBatch(const std::vector<std::string>& Files, const TBatchSettings& Settings)
      : fFiles(Files), S(Settings), fLine(Settings.Verbosity == 0) {}
  TBatchResult Run();

 private:
  bool Interrupted() const { return S.Interrupted && S.Interrupted(); }
  void Say(const std::string& Text) { fLine.PrintLine("tavo-cli: " + Text); }
  // Reports Message about the task's input (or about Subject) and drops the task.
  bool Fail(TTask& t, const std::string& Message, const std::string& Subject = std::string());
  bool MayWrite(TTask& t);
  bool MakeFolder(TTask& t, const fs::path& Folder);
  bool OpenInput(TTask& t);
  bool PrepareCompress(TTask& t);
  bool PrepareRestore(TTask& t);
  void Start(TTask& t);
  void StartVerify(TTask& t);
  void Finish(TTask& t);
  bool FinishCompress(TTask& t);
  bool FinishRestore(TTask& t);
  void Cleanup(TTask& t);
  void DrawProgress();

  const std::vector<std::string>& fFiles;
  const TBatchSettings& S;
  TProgressLine fLine;
  TQueuedDispatcher fDispatcher;
  std::list<std::unique_ptr<TTask>> fRunning;
  TBatchResult fResult;
  uint64_t fMemoryInUse = 0;
  uint64_t fBytesDone = 0, fBytesTotal = 0;
  size_t fFilesDone = 0;
  TClock::time_point fStart = TClock::now(), fLastDraw;
};

bool TBatch::Fail(TTask& t, const std::string& Message, const std::string& Subject) {
  ++fResult.Failures;
  Say((Subject.empty() ? t.Shown : Subject) + ": " + Message);
  Cleanup(t);
  return false;
}

void TBatch::Cleanup(TTask& t) {
  // The job goes first (it joins its worker), then its streams; an output that was not
  // committed disappears with its TSafeOutput.
  t.Job.reset();
  t.In.reset();
  t.File.reset();
  t.Other.reset();
  // Folders made for an output that is not in place go again when they stayed empty.
  t.Folders.RemoveIfEmpty();
}

bool TBatch::MayWrite(TTask& t) {
  struct stat st {};
  if (::lstat(t.OutputPath.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) return Fail(t, "is a directory", t.OutputPath);
  if (!S.Force) return Fail(t, "already exists; -f overwrites it", t.OutputPath);
  struct stat in {};
  if (!t.FromStdin && ::stat(t.Input.c_str(), &in) == 0 && ::stat(t.OutputPath.c_str(), &st) == 0 &&
      in.st_dev == st.st_dev && in.st_ino == st.st_ino)
    return Fail(t, "the output " + t.OutputPath + " is the input itself");
  return true;
}

bool TBatch::MakeFolder(TTask& t, const fs::path& Folder) {
  const std::string problem = t.Folders.Make(Folder.string());
  if (problem.empty()) return true;
  ++fResult.Failures;
  Say(problem);
  Cleanup(t);
  return false;
}

bool TBatch::OpenInput(TTask& t) {
  const std::string path = t.FromStdin ? "/dev/stdin" : t.Input;
  if (!t.FromStdin) {
    const std::string problem = InputProblem(path);
    if (!problem.empty()) return Fail(t, problem);
  }
  try {
    TInputOptions options;
    options.Canceled = S.Interrupted;
    t.In = tavo::OpenInput(path, options);
  } catch (const std::exception& e) {
    if (Interrupted()) {
      Cleanup(t);
      return false;
    }
    return Fail(t, e.what());
  }
  return true;
}

bool TBatch::PrepareCompress(TTask& t) {
  std::string name = "stdin";
  if (!t.FromStdin) {
    name = fs::path(t.Input).filename().string();
    if (!S.Force && name.size() > 4 && SameTextIgnoringCase(name.substr(name.size() - 4), kCompressedExtension))
      return Fail(t, "already has the .lea suffix; not compressed again (-f does)");
  }
  if (!IsPlainFileName(StoredName(name))) return Fail(t, WithName(kUnstorableNameMessage, name));
  if (S.ToStdout || (t.FromStdin && S.Output.empty() && S.OutputDir.empty())) {
    t.ToStdout = true;
    if (::isatty(STDOUT_FILENO) == 1 && !S.Force)
      return Fail(t, "compressed data is not written to a terminal (-f does)");
  } else if (!S.Output.empty()) {
    t.OutputPath = S.Output;
  } else if (!S.OutputDir.empty()) {
    t.OutputPath = (fs::path(S.OutputDir) / (name + kCompressedExtension)).string();
  } else {
    t.OutputPath = t.Input + kCompressedExtension;
  }
  if (!t.ToStdout && !MayWrite(t)) return false;
  if (!OpenInput(t)) return false;
  if (auto tooLarge = CheckInputSize(t.In->Size(), StoredName(name))) return Fail(t, *tooLarge);
  try {
    if (t.ToStdout) {
      // A compression may start over and shorten its output: it needs a real file.
      std::string spool = (fs::temp_directory_path() / "tavo-out-XXXXXX").string();
      auto file = std::make_unique<TDescriptorStream>(CreateUniqueFile(spool, 0), spool);
      ::unlink(spool.c_str());
      t.Out = file.get();
      t.Other = std::move(file);
    } else {
      if (!MakeFolder(t, fs::path(t.OutputPath).parent_path())) return false;
      t.File = std::make_unique<TSafeOutput>(t.OutputPath);
      t.Out = t.File.get();
    }
    WriteNameHeader(*t.Out, name);
  } catch (const std::exception& e) {
    return Fail(t, e.what());
  }
  t.Memory = EstimateMemory(S.Flags);
  return true;
}

bool TBatch::PrepareRestore(TTask& t) {
  if (t.FromStdin && ::isatty(STDIN_FILENO) == 1) return Fail(t, "compressed data is not read from a terminal");
  if (!OpenInput(t)) return false;
  std::string name;
  try {
    t.CompressedSize = t.In->Size();
    const auto stored = ReadNameHeader(*t.In);
    if (!stored) return Fail(t, StoresUnsafeName(*t.In) ? kUnsafeNameMessage : kNotValidMessage);
    name = *stored;
    const uint64_t at = t.In->Position();
    uint32_t size = 0;
    TCompressionFlags flags;
    if (!ReadJobHeader(*t.In, size, flags)) return Fail(t, kNotValidMessage);
    t.In->Seek(at);
    t.Memory = EstimateMemory(flags);
  } catch (const std::exception& e) {
    return Fail(t, e.what());
  }
  if (!IsPlainFileName(name)) return Fail(t, kUnsafeNameMessage);
  if (S.Action == TAction::Test) {
    t.Other = std::make_unique<TSinkStream>(-1);
  } else if (S.ToStdout || (t.FromStdin && S.Output.empty() && S.OutputDir.empty())) {
    t.ToStdout = true;
    t.Other = std::make_unique<TSinkStream>(STDOUT_FILENO);
  } else {
    if (!S.Output.empty())
      t.OutputPath = S.Output;
    else if (!S.OutputDir.empty())
      t.OutputPath = (fs::path(S.OutputDir) / name).string();
    else
      t.OutputPath = (fs::path(t.FromStdin ? "." : t.Input).parent_path() / name).string();
    if (!MayWrite(t) || !MakeFolder(t, fs::path(t.OutputPath).parent_path())) return false;
    try {
      t.File = std::make_unique<TSafeOutput>(t.OutputPath);
    } catch (const std::exception& e) {
      return Fail(t, e.what());
    }
  }
  t.Out = t.File ? static_cast<TStream*>(t.File.get()) : t.Other.get();
  return true;
}

void TBatch::Start(TTask& t) {
  TEngineOptions options;
  options.MemoryLimit = S.MemoryLimit;
  options.Factory = S.Factory;
  options.InputName = t.Shown;
  auto progress = t.Progress;
  TStatusCallback callback = [progress](const TCompressionInfo* Info) { *progress = *Info; };
  if (S.Action == TAction::Compress && !t.Verifying)
    t.Job = NewCompressionJob(*t.In, *t.Out, S.Flags, std::move(callback), fDispatcher, options);
  else
    t.Job = NewDecompressionJob(*t.In, *t.Out, std::move(callback), fDispatcher, options);
  t.Started = TClock::now();
  t.Job->Start();
}

void TBatch::StartVerify(TTask& t) {
  // The original goes only once its compressed form has been read back and matched its
  // checksum.
  t.Job.reset();
  t.In.reset();
  t.File.reset();
  t.Verifying = true;
  try {
    t.In = tavo::OpenInput(t.OutputPath);
    if (!ReadNameHeader(*t.In)) throw std::runtime_error(kNotValidMessage);
  } catch (const std::exception& e) {
    Fail(t, std::string("the output could not be verified; the input was kept: ") + e.what());
    return;
  }
  t.Other = std::make_unique<TSinkStream>(-1);
  t.Out = t.Other.get();
  *t.Progress = TCompressionInfo();
  Start(t);
}

bool TBatch::FinishCompress(TTask& t) {
  const TCompressionInfo& info = *t.Progress;
  if (t.Verifying) {
    if (t.Job->Checksum() != TChecksum::Verified) {
      ::unlink(t.OutputPath.c_str());
      return Fail(t, "the output did not verify and was removed; the input was kept");
    }
    Cleanup(t);
    if (::unlink(t.Input.c_str()) != 0) Say(t.Shown + ": cannot remove (" + ErrnoText(errno) + ")");
    return true;
  }
  if (S.Verbosity >= 2 && (info.Data & kTransformsSwitchedOff))
    Say(t.Shown + ": transforms switched off: they would not have restored this file exactly");
  const uint64_t in = info.Input.Size, out = t.Out->Size();
  try {
    if (t.ToStdout) {
      TSinkStream stdOut(STDOUT_FILENO);
      t.Out->Seek(0);
      std::vector<uint8_t> buffer(1 << 16);
      for (size_t n; (n = t.Out->Read(buffer.data(), buffer.size())) > 0;) stdOut.Write(buffer.data(), n);
    } else {
      t.File->Commit();
      t.Folders.Keep();
    }
  } catch (const std::exception& e) {
    return Fail(t, e.what());
  }
  if (S.Verbosity >= 2) {
    char text[160];
    std::snprintf(text, sizeof text, ": %llu -> %s (%s) in %.1f s", static_cast<unsigned long long>(in),
                  FormatByteCount(out).c_str(), FormatRatio(out, in).c_str(),
                  std::chrono::duration<double>(TClock::now() - t.Started).count());
    fLine.PrintLine(t.Shown + (t.ToStdout ? "" : " -> " + t.OutputPath) + text);
  }
  if (S.Remove && !t.ToStdout && !t.FromStdin) {
    StartVerify(t);
    return true;
  }
  Cleanup(t);
  return true;
}

bool TBatch::FinishRestore(TTask& t) {
  const TChecksum checksum = t.Job->Checksum();
  if (checksum == TChecksum::Absent) Say(t.Shown + ": " + kNoChecksumNotice);
  if (t.File) {
    try {
      t.File->Commit();
      t.Folders.Keep();
    } catch (const std::exception& e) {
      return Fail(t, e.what());
    }
  }
  if (S.Verbosity >= 2) {
    char text[160];
    std::snprintf(text, sizeof text, "%s in %.1f s", FormatByteCount(t.Progress->Output.Size).c_str(),
                  std::chrono::duration<double>(TClock::now() - t.Started).count());
    if (S.Action == TAction::Test)
      fLine.PrintLine(t.Shown + ": ok, " + text + (checksum == TChecksum::Verified ? ", checksum verified" : ""));
    else
      fLine.PrintLine(t.Shown + (t.ToStdout ? "" : " -> " + t.OutputPath) + ": " + text);
  }
  Cleanup(t);
  if (S.Remove && S.Action == TAction::Decompress && !t.ToStdout && !t.FromStdin) {
    if (checksum != TChecksum::Verified)
      Say(t.Shown + ": kept: without a checksum its restored data cannot be verified");
    else if (::unlink(t.Input.c_str()) != 0)
      Say(t.Shown + ": cannot remove (" + ErrnoText(errno) + ")");
  }
  return true;
}

void TBatch::Finish(TTask& t) {
  t.Job->WaitFor();
  fMemoryInUse -= std::min(fMemoryInUse, t.Memory);
  if (t.Job->ErrorKind()) {
    if (t.Verifying) ::unlink(t.OutputPath.c_str());
    Fail(t, t.Job->ErrorMessage() + (t.Verifying ? " (while verifying the output; the input was kept)" : ""));
  } else if (t.Job->LastReport().Mode != TEngineStatus::Done) {
    Cleanup(t);  // stopped
  } else {
    const uint64_t size = S.Action == TAction::Compress ? t.Progress->Input.Size : t.Progress->Output.Size;
    if ((S.Action == TAction::Compress ? FinishCompress(t) : FinishRestore(t)) && t.Job) {
      fMemoryInUse += t.Memory;  // verifying the output now
      return;
    }
    fBytesDone += size;
  }
  ++fFilesDone;
}

void TBatch::DrawProgress() {
  const auto now = TClock::now();
  if (now - fLastDraw < std::chrono::milliseconds(200)) return;
  fLastDraw = now;
  uint64_t done = fBytesDone, total = fBytesDone;
  std::string name;
  for (const auto& t : fRunning) {
    const TCompressionInfo& i = *t->Progress;
    const bool byOutput = S.Action != TAction::Compress || t->Verifying;
    done += byOutput ? i.Output.Offset : i.Input.Offset;
    total += byOutput ? i.Output.Size : i.Input.Size;
    if (name.empty()) name = t->Shown;
  }
  const double seconds = std::chrono::duration<double>(now - fStart).count();
  fLine.DrawBar(fRunning.size() > 1 ? std::to_string(fRunning.size()) + " files" : name, done, total, seconds,
                fFilesDone, fFiles.size());
}

TBatchResult TBatch::Run() {
  const uint64_t limit = S.MemoryLimit ? S.MemoryLimit : DefaultMemoryLimit();
  // Standard output takes one file after the other, in order.
  const size_t threads = S.ToStdout ? 1 : std::max<size_t>(1, S.Threads);
  std::unique_ptr<TTask> held;  // prepared, waiting for memory
  size_t next = 0;
  bool stopping = false;
  for (;;) {
    if (!stopping && Interrupted()) {
      stopping = true;
      fResult.Interrupted = true;
      for (auto& t : fRunning) {
        t->Job->Terminate();
        if (t->File) t->File->Abandon();
      }
      if (held) Cleanup(*held);
      held.reset();
    }
    while (!stopping && fRunning.size() < threads && (held || next < fFiles.size())) {
      if (!held) {
        auto t = std::make_unique<TTask>();
        t->Input = fFiles[next++];
        t->FromStdin = t->Input == "-";
        t->Shown = t->FromStdin ? "(stdin)" : t->Input;
        const bool ok = S.Action == TAction::Compress ? PrepareCompress(*t) : PrepareRestore(*t);
        if (!ok) {
          if (Interrupted()) break;
          continue;
        }
        held = std::move(t);
      }
      // Never more at once than the memory allows; a file alone is left to the job,
      // which refuses options beyond the limit with a message.
      if (!fRunning.empty() && fMemoryInUse + held->Memory > limit) break;
      fMemoryInUse += held->Memory;
      Start(*held);
      fRunning.push_back(std::move(held));
    }
    if (fRunning.empty() && (stopping || (!held && next >= fFiles.size()))) break;
    fDispatcher.WaitAndProcess(std::chrono::milliseconds(50));
    for (auto it = fRunning.begin(); it != fRunning.end();) {
      if ((*it)->Job && (*it)->Job->Finished()) {
        Finish(**it);
        if ((*it)->Job) {  // verifying now; a job is dropped only once it has finished
          if (stopping) (*it)->Job->Terminate();
          ++it;
          continue;
        }
        it = fRunning.erase(it);
      } else {
        ++it;
      }
    }
    if (!stopping && S.Verbosity > 0) DrawProgress();
  }
  fDispatcher.ProcessEvents();
  fLine.Clear();
  return fResult;
}

}  // namespace

std::string InputProblem(const std::string& Path) {
  if (Path == "-") return std::string();
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return ErrnoText(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (S_ISSOCK(st.st_mode)) return "is a socket";
  // Opened here for a message of ours; O_NONBLOCK keeps a named pipe from waiting.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ErrnoText(errno);
  ::close(fd);
  return std::string();
}

TBatchResult RunBatch(const std::vector<std::string>& Files, const TBatchSettings& Settings) {
  return TBatch(Files, Settings).Run();
}

}  // namespace tavo::cli
