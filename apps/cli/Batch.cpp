// SPDX-License-Identifier: MIT
#include "Batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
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
  // Compressing: the name to store. Restoring: the stored name the output was named
  // after (-N, standard input), which must still be there when the job starts.
  std::string Name;
  bool NameFromHeader = false;
  bool FromStdin = false, ToStdout = false;
  // The input as examined by name: its mode, times and owner go to the output.
  struct stat Source {};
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
  void Warn(const std::string& Subject, const std::string& Text) { fLine.PrintLine(MessageLine(Subject, Text)); }
  void Error(const std::string& Subject, const std::string& Text) {
    ++fResult.Failures;
    Warn(Subject, Text);
  }
  // Reports Message about the task's input (or about Subject) and drops the task.
  bool Fail(TTask& t, const std::string& Message, const std::string& Subject = std::string());
  // Whether outputs of named inputs are files (not standard output, not a test).
  bool WritesFiles() const { return S.Action != TAction::Test && !S.ToStdout; }
  // Chooses every task's output before any job starts; false when the run must not
  // start (outputs that collide, an interrupt).
  bool PlanAll();
  bool Plan(TTask& t);
  bool PlanOutput(TTask& t);
  bool ReadStoredName(TTask& t);
  bool Commit(TTask& t);
  void RemoveInput(TTask& t);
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
  std::list<std::unique_ptr<TTask>> fPlanned;
  const TBatchSettings& S;
  TProgressLine fLine;
  TQueuedDispatcher fDispatcher;
  std::list<std::unique_ptr<TTask>> fRunning;
  TBatchResult fResult;
  uint64_t fMemoryInUse = 0;
  uint64_t fBytesDone = 0, fBytesTotal = 0;
  size_t fFilesDone = 0, fFileCount = 0;
  TClock::time_point fStart = TClock::now(), fLastDraw;
};

bool TBatch::Fail(TTask& t, const std::string& Message, const std::string& Subject) {
  Error(Subject.empty() ? t.Shown : Subject, Message);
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
  // Already "FOLDER: text" in our own words.
  ++fResult.Failures;
  fLine.PrintLine("tavo-cli: " + problem);
  Cleanup(t);
  return false;
}

// Path as one key per file: two spellings of one path ("out/a", "./out//a", a linked
// folder) must meet. The folder may not exist yet; its existing part is resolved.
std::string OutputKey(const std::string& Path) {
  const fs::path p = fs::absolute(fs::path(Path)).lexically_normal();
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) folder = p.parent_path();
  return (folder / p.filename()).string();
}

bool HasCompressedSuffix(const std::string& Name) {
  const size_t n = std::strlen(kCompressedExtension);
  return Name.size() > n && SameTextIgnoringCase(Name.substr(Name.size() - n), kCompressedExtension);
}

bool TBatch::PlanAll() {
  // Every named input by file and by path, for the messages that name them.
  std::map<std::pair<dev_t, ino_t>, std::string> seen;
  std::map<std::string, std::string> inputs;
  bool sawStdin = false;
  for (const auto& input : fFiles) {
    if (Interrupted()) return false;
    auto t = std::make_unique<TTask>();
    t->Input = input;
    t->FromStdin = input == "-";
    t->Shown = t->FromStdin ? "(stdin)" : input;
    if (t->FromStdin) {
      if (sawStdin) {
        Warn(t->Shown, "named more than once; read once");
        continue;
      }
      sawStdin = true;
    } else {
      if (::stat(t->Input.c_str(), &t->Source) != 0) {
        Fail(*t, ErrnoText(errno));  // a dangling link too: there is nothing to read
        continue;
      }
      // A link's target may be anywhere; a job that replaces or removes files beside the
      // name must not act on it unasked.
      struct stat link {};
      if (WritesFiles() && !S.Force && ::lstat(t->Input.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        Fail(*t, "is a symbolic link; -f follows it");
        continue;
      }
      inputs.emplace(OutputKey(t->Input), t->Shown);
      const auto [first, added] = seen.emplace(std::pair{t->Source.st_dev, t->Source.st_ino}, t->Shown);
      if (!added) {
        Warn(t->Shown, first->second == t->Shown ? "named more than once; done once"
                                                 : "the same file as " + first->second + "; done once");
        continue;
      }
    }
    if (Plan(*t)) fPlanned.push_back(std::move(t));
  }
  if (Interrupted()) return false;
  // Two jobs finishing into one name would replace each other's output (and with --rm
  // lose an input): refused before anything is done.
  std::map<std::string, const TTask*> outputs;
  bool collided = false;
  for (const auto& t : fPlanned) {
    if (t->OutputPath.empty()) continue;
    const auto [at, added] = outputs.emplace(OutputKey(t->OutputPath), t.get());
    if (added) continue;
    Error(t->OutputPath, "both " + at->second->Shown + " and " + t->Shown + " would be " +
                             (S.Action == TAction::Compress ? "compressed" : "restored") +
                             " into it; nothing was done");
    collided = true;
  }
  // An output that is another input of the run would be replaced before that input is
  // read, or be removed with it (--rm): refused before anything is done. A job whose
  // output is its own input is refused on its own below.
  for (const auto& t : fPlanned) {
    if (t->OutputPath.empty()) continue;
    std::string other;
    const auto byPath = inputs.find(OutputKey(t->OutputPath));
    struct stat st {};
    if (byPath != inputs.end()) {
      other = byPath->second;
    } else if (::stat(t->OutputPath.c_str(), &st) == 0) {
      const auto byFile = seen.find({st.st_dev, st.st_ino});
      if (byFile != seen.end()) other = byFile->second;
    }
    if (other.empty() || other == t->Shown) continue;
    Error(t->OutputPath, std::string(S.Action == TAction::Compress ? "compressing " : "restoring ") + t->Shown +
                             " would write over the input " + other + "; nothing was done");
    collided = true;
  }
  if (collided) {
    for (auto& t : fPlanned) Cleanup(*t);
    fPlanned.clear();
    return false;
  }
  std::erase_if(fPlanned, [this](const std::unique_ptr<TTask>& t) { return !t->OutputPath.empty() && !MayWrite(*t); });
  return true;
}

bool TBatch::Plan(TTask& t) {
  if (!t.FromStdin) {
    if (S_ISDIR(t.Source.st_mode)) return Fail(t, "is a directory");
    // Devices and pipes go only to standard output (or a test): a device's name has no
    // place for a compressed file beside it, and a pipe's data could not be read again.
    if (WritesFiles() && !S_ISREG(t.Source.st_mode)) return Fail(t, "not a regular file");
  }
  if (S.Action != TAction::Compress && t.FromStdin && ::isatty(STDIN_FILENO) == 1)
    return Fail(t, "compressed data is not read from a terminal");
  if (S.Action == TAction::Compress) {
    t.Name = t.FromStdin ? "stdin" : fs::path(t.Input).filename().string();
    if (!t.FromStdin && !S.Force && HasCompressedSuffix(t.Name))
      return Fail(t, "already has the .lea suffix; not compressed again (-f does)");
    if (!IsPlainFileName(StoredName(t.Name))) return Fail(t, WithName(kUnstorableNameMessage, t.Name));
    if (t.Name.size() > kMaxStoredName)
      Warn(t.Shown, "the name stored in the compressed file is cut to its first " + std::to_string(kMaxStoredName) +
                        " bytes (-d restores the full name from the .lea file's name)");
  }
  t.ToStdout = S.Action != TAction::Test && (S.ToStdout || (t.FromStdin && S.Output.empty() && S.OutputDir.empty()));
  if (S.Action == TAction::Test || t.ToStdout) return true;
  return PlanOutput(t);
}

bool TBatch::PlanOutput(TTask& t) {
  if (!S.Output.empty()) {
    t.OutputPath = S.Output;
    return true;
  }
  const fs::path folder = !S.OutputDir.empty() ? fs::path(S.OutputDir)
                          : t.FromStdin        ? fs::path()
                                               : fs::path(t.Input).parent_path();
  if (S.Action == TAction::Compress) {
    t.OutputPath = (folder / (t.Name + kCompressedExtension)).string();
    return true;
  }
  std::string name = fs::path(t.Input).filename().string();
  if (S.UseStoredName || t.FromStdin) {
    if (!ReadStoredName(t)) return false;
    name = t.Name;
  } else if (HasCompressedSuffix(name)) {
    name.resize(name.size() - std::strlen(kCompressedExtension));
  } else {
    return Fail(t,
                "does not end in .lea, so it gives no output name (-o names the output; -N restores under the "
                "name stored in the file)");
  }
  t.OutputPath = (folder / name).string();
  return true;
}

bool TBatch::ReadStoredName(TTask& t) {
  // Standard input stays open for its job; a file is opened again then, and must still
  // store this name.
  if (!OpenInput(t)) return false;
  try {
    const auto stored = ReadNameHeader(*t.In);
    if (!stored) return Fail(t, StoresUnsafeName(*t.In) ? kUnsafeNameMessage : kNotValidMessage);
    if (!IsPlainFileName(*stored)) return Fail(t, kUnsafeNameMessage);
    t.Name = *stored;
    t.NameFromHeader = true;
    t.In->Seek(0);
  } catch (const std::exception& e) {
    return Fail(t, e.what());
  }
  if (!t.FromStdin) t.In.reset();
  return true;
}

bool TBatch::OpenInput(TTask& t) {
  if (t.In) return true;
  try {
    TInputOptions options;
    options.Canceled = S.Interrupted;
    options.RegularOnly = !t.FromStdin && WritesFiles();
    t.In = t.FromStdin ? tavo::OpenStandardInput(t.Shown, options) : tavo::OpenInput(t.Input, options);
  } catch (const std::exception& e) {
    if (Interrupted()) {
      Cleanup(t);
      return false;
    }
    const auto* input = dynamic_cast<const TInputError*>(&e);
    return Fail(t, input ? input->Short() : std::string(e.what()));
  }
  return true;
}

bool TBatch::PrepareCompress(TTask& t) {
  if (t.ToStdout && ::isatty(STDOUT_FILENO) == 1 && !S.Force)
    return Fail(t, "compressed data is not written to a terminal (-f does)");
  if (!OpenInput(t)) return false;
  if (t.In->Size() > kMaxInputSize) {
    char text[96];
    std::snprintf(text, sizeof text, "too large to compress (%.2f GiB; at most 4 GiB - 1 byte)",
                  static_cast<double>(t.In->Size()) / (1024.0 * 1024.0 * 1024.0));
    return Fail(t, text);
  }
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
      if (!t.FromStdin) t.File->CopyAttributesFrom(t.Source);
      t.Out = t.File.get();
    }
    WriteNameHeader(*t.Out, t.Name);
  } catch (const std::exception& e) {
    return Fail(t, e.what());
  }
  t.Memory = EstimateMemory(S.Flags);
  return true;
}

bool TBatch::PrepareRestore(TTask& t) {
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
  if (t.NameFromHeader && name != t.Name) return Fail(t, "was replaced while the run was being prepared");
  if (S.Action == TAction::Test) {
    t.Other = std::make_unique<TSinkStream>(-1);
  } else if (t.ToStdout) {
    t.Other = std::make_unique<TSinkStream>(STDOUT_FILENO);
  } else {
    if (!MakeFolder(t, fs::path(t.OutputPath).parent_path())) return false;
    try {
      t.File = std::make_unique<TSafeOutput>(t.OutputPath);
      if (!t.FromStdin) t.File->CopyAttributesFrom(t.Source);
    } catch (const std::exception& e) {
      return Fail(t, e.what());
    }
  }
  t.Out = t.File ? static_cast<TStream*>(t.File.get()) : t.Other.get();
  return true;
}

bool TBatch::Commit(TTask& t) {
  try {
    // Only -f replaces, and never a file that appeared under the name while the job ran.
    t.File->Commit(S.Force);
    t.Folders.Keep();
  } catch (const TOutputExists&) {
    return Fail(t, "already exists; -f overwrites it", t.OutputPath);
  } catch (const std::exception& e) {
    return Fail(t, e.what());
  }
  return true;
}

void TBatch::RemoveInput(TTask& t) {
  // An interrupted run keeps its inputs, even those whose output is in place.
  if (Interrupted()) return;
  if (::unlink(t.Input.c_str()) != 0) Error(t.Shown, "cannot remove (" + ErrnoText(errno) + ")");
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
    RemoveInput(t);
    return true;
  }
  if (S.Verbosity >= 2 && (info.Data & kTransformsSwitchedOff))
    Warn(t.Shown, "transforms switched off: they would not have restored this file exactly");
  const uint64_t in = info.Input.Size, out = t.Out->Size();
  try {
    if (t.ToStdout) {
      TSinkStream stdOut(STDOUT_FILENO);
      t.Out->Seek(0);
      std::vector<uint8_t> buffer(1 << 16);
      for (size_t n; (n = t.Out->Read(buffer.data(), buffer.size())) > 0;) stdOut.Write(buffer.data(), n);
    } else if (!Commit(t)) {
      return false;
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
  if (checksum == TChecksum::Absent) Warn(t.Shown, kNoChecksumNotice);
  if (t.File && !Commit(t)) return false;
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
      Warn(t.Shown, "kept: without a checksum its restored data cannot be verified");
    else
      RemoveInput(t);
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
                fFilesDone, fFileCount);
}

TBatchResult TBatch::Run() {
  const uint64_t limit = S.MemoryLimit ? S.MemoryLimit : DefaultMemoryLimit();
  // Standard output takes one file after the other, in order.
  const size_t threads = S.ToStdout ? 1 : std::max<size_t>(1, S.Threads);
  if (!PlanAll()) {
    fLine.Clear();
    fResult.Interrupted = Interrupted();
    return fResult;
  }
  fFileCount = fPlanned.size();
  std::unique_ptr<TTask> held;  // prepared, waiting for memory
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
      for (auto& t : fPlanned) Cleanup(*t);
      fPlanned.clear();
    }
    while (!stopping && fRunning.size() < threads && (held || !fPlanned.empty())) {
      if (!held) {
        auto t = std::move(fPlanned.front());
        fPlanned.pop_front();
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
    if (fRunning.empty() && (stopping || (!held && fPlanned.empty()))) break;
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
  // A signal that cut the last preparation short (reading standard input, say) ends the
  // loop without a job to stop: the run still counts as interrupted.
  if (Interrupted()) fResult.Interrupted = true;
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
