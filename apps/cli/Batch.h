// SPDX-License-Identifier: MIT
// Compressing, restoring and testing a list of files, several at once: each file is one
// engine job on its own thread, started while the number of files at work and the memory
// their options need stay within the limits. Outputs are temporary files until their job
// is done (SafeOutput), so a failure or an interrupt leaves no partial output behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/CompressionFlags.h"
#include "engine/PredictorBase.h"

namespace tavo::cli {

enum class TAction { Compress, Decompress, Test };

struct TBatchSettings {
  TAction Action = TAction::Compress;
  TCompressionFlags Flags;  // compression only
  std::string Output;       // -o: the one output's name
  std::string OutputDir;    // --output-dir
  bool ToStdout = false, Force = false, Remove = false;
  // -N: restore under the name stored in the file instead of the file's name less .lea.
  bool UseStoredName = false;
  int Verbosity = 1;
  unsigned Threads = 1;
  uint64_t MemoryLimit = 0;  // 0: DefaultMemoryLimit()
  TPredictorFactory Factory;
  // Polled while files are read and jobs run: true stops everything.
  std::function<bool()> Interrupted;
};

struct TBatchResult {
  int Failures = 0;
  bool Interrupted = false;
};

// Why Path cannot be read as an input ("no such file", "is a directory"), in our own
// words; empty when it can be opened. Standard input ("-") is not examined.
std::string InputProblem(const std::string& Path);

// Files are paths; "-" is standard input. Every output name is chosen before the first
// job starts: two inputs meant for one output refuse the whole run, and an input named
// twice is done once. Messages go to standard error.
TBatchResult RunBatch(const std::vector<std::string>& Files, const TBatchSettings& Settings);

}  // namespace tavo::cli
