// SPDX-License-Identifier: MIT
// A fixture that runs the built tavo-cli as a user would, in a fresh folder, and collects
// its exit status and both output streams.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace tavo::test {

inline const std::string kCli = std::string(TAVO_BINARY_DIR) + "/apps/cli/tavo-cli";

struct TResult {
  int Status = -1;  // exit status, or 128 + signal
  std::string Out, Err;
};

class TCliFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli << " is built with the tests"; }

  // Starts the program with stdin from /dev/null (no terminal to ask) and a private
  // configuration folder, so no saved user presets take part.
  pid_t Spawn(const std::vector<std::string>& Args, const std::string& Cwd = std::string(), int Stdin = -1) {
    return SpawnProgram(kCli, Args, Cwd, Stdin);
  }

  // Stdin: a descriptor for standard input instead of /dev/null (made with O_CLOEXEC, so
  // that the child holds no other end of a pipe).
  pid_t SpawnProgram(const std::string& Program, const std::vector<std::string>& Args, const std::string& Cwd,
                     int Stdin = -1) {
    const std::string out = dir / "stdout", err = dir / "stderr";
    const std::string config = "XDG_CONFIG_HOME=" + (dir / "config");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = Stdin >= 0 ? Stdin : ::open("/dev/null", O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::putenv(const_cast<char*>(config.c_str()));
      ::setenv("CLI", kCli.c_str(), 1);
      if (!Cwd.empty() && ::chdir(Cwd.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(Program.c_str())};
      for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(Program.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }

  TResult Wait(pid_t Pid) {
    int status = 0;
    ::waitpid(Pid, &status, 0);
    TResult r;
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = ReadFile(dir / "stdout");
    r.Err = ReadFile(dir / "stderr");
    return r;
  }

  TResult Run(const std::vector<std::string>& Args, const std::string& Cwd = std::string()) {
    return Wait(Spawn(Args, Cwd));
  }

  // Runs a shell script with $CLI set to the program, in the test's folder.
  TResult Shell(const std::string& Script) { return Wait(SpawnProgram("/bin/sh", {"-c", Script}, dir.Path())); }

  std::vector<std::string> PartFiles() const { return tavo::test::PartFiles(dir.Path()); }

  // Waits (a minute at most) until Ready holds.
  static bool WaitUntil(const std::function<bool()>& Ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Ready()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Threads of a running program: a job's worker makes it more than one.
  static size_t Threads(pid_t Pid) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++n;
    return n;
  }

  // Bytes written into a pipe that its reader has not taken yet.
  static int Unread(int Pipe) {
    int n = 0;
    return ::ioctl(Pipe, FIONREAD, &n) == 0 ? n : -1;
  }

  TTempDir dir;
};

}  // namespace tavo::test
