// SPDX-License-Identifier: MIT
#include "core/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/Error.h"

namespace tavo {

// Implements the byte streams over a POSIX file descriptor and over a growable vector. Each file
// call retries on EINTR and turns any other failure into a TError through Fail. Read and Write
// loop until the whole count is moved, or until end of file for Read, and then advance fPosition.
// Seek also sets fPosition, and Truncate cuts the file at it, so Truncate shortens to wherever the
// last Read, Write or Seek left off. The base TStream::Truncate throws for streams that cannot be
// shortened.
TFileStream::TFileStream(const std::filesystem::path& Path, TMode Mode) : fPath(Path) {
  // Create mode empties an existing file. O_CLOEXEC keeps the descriptor out of any child process
  // started later.
  const int flags = Mode == TMode::Read ? O_RDONLY : (O_RDWR | O_CREAT | O_TRUNC);
  do {
    fHandle = ::open(Path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fHandle < 0 && errno == EINTR);
  if (fHandle < 0) Fail("Cannot open");
}

TFileStream::~TFileStream() { Close(); }

void TFileStream::Close() {
  if (fHandle >= 0) ::close(fHandle);
  fHandle = -1;
}

void TFileStream::Fail(const char* What) const {
  // errno is copied first, because building the path string and the message may call functions
  // that change it.
  const int err = errno;
  throw TError(TErrorKind::IO, std::string(What) + " " + fPath.string() + ": " + std::strerror(err));
}

size_t TFileStream::Read(void* Buffer, size_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  size_t done = 0;
  // read() may return short counts before the end; keep going so callers can treat a
  // short result as the end of the stream.
  while (done < Count) {
    const ssize_t n = ::read(fHandle, p + done, Count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read");
    }
    // A zero count means end of file, so Read returns fewer than Count bytes only there.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  fPosition += done;
  return done;
}

void TFileStream::Write(const void* Buffer, size_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  size_t done = 0;
  while (done < Count) {
    const ssize_t n = ::write(fHandle, p + done, Count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write");
    }
    done += static_cast<size_t>(n);
  }
  fPosition += done;
}

uint64_t TFileStream::Size() const {
  struct stat st {};
  if (::fstat(fHandle, &st) != 0) Fail("Cannot query");
  return static_cast<uint64_t>(st.st_size);
}

void TFileStream::Seek(uint64_t Position) {
  // A position above INT64_MAX would become negative as off_t, so it fails before lseek is called.
  if (Position > static_cast<uint64_t>(INT64_MAX) || ::lseek(fHandle, static_cast<off_t>(Position), SEEK_SET) < 0)
    Fail("Cannot seek in");
  fPosition = Position;
}

void TStream::Truncate() { throw std::runtime_error("This stream cannot be shortened"); }

void TFileStream::Truncate() {
  if (::ftruncate(fHandle, static_cast<off_t>(fPosition)) != 0) Fail("Cannot shorten");
}

size_t TMemoryStream::Read(void* Buffer, size_t Count) {
  // Reading at or past the end, for example after a Seek beyond the size, returns 0 instead of
  // failing.
  if (fPosition >= fData.size()) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(Count, fData.size() - fPosition));
  std::memcpy(Buffer, fData.data() + fPosition, n);
  fPosition += n;
  return n;
}

void TMemoryStream::Write(const void* Buffer, size_t Count) {
  if (Count == 0) return;
  const uint64_t end = fPosition + Count;
  // Writing past the end grows the vector. Any gap left by an earlier Seek beyond the size is
  // filled with zero bytes.
  if (end > fData.size()) fData.resize(end);
  std::memcpy(fData.data() + fPosition, Buffer, Count);
  fPosition = end;
}

}  // namespace tavo
