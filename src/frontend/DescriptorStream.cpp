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

int CreateUniqueFile(std::string& Template, int SuffixLength) {
  const int fd = ::mkostemps(Template.data(), SuffixLength, O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    throw std::runtime_error("Cannot create a file in " + Template.substr(0, Template.rfind('/') + 1) + ": " +
                             std::strerror(err));
  }
  return fd;
}

unsigned NewFileMode() { return 0666 & ~CurrentUmask(); }

}  // namespace tavo
