// SPDX-License-Identifier: MIT
#include "frontend/InputSource.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "frontend/TextUtil.h"

namespace tavo {

namespace {

[[noreturn]] void FailWith(const char* What, const std::string& Path, int Error) {
  throw std::runtime_error(std::string(What) + " " + Path + ": " + std::strerror(Error));
}

// File systems whose files report a size unrelated to what reading them returns.
bool IsPseudoFileSystem(int Handle) {
  struct statfs fs {};
  if (::fstatfs(Handle, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<TDescriptorStream> Spool(TDescriptorStream& Source, const std::string& Path,
                                         const TInputOptions& Options) {
  std::string folder = Options.SpoolFolder;
  if (folder.empty()) {
    std::error_code ec;
    folder = std::filesystem::temp_directory_path(ec).string();
    if (ec || folder.empty()) folder = "/tmp";
  }
  std::string name = folder + "/tavo-spool-XXXXXX";
  auto spool = std::make_unique<TDescriptorStream>(CreateUniqueFile(name, 0), name);
  ::unlink(name.c_str());  // nameless from now on: nothing to clean up on any path

  std::vector<uint8_t> buffer(1 << 16);
  uint64_t total = 0;
  const auto canceled = [&] { return Options.Canceled && Options.Canceled(); };
  for (;;) {
    // Asked before each read too: a signal that came between two reads interrupts none.
    if (canceled()) throw std::runtime_error(WithName(kInputInterruptedMessage, Path));
    const ssize_t n = ::read(Source.Handle(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno != EINTR) FailWith("Cannot read", Path, errno);
      continue;  // asked at the top
    }
    if (n == 0) break;
    // Keep one byte beyond the limit, so the size check that follows refuses the input
    // instead of compressing a part of it.
    const uint64_t keep = std::min<uint64_t>(static_cast<uint64_t>(n), Options.SpoolLimit + 1 - total);
    spool->Write(buffer.data(), static_cast<size_t>(keep));
    total += keep;
    if (total > Options.SpoolLimit) break;
  }
  spool->Seek(0);
  return spool;
}

}  // namespace

TInputKind ExamineInput(const std::string& Path) {
  struct stat st {};
  if (Path.empty() || ::stat(Path.c_str(), &st) != 0) return TInputKind::Missing;
  if (S_ISDIR(st.st_mode)) return TInputKind::Folder;
  if (S_ISSOCK(st.st_mode)) return TInputKind::Socket;
  return TInputKind::Readable;
}

bool NeedsSpool(int Handle) {
  struct stat st {};
  if (::fstat(Handle, &st) != 0) return true;
  // An empty regular file costs nothing to spool, and unknown pseudo files report 0.
  return !S_ISREG(st.st_mode) || st.st_size == 0 || IsPseudoFileSystem(Handle);
}

std::unique_ptr<TDescriptorStream> OpenInput(const std::string& Path, const TInputOptions& Options) {
  const auto refuse = [&](int Mode) {
    if (S_ISDIR(Mode)) throw TInputError(WithName(kInputIsFolderMessage, Path), "is a directory");
    if (S_ISSOCK(Mode)) throw TInputError(WithName(kInputIsSocketMessage, Path), "is a socket");
    if (Options.RegularOnly && !S_ISREG(Mode))
      throw TInputError(WithName(kInputNotRegularMessage, Path), "not a regular file");
  };
  // Judged by name first, so that a named pipe that is refused is never opened.
  struct stat st {};
  if (::stat(Path.c_str(), &st) == 0) refuse(static_cast<int>(st.st_mode));
  // A regular file replaced by a pipe meanwhile must not make the open wait for a writer.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (Options.RegularOnly ? O_NONBLOCK : 0);
  int fd = -1;
  do {
    fd = ::open(Path.c_str(), flags);
  } while (fd < 0 && errno == EINTR && !(Options.Canceled && Options.Canceled()));
  if (fd < 0) {
    const int error = errno;
    if (error == EINTR) throw TInputError(WithName(kInputInterruptedMessage, Path), "interrupted while reading");
    throw TInputError("Cannot open " + Path + ": " + std::strerror(error), ErrnoText(error));
  }
  auto in = std::make_unique<TDescriptorStream>(fd, Path);
  // Judged on what was opened: the name may have been replaced since it was examined.
  if (::fstat(fd, &st) != 0) FailWith("Cannot query", Path, errno);
  refuse(static_cast<int>(st.st_mode));
  if (Options.RegularOnly) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!NeedsSpool(fd)) return in;
  return Spool(*in, Path, Options);
}

std::unique_ptr<TDescriptorStream> OpenStandardInput(const std::string& Name, const TInputOptions& Options) {
  // A copy of our own: the stream closes it, and standard input stays open.
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw TInputError("Cannot read " + Name + ": " + std::strerror(errno), ErrnoText(errno));
  auto in = std::make_unique<TDescriptorStream>(fd, Name);
  struct stat st {};
  if (::fstat(fd, &st) != 0) FailWith("Cannot query", Name, errno);
  if (S_ISDIR(st.st_mode)) throw TInputError(WithName(kInputIsFolderMessage, Name), "is a directory");
  if (!NeedsSpool(fd) && ::lseek(fd, 0, SEEK_CUR) == 0) return in;
  return Spool(*in, Name, Options);
}

}  // namespace tavo
