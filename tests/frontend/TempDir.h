// SPDX-License-Identifier: MIT
// A fresh folder per test, removed afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavo::test {

// Owns a folder that mkdtemp creates under the system temp directory. Copying is deleted so one
// object alone removes it.
class TTempDir {
 public:
  TTempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tavo-frontend-XXXXXX").string();
    // mkdtemp replaces XXXXXX inside the buffer, so templ then holds the created path.
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    fPath = templ;
  }
  ~TTempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(fPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return fPath; }
  // Returns a string so results pass straight to functions that take std::string paths.
  std::string operator/(const std::string& Name) const { return (fPath / Name).string(); }

 private:
  std::filesystem::path fPath;
};

inline void WriteFile(const std::string& Path, const std::string& Text) {
  // The temporary stream writes and closes within this statement; a failed open writes nothing and
  // reports nothing.
  std::ofstream(Path, std::ios::binary) << Text;
}

// Unfinished outputs (".<name>.XXXXXX.part") anywhere below Folder.
inline std::vector<std::string> PartFiles(const std::filesystem::path& Folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Folder)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.' && name.size() > 5 && name.substr(name.size() - 5) == ".part")
      names.push_back(e.path().string());
  }
  return names;
}

inline std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  // Binary mode reads the bytes unchanged; a file that can't be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tavo::test
