// SPDX-License-Identifier: MIT
#include "frontend/SafeOutput.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace tavo {

namespace {

// Longest final name kept in a temporary name: with the dot, "XXXXXX" and ".part" it
// stays within the 255 bytes a name may have.
constexpr size_t kMaxNameInTemp = 200;

}  // namespace

std::string TSafeOutput::MakeTemplate(const std::string& FinalPath) {
  const std::filesystem::path final(FinalPath);
  std::string name = final.filename().string();
  if (name.size() > kMaxNameInTemp) name.resize(kMaxNameInTemp);
  const std::filesystem::path folder = final.parent_path();
  const std::string prefix = folder.empty() ? std::string() : folder.string() + "/";
  return prefix + "." + name + ".XXXXXX" + kTempSuffix;
}

TSafeOutput::TSafeOutput(const std::string& FinalPath)
    : TDescriptorStream(-1, FinalPath), fFinalPath(FinalPath), fTempPath(MakeTemplate(FinalPath)) {
  Adopt(CreateUniqueFile(fTempPath, static_cast<int>(std::strlen(kTempSuffix))));
}

TSafeOutput::~TSafeOutput() {
  if (!fCommitted) Abandon();
}

void TSafeOutput::Abandon() noexcept {
  if (fCommitted || fAbandoned) return;
  fAbandoned = true;
  ::unlink(fTempPath.c_str());
}

void TSafeOutput::Commit() {
  if (fCommitted) return;
  if (fAbandoned) throw std::runtime_error("Cannot write " + fFinalPath + ": the output was discarded");
  try {
    if (::fsync(Handle()) != 0) Fail("Cannot write");
    if (::rename(fTempPath.c_str(), fFinalPath.c_str()) != 0) Fail("Cannot create");
  } catch (...) {
    Abandon();
    throw;
  }
  fCommitted = true;
  Close();
  // The new name is durable only once its folder is; a folder that cannot be synced
  // (some file systems refuse) still holds the complete file.
  const std::filesystem::path folder = std::filesystem::path(fFinalPath).parent_path();
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace tavo
