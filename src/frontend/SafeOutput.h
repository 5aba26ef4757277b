// SPDX-License-Identifier: MIT
// An output file that appears under its name only when it is complete. The job writes a
// temporary file in the destination folder (same file system, so the final rename is
// atomic); Commit makes it durable and renames it over whatever held the name (a
// symbolic link there is replaced, never followed); anything else removes it. An existing
// file therefore survives every failure, a stop and an interrupt.
#pragma once

#include <string>

#include "frontend/DescriptorStream.h"

namespace tavo {

class TSafeOutput final : public TDescriptorStream {
 public:
  // Creates ".<name>.XXXXXX.part" beside FinalPath; throws std::runtime_error naming
  // the folder when that is impossible.
  explicit TSafeOutput(const std::string& FinalPath);
  // Abandons an output that was not committed.
  ~TSafeOutput() override;

  // fsync, rename into place, fsync of the folder; then closes the file. Throws
  // std::runtime_error (and abandons) when the data may not have reached the disk or
  // the name could not be taken.
  void Commit();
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

  std::string fFinalPath;
  std::string fTempPath;
  bool fCommitted = false;
  bool fAbandoned = false;
};

}  // namespace tavo
