// SPDX-License-Identifier: MIT
#include "frontend/DescriptorStream.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tavo {

namespace {

// The process's umask without changing it (a umask(0) round trip would briefly give
// files made by other threads the wrong mode).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  }
  return 022;
}

}  // namespace

void TDescriptorStream::Close() {
  if (fHandle >= 0) ::close(fHandle);
  fHandle = -1;
}

void TDescriptorStream::Fail(const char* What) const {
  const int err = errno;
  throw std::runtime_error(std::string(What) + " " + fName + ": " + std::strerror(err));
}

size_t TDescriptorStream::Read(void* Buffer, size_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  size_t done = 0;
  // Pipes return short counts long before their end: a short result means the end only
  // when read() says so.
  while (done < Count) {
    const ssize_t n = ::read(fHandle, p + done, Count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read");
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  fPosition += done;
  return done;
}

void TDescriptorStream::Write(const void* Buffer, size_t Count) {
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

uint64_t TDescriptorStream::Size() const {
  struct stat st {};
  if (::fstat(fHandle, &st) != 0) Fail("Cannot query");
  return static_cast<uint64_t>(st.st_size);
}

void TDescriptorStream::Seek(uint64_t Position) {
  if (Position > static_cast<uint64_t>(INT64_MAX) || ::lseek(fHandle, static_cast<off_t>(Position), SEEK_SET) < 0)
    Fail("Cannot seek in");
  fPosition = Position;
}

int CreateUniqueFile(std::string& Template, int SuffixLength) {
  const int fd = ::mkostemps(Template.data(), SuffixLength, O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    throw std::runtime_error("Cannot create a file in " + Template.substr(0, Template.rfind('/') + 1) + ": " +
                             std::strerror(err));
  }
  // mkstemp makes files only their owner can read; an output is an ordinary file.
  ::fchmod(fd, 0644 & ~CurrentUmask());
  return fd;
}

}  // namespace tavo
