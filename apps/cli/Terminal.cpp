// SPDX-License-Identifier: MIT
#include "Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tavo::cli {

namespace {

// Asks the terminal behind standard error for its width; 80 when the ioctl fails, as it does when
// standard error is no terminal, or when it reports zero columns.
size_t TerminalColumns() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

std::string MessageLine(const std::string& Subject, std::string Text) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  // Lowers the first letter only when the second is not a capital: "Cannot open" becomes "cannot
  // open", "CRC failed" stays; adding 32 maps 'A'..'Z' to 'a'..'z' in ASCII.
  if (!Text.empty() && upper(Text[0]) && !(Text.size() > 1 && upper(Text[1])))
    Text[0] = static_cast<char>(Text[0] + 32);
  // One final full stop is dropped, but an ellipsis such as "Reading..." is kept whole.
  if (Text.ends_with('.') && !Text.ends_with("..")) Text.pop_back();
  return "tavo-cli: " + (Subject.empty() ? std::string() : Subject + ": ") + Text;
}

std::string ProgressText(const TStatusViewModel& View) {
  char percent[16];
  // ProgressBar counts tenths of a percent: 537 prints " 53.7%".
  std::snprintf(percent, sizeof percent, "%5.1f%%", View.ProgressBar / 10.0);
  std::string text = std::string(percent) + "  " + View.LastLine() + "  " + View.lblSpeed + "  " + View.lblETA;
  for (const auto& counter : View.lblCounters)
    if (!counter.ends_with(": -")) text += "  " + counter;  // only kinds actually seen
  return text;
}

TProgressLine::TProgressLine(bool Quiet) : fQuiet(Quiet), fTerminal(::isatty(STDERR_FILENO) == 1) {}

void TProgressLine::Draw(const TStatusViewModel& View) {
  // Drawing only on a new Revision keeps a loop that calls this every 50 ms from rewriting an
  // unchanged line.
  if (fQuiet || !fTerminal || View.Revision == fRevision) return;
  fRevision = View.Revision;
  std::string text = ProgressText(View);
  // A wrapped line could not be redrawn in place.
  const size_t columns = TerminalColumns();
  // On 80 columns a 100-character text keeps 79, so the cursor never reaches the last column.
  if (text.size() >= columns) text.resize(columns - 1);
  // Carriage return then erase-to-end-of-line, so a shorter text leaves no tail of the previous
  // one.
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
  fDrawn = true;
}

std::string BarText(const std::string& Name, uint64_t Done, uint64_t Total, double Seconds, size_t FilesDone,
                    size_t Files, size_t Columns) {
  constexpr int kWidth = 20;
  const double part = Total ? std::min(1.0, static_cast<double>(Done) / static_cast<double>(Total)) : 0.0;
  // Truncates: 3 of 8 bytes gives part 0.375 and 7 '#' then 13 '.'.
  const int filled = static_cast<int>(part * kWidth);
  std::string line(1, '[');
  line.append(static_cast<size_t>(filled), '#').append(static_cast<size_t>(kWidth - filled), '.').push_back(']');
  const double speed = Seconds > 0 ? static_cast<double>(Done) / Seconds : 0.0;
  // Remaining bytes over speed, rounded to whole seconds: 100 MiB left at 4 MiB/s gives 25; Done
  // past Total leaves 0.
  const int64_t left =
      speed > 0 ? static_cast<int64_t>(static_cast<double>(Total - std::min(Done, Total)) / speed + 0.5) : 0;
  char text[96];
  std::snprintf(text, sizeof text, " %5.1f%%  %.2f MiB/s  ETA: %s", part * 100.0, speed / 1048576.0,
                TimeText(left).c_str());
  line.append(text);
  if (Files > 1)
    line.append("  (").append(std::to_string(FilesDone)).append("/").append(std::to_string(Files)).append(" files)");
  line.append("  ").append(Name);
  if (line.size() >= Columns) line.resize(Columns - 1);
  return line;
}

void TProgressLine::DrawBar(const std::string& Name, uint64_t Done, uint64_t Total, double Seconds, size_t FilesDone,
                            size_t Files) {
  if (fQuiet || !fTerminal) return;
  std::fprintf(stderr, "\r\033[K%s", BarText(Name, Done, Total, Seconds, FilesDone, Files, TerminalColumns()).c_str());
  std::fflush(stderr);
  fDrawn = true;
}

void TProgressLine::Clear() {
  // With nothing drawn, no erase sequence is written, so redirected output gets none.
  if (!fDrawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  fDrawn = false;
}

void TProgressLine::PrintLine(const std::string& Text) {
  Clear();
  std::fprintf(stderr, "%s\n", Text.c_str());
  std::fflush(stderr);
}

void TTerminalDialogs::ShowError(const std::string& Text) { fLine.PrintLine("tavo-cli: " + Text); }

bool TTerminalDialogs::Confirm(const std::string& Text, const std::string&) {
  if (fForce) return true;
  fLine.Clear();
  // Without a terminal on standard input the question is still printed, answered no.
  if (::isatty(STDIN_FILENO) != 1) {
    std::fprintf(stderr, "tavo-cli: %s No (not asked without a terminal; -f overwrites)\n", Text.c_str());
    return false;
  }
  std::fprintf(stderr, "%s [y/N] ", Text.c_str());
  std::fflush(stderr);
  char answer[64] = {};
  // An interrupt while waiting makes fgets fail: that is a no.
  if (!std::fgets(answer, sizeof answer, stdin)) {
    std::fputc('\n', stderr);
    return false;
  }
  // Only these exact answers with their newline count as yes; "yEs" or an answer too long for the
  // buffer is a no.
  return std::strcmp(answer, "y\n") == 0 || std::strcmp(answer, "Y\n") == 0 || std::strcmp(answer, "yes\n") == 0 ||
         std::strcmp(answer, "YES\n") == 0 || std::strcmp(answer, "Yes\n") == 0;
}

}  // namespace tavo::cli
