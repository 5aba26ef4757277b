// SPDX-License-Identifier: MIT
// Failures the engine reports: a kind that programs act on (exit status, tests, fuzzers)
// beside the text a user reads. Anything derived from the bytes of a file goes through
// Require(), which stays on in every build; assert() is for our own invariants only.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tavo {

enum class TErrorKind : uint8_t {
  Truncated,    // the input ends before what it declares
  Corrupt,      // the bytes contradict themselves or their checksum
  Unsupported,  // valid, but asks for what this version cannot do
  Memory,       // more memory than the limit or the machine allows
  IO,           // the operating system refused a read, write or open
  Changed,      // the input changed while it was being read
  Internal,     // a fault of ours; never caused by input alone
};

// Stable short name of a kind, for logs and test output.
constexpr const char* ErrorKindName(TErrorKind Kind) {
  switch (Kind) {
    case TErrorKind::Truncated:
      return "truncated";
    case TErrorKind::Corrupt:
      return "corrupt";
    case TErrorKind::Unsupported:
      return "unsupported";
    case TErrorKind::Memory:
      return "memory";
    case TErrorKind::IO:
      return "io";
    case TErrorKind::Changed:
      return "changed";
    case TErrorKind::Internal:
      return "internal";
  }
  return "unknown";
}

class TError : public std::runtime_error {
 public:
  TError(TErrorKind Kind, const std::string& What) : std::runtime_error(What), fKind(Kind) {}
  TErrorKind Kind() const noexcept { return fKind; }

 private:
  TErrorKind fKind;
};

// Throws TError(Kind, What) unless Condition holds. Prefer the const char* form on hot
// paths: a std::string argument is built even when the condition holds.
inline void Require(bool Condition, TErrorKind Kind, const char* What) {
  if (!Condition) [[unlikely]]
    throw TError(Kind, What);
}
inline void Require(bool Condition, TErrorKind Kind, const std::string& What) {
  if (!Condition) [[unlikely]]
    throw TError(Kind, What);
}

}  // namespace tavo
