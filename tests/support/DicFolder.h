// SPDX-License-Identifier: MIT
// A scratch folder holding Dics/, used as the only place word lists are looked for while
// the object lives.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Dictionary.h"

namespace tavo::test {

struct DicFolder {
  std::filesystem::path root;
  explicit DicFolder(const char* tag) {
    root = std::filesystem::temp_directory_path() / (std::string("tavo-dic-") + tag + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "Dics");
    SetDictionarySearchFolders({root.string()});
  }
  ~DicFolder() {
    SetDictionarySearchFolders({});
    std::filesystem::remove_all(root);
  }
  DicFolder(const DicFolder&) = delete;
  DicFolder& operator=(const DicFolder&) = delete;
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(root / "Dics" / name, std::ios::binary) << text;
  }
  void Remove(const std::string& name) const { std::filesystem::remove(root / "Dics" / name); }
};

}  // namespace tavo::test
