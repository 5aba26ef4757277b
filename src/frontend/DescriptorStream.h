// SPDX-License-Identifier: MIT
// A stream over an open file descriptor, for files the front end creates or opens itself:
// temporary outputs made with mkstemp (opening them again by name would follow whatever
// was put there meanwhile) and inputs checked with fstat after opening.
#pragma once

#include <string>

#include "core/Stream.h"

namespace tavo {

class TDescriptorStream : public TFileStream {
 public:
  // Takes ownership of Handle; Name is only used in messages.
  TDescriptorStream(int Handle, const std::string& Name) : TFileStream(Handle, Name) {}
};

// Creates a new file from Template (mkstemp rules, the last SuffixLength characters kept
// after the XXXXXX), readable by its owner only: what is written there may come from a
// file others cannot read. Returns the descriptor and puts the name it chose into
// Template; throws std::runtime_error when no file could be created.
int CreateUniqueFile(std::string& Template, int SuffixLength);

// The mode an ordinary new file gets under the current umask (0666 & ~umask), as a shell
// redirection would give it.
unsigned NewFileMode();

}  // namespace tavo
