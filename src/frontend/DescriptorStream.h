// SPDX-License-Identifier: MIT
// A stream over an open file descriptor, for files the front end creates or opens itself:
// temporary outputs made with mkstemp (opening them again by name would follow whatever
// was put there meanwhile) and inputs checked with fstat after opening.
#pragma once

#include <string>

#include "core/Stream.h"

namespace tavo {

class TDescriptorStream : public TStream {
 public:
  // Takes ownership of Handle; Name is only used in messages.
  TDescriptorStream(int Handle, std::string Name) : fHandle(Handle), fName(std::move(Name)) {}
  ~TDescriptorStream() override { Close(); }
  TDescriptorStream(const TDescriptorStream&) = delete;
  TDescriptorStream& operator=(const TDescriptorStream&) = delete;

  size_t Read(void* Buffer, size_t Count) override;
  void Write(const void* Buffer, size_t Count) override;
  uint64_t Size() const override;
  uint64_t Position() const override { return fPosition; }
  void Seek(uint64_t Position) override;

  void Close();
  int Handle() const { return fHandle; }
  const std::string& Name() const { return fName; }

 protected:
  // Takes ownership of a descriptor opened after construction.
  void Adopt(int Handle) {
    Close();
    fHandle = Handle;
  }
  // Throws std::runtime_error "<What> <name>: <errno text>".
  [[noreturn]] void Fail(const char* What) const;

 private:
  int fHandle;
  std::string fName;
  uint64_t fPosition = 0;
};

// Creates a new file from Template (mkstemp rules, the last SuffixLength characters kept
// after the XXXXXX) with the mode a new file gets under the current umask, minus the
// write permission for group and others. Returns the descriptor and puts the name it
// chose into Template; throws std::runtime_error when no file could be created.
int CreateUniqueFile(std::string& Template, int SuffixLength);

}  // namespace tavo
