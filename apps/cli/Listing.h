// SPDX-License-Identifier: MIT
// What a compressed file holds, read from its headers and trailer without decoding it:
// the stored name, the sizes, the models and memory its options record selects, and
// whether a checksum is stored. Printed as text or as JSON for scripts.
#pragma once

#include <string>
#include <vector>

#include "core/CompressionFlags.h"

namespace tavo::cli {

// The models, settings, transforms and dictionaries a record selects, in the window's
// words ("Match model (32 Mb, Medium, fast mode on long matches)").
std::vector<std::string> DescribeOptions(const TCompressionFlags& Flags);

// Lists Files on standard output; returns the number of files that could not be read
// (each reported on standard error).
int ListFiles(const std::vector<std::string>& Files, bool Json);

// Text as a JSON string literal in ASCII, quotes included; each byte that is not valid
// UTF-8 becomes U+FFFD.
std::string JsonString(const std::string& Text);

}  // namespace tavo::cli
