// SPDX-License-Identifier: MIT
// The destination folder of an output, made with every missing parent when needed. The
// folders made are remembered, so that an output that fails or is stopped takes them
// away again: a failed restore leaves no empty folders behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavo {

class TOutputFolder {
 public:
  TOutputFolder() = default;
  // Removes the folders made, unless Keep was called.
  ~TOutputFolder() { RemoveIfEmpty(); }
  TOutputFolder(const TOutputFolder&) = delete;
  TOutputFolder& operator=(const TOutputFolder&) = delete;

  // Makes Folder ("" is the current folder) and checks that files can be made in it.
  // Returns an empty string on success, else a message naming the folder.
  std::string Make(const std::string& Folder);
  // The output is in place: the folders stay.
  void Keep() { fMade.clear(); }
  // Removes the folders made, deepest first, as far as they are empty.
  void RemoveIfEmpty() noexcept;

 private:
  std::vector<std::filesystem::path> fMade;  // deepest first
};

}  // namespace tavo
