// SPDX-License-Identifier: MIT
// An output file that appears under its name only when it is complete. The job writes a
// temporary file in the destination folder (same file system, so the final rename is
// atomic) that only its owner can read; Commit gives it its final mode, times and owner,
// makes it durable and renames it into place (a symbolic link there is replaced, never
// followed); anything else removes it. An existing file therefore survives every
// failure, a stop and an interrupt.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "frontend/DescriptorStream.h"

namespace tavo {

// Thrown by a Commit that may not replace when something took the name meanwhile.
class TOutputExists : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSafeOutput final : public TDescriptorStream {
 public:
  // Creates ".<name>.XXXXXX.part" beside FinalPath; throws std::runtime_error naming
  // the folder when that is impossible.
  explicit TSafeOutput(const std::string& FinalPath);
  // Abandons an output that was not committed.
  ~TSafeOutput() override;

  // The file gets Source's permission bits and access and modification times, and its
  // owner and group as far as this process may give them; a group that cannot be given
  // takes no more rights than others have. Without it the file gets NewFileMode().
  void CopyAttributesFrom(const struct stat& Source) { fAttributes = Source; }

  // Mode, times and owner, fsync, rename into place, fsync of the folder; then closes
  // the file. Without Replace an entry that holds the name (even one that appeared
  // while the job ran) is kept and TOutputExists is thrown. Throws std::runtime_error
  // (and abandons) when the data may not have reached the disk or the name could not be
  // taken.
  void Commit(bool Replace = true);
  // Removes the temporary file. The descriptor stays open: a stopping worker may still
  // write to it until it notices the stop.
  void Abandon() noexcept;

  const std::string& FinalPath() const { return fFinalPath; }
  const std::string& TempPath() const { return fTempPath; }
  bool Committed() const { return fCommitted; }

  // Every temporary name starts with a dot and ends with this.
  static constexpr char kTempSuffix[] = ".part";

 private:
  static std::string MakeTemplate(const std::string& FinalPath);
  void ApplyAttributes();

  std::string fFinalPath;
  std::string fTempPath;
  std::optional<struct stat> fAttributes;
  bool fCommitted = false;
  bool fAbandoned = false;
};

// Renames From to To unless To exists; 0 or the errno. File systems without an atomic
// no-replace rename get a hard link and the removal of From, which refuses an existing
// To just as well. UseLink takes that way at once (for tests).
int RenameWithoutReplacing(const std::string& From, const std::string& To, bool UseLink = false);

}  // namespace tavo
