// SPDX-License-Identifier: MIT
// Byte streams under the buffered reader/writer and the arithmetic coder. The caller
// (the front end) owns every stream; the engine only borrows them for one job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tavo {

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to Count bytes; returns fewer only at the end of the stream. Throws
  // std::runtime_error (TError of kind IO for files) on a failure.
  virtual size_t Read(void* Buffer, size_t Count) = 0;
  // Writes all Count bytes or throws std::runtime_error (TError of kind IO for files).
  virtual void Write(const void* Buffer, size_t Count) = 0;
  virtual uint64_t Size() const = 0;
  virtual uint64_t Position() const = 0;
  virtual void Seek(uint64_t Position) = 0;
  // Cuts the stream at the current position (a compression that starts over shortens its
  // output). Streams that cannot do it throw std::runtime_error.
  virtual void Truncate();
};

// Unbuffered file stream: the engine already moves data in 64 KiB blocks.
class TFileStream : public TStream {
 public:
  enum class TMode {
    Read,    // open an existing file for reading (others may read it too)
    Create,  // create or truncate, then read and write
  };
  // Throws TError (kind IO) naming the file when it cannot be opened.
  TFileStream(const std::filesystem::path& Path, TMode Mode);
  // Takes ownership of an open descriptor (-1: none yet, see Adopt); Path is used in
  // messages only.
  TFileStream(int Handle, const std::filesystem::path& Path) : fPath(Path), fHandle(Handle) {}
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* Buffer, size_t Count) override;
  void Write(const void* Buffer, size_t Count) override;
  uint64_t Size() const override;
  uint64_t Position() const override { return fPosition; }
  void Seek(uint64_t Position) override;
  void Truncate() override;

  // Closing early lets a front end release the file before the object goes.
  void Close();
  bool IsOpen() const { return fHandle >= 0; }
  const std::filesystem::path& Path() const { return fPath; }
  int Handle() const { return fHandle; }

 protected:
  // Takes ownership of a descriptor opened after construction.
  void Adopt(int Handle) {
    Close();
    fHandle = Handle;
  }
  // Throws TError (kind IO) "<What> <path>: <errno text>".
  [[noreturn]] void Fail(const char* What) const;

 private:
  std::filesystem::path fPath;
  int fHandle = -1;
  uint64_t fPosition = 0;
};

// Growable in-memory stream for tests and small tools.
class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> Data) : fData(std::move(Data)) {}

  size_t Read(void* Buffer, size_t Count) override;
  void Write(const void* Buffer, size_t Count) override;
  uint64_t Size() const override { return fData.size(); }
  uint64_t Position() const override { return fPosition; }
  void Seek(uint64_t Position) override { fPosition = Position; }
  void Truncate() override { fData.resize(std::min<uint64_t>(fPosition, fData.size())); }

  const std::vector<uint8_t>& Bytes() const { return fData; }
  std::vector<uint8_t>& Bytes() { return fData; }

 private:
  std::vector<uint8_t> fData;
  uint64_t fPosition = 0;
};

}  // namespace tavo
