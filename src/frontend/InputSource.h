// SPDX-License-Identifier: MIT
// Opening the file to compress (or to restore) so that the job reads exactly what the
// user named. A regular file is read in place. Pipes, character and block devices, and
// files of pseudo file systems (/proc, /sys) whose reported size is not their content
// are first read to their end into a temporary spool file, which has no name (it is
// removed as soon as it is made) and so goes away with the job. Folders and sockets
// cannot be read and are refused with a message saying so.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "frontend/DescriptorStream.h"

namespace tavo {

inline constexpr char kInputIsFolderMessage[] = "%s is a folder, not a file";
inline constexpr char kInputIsSocketMessage[] = "%s is a socket and cannot be read";
inline constexpr char kInputInterruptedMessage[] = "Interrupted while reading %s";
inline constexpr char kInputNotRegularMessage[] = "%s is not a regular file";

// Why an input could not be opened: the message for the window (naming the file), and
// the command line's short wording without the name ("no such file").
class TInputError : public std::runtime_error {
 public:
  TInputError(const std::string& Message, std::string Short) : std::runtime_error(Message), fShort(std::move(Short)) {}
  const std::string& Short() const { return fShort; }

 private:
  std::string fShort;
};

// What an input path names, judged without opening it (opening a FIFO waits for a
// writer). Missing covers everything that cannot be examined.
enum class TInputKind { Missing, Readable, Folder, Socket };
TInputKind ExamineInput(const std::string& Path);

struct TInputOptions {
  // At most this many bytes are spooled; one more is kept so the caller sees the input
  // is too large.
  uint64_t SpoolLimit = 0xFFFFFFFFull;
  // Asked when a read is interrupted by a signal: true gives up (Ctrl-C in a terminal).
  std::function<bool()> Canceled;
  // Folder of the spool file; empty for $TMPDIR (else /tmp).
  std::string SpoolFolder;
  // Refuse anything but a regular file (a device, a named pipe) without waiting for it.
  bool RegularOnly = false;
};

// Opens Path for reading, once (a named pipe's writer must not see two readers come and
// go), spooling it first when it is not a plain file on a real file system. Throws
// TInputError with a message for the user on any failure, including a folder or socket
// found only after opening; the spool's own failures are std::runtime_error.
std::unique_ptr<TDescriptorStream> OpenInput(const std::string& Path, const TInputOptions& Options = {});

// Reads descriptor 0 itself from where it stands (a caller may have read a part of it
// already; reopening it by name could not see that, nor open a socket or a pipe whose
// writer has gone). A regular file at its start is read in place; anything else (a pipe,
// a socket, a file whose first bytes are gone) is spooled from its current position to
// its end, so the job's size is always the bytes it compresses. Name is for messages.
std::unique_ptr<TDescriptorStream> OpenStandardInput(const std::string& Name, const TInputOptions& Options = {});

// Whether a file of this kind must be spooled (it cannot be trusted to read as its size
// says). Exposed for tests.
bool NeedsSpool(int Handle);

}  // namespace tavo
