// A program of the build run as its own process, its standard output
// captured, stopped by its pid. For tests of the command-line tool.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace kv::test {

class ChildProcess {
 public:
  static constexpr auto kGenerous = std::chrono::seconds(30);

  // With mergeErrors, standard error goes where standard output goes.
  explicit ChildProcess(std::vector<std::string> argv, bool mergeErrors = false)
      : ChildProcess(std::move(argv), mergeErrors ? kMergeErrors : kDropErrors) {}

  // Standard error to `errors.fd` (a pipe, a pseudo-terminal's slave side),
  // which the child gets as its own; the caller keeps and closes its copy.
  struct ErrorsTo {
    int fd;
  };
  ChildProcess(std::vector<std::string> argv, ErrorsTo errors)
      : ChildProcess(std::move(argv), errors.fd) {}

  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line of standard output, without its newline.
  std::string ReadLine() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd pfd{out_, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  // Everything it prints until it exits, and its exit status (-1 when it did
  // not exit normally in time).
  int Finish(std::string* output) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    char buffer[4096];
    for (;;) {
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      pollfd pfd{out_, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      if (output != nullptr) output->append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Sends the signal; the caller reads on.
  void Signal(int signal) { kill(pid_, signal); }

  // Sends the signal and waits for the exit status.
  int Stop(int signal = SIGTERM) {
    kill(pid_, signal);
    return Finish(nullptr);
  }

 private:
  static constexpr int kMergeErrors = -1;
  static constexpr int kDropErrors = -2;

  ChildProcess(std::vector<std::string> argv, int errors) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (errors == kMergeErrors) {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    } else if (errors == kDropErrors) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
  }

  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace kv::test
