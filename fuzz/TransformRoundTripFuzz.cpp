// SPDX-License-Identifier: MIT
// Runs the byte transforms over arbitrary data and back, the way the jobs place them.
// The first byte chooses the transforms (x86/x64 branches, conditional jumps, delta);
// the rest is the data. The compressing side's in-step check must report exactly the
// inputs that would not restore, and the branch transform must always restore.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/TransformDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const uint8_t choice = Data[0];
  // Delta alone half the time: with the branch transform on it never runs.
  const bool exe = (choice & 1) != 0, condJumps = (choice & 2) != 0, delta = (choice & 4) != 0 || !exe;
  const std::vector<uint8_t> input(Data + 1, Data + Size);
  const tavo::TCompressionFlags flags = tavo::test::TransformFlags(exe, condJumps, delta);
  const tavo::test::TForward forward = tavo::test::ForwardTransforms(input, flags);
  const std::vector<uint8_t> restored = tavo::test::InverseTransforms(forward.Coded, flags);
  const bool same = restored == input;
  if (forward.Diverged == same) std::abort();  // the check's verdict is wrong
  if (exe && !same) std::abort();              // the branch transform lost data
  return 0;
}
