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

int RenameWithoutReplacing(const std::string& From, const std::string& To, bool UseLink) {
  if (!UseLink) {
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
  }
  if (::link(From.c_str(), To.c_str()) != 0) return errno;
  ::unlink(From.c_str());
  return 0;
}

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

void TSafeOutput::ApplyAttributes() {
  // Failures are let pass: the file then keeps the owner-only mode it was made with,
  // which is never more open than wanted (some file systems refuse modes and owners).
  if (!fAttributes) {
    ::fchmod(Handle(), static_cast<mode_t>(NewFileMode()));
    return;
  }
  const struct stat& st = *fAttributes;
  // Owner first: a change of owner clears set-id bits, and the mode decides after it.
  mode_t mode = st.st_mode & 0777;
  if (::geteuid() == 0) {
    if (::fchown(Handle(), st.st_uid, st.st_gid) != 0) mode &= ~static_cast<mode_t>(077);
  } else if (::fchown(Handle(), static_cast<uid_t>(-1), st.st_gid) != 0) {
    // The file stays in our own group, whose members must not read more than others.
    mode = (mode & ~static_cast<mode_t>(070)) | (mode & ((mode & 07) << 3));
  }
  ::fchmod(Handle(), mode);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(Handle(), times);
}

void TSafeOutput::Commit(bool Replace) {
  if (fCommitted) return;
  if (fAbandoned) throw std::runtime_error("Cannot write " + fFinalPath + ": the output was discarded");
  try {
    ApplyAttributes();
    if (::fsync(Handle()) != 0) Fail("Cannot write");
    if (Replace) {
      if (::rename(fTempPath.c_str(), fFinalPath.c_str()) != 0) Fail("Cannot create");
    } else if (const int error = RenameWithoutReplacing(fTempPath, fFinalPath); error == EEXIST) {
      throw TOutputExists(fFinalPath + " already exists");
    } else if (error != 0) {
      errno = error;
      Fail("Cannot create");
    }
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
