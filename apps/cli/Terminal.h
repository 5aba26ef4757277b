// SPDX-License-Identifier: MIT
// The command-line program's side of the message boxes and the status page: errors and
// questions on the terminal, and one progress line on standard error.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/Dialogs.h"
#include "frontend/StatusView.h"

namespace tavo::cli {

// Writes status texts to standard error; a progress line is drawn only on a terminal.
class TProgressLine {
 public:
  explicit TProgressLine(bool Quiet);
  // Redraws the line when the view changed since the last call.
  void Draw(const TStatusViewModel& View);
  // Removes a drawn line, so the next text starts on a clean line.
  void Clear();
  void PrintLine(const std::string& Text);
  // A bar for a run over several files: Done of Total bytes after Seconds, the name of
  // the file at work (or how many are), and how many files are finished.
  void DrawBar(const std::string& Name, uint64_t Done, uint64_t Total, double Seconds, size_t FilesDone, size_t Files);
  bool Quiet() const { return fQuiet; }

 private:
  bool fQuiet;
  bool fTerminal;
  bool fDrawn = false;
  uint64_t fRevision = 0;
};

// "Error" boxes become "tavo-cli: <text>"; questions are asked only on a terminal.
class TTerminalDialogs final : public IDialogs {
 public:
  TTerminalDialogs(TProgressLine& Line, bool Force) : fLine(Line), fForce(Force) {}
  void ShowError(const std::string& Text) override;
  bool Confirm(const std::string& Text, const std::string& Caption) override;

 private:
  TProgressLine& fLine;
  bool fForce;
};

// A message as tavo-cli prints its own: "tavo-cli: SUBJECT: text" (no subject: "tavo-cli:
// text"), the text starting in lower case (not an acronym such as "CRC") and without a
// final full stop. Texts shared with the window keep their capital there.
std::string MessageLine(const std::string& Subject, std::string Text);

// Text of the bar DrawBar shows, Columns wide at most.
std::string BarText(const std::string& Name, uint64_t Done, uint64_t Total, double Seconds, size_t FilesDone,
                    size_t Files, size_t Columns);

// Text of the progress line: percent, the status line, speed, ETA, detected blocks.
std::string ProgressText(const TStatusViewModel& View);

}  // namespace tavo::cli
