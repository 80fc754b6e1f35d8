// A program of the build run with its standard error on a pseudo-terminal,
// as a user at a terminal runs it, and its standard output in a pipe; stopped
// by its pid if it outlives the test's patience.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace kv::test {

struct TerminalRun {
  int status = -1;       // the exit status; -1 when it did not exit in time
  std::string output;    // standard output
  std::string terminal;  // what it wrote to the terminal: its standard error
};

inline TerminalRun RunWithErrorsOnATerminal(std::vector<std::string> argv,
                                            std::chrono::seconds patience) {
  TerminalRun run;
  int master = -1;
  int terminal = -1;
  int out[2] = {-1, -1};
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return run;
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, terminal);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(terminal);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  bool outOpen = pid > 0;
  bool terminalOpen = pid > 0;
  char buffer[4096];
  while ((outOpen || terminalOpen) && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {terminalOpen ? master : -1, POLLIN, 0}};
    if (poll(fds, 2, 100) <= 0) continue;
    if (fds[0].revents != 0) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n > 0) run.output.append(buffer, static_cast<std::size_t>(n));
      outOpen = n > 0;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) run.terminal.append(buffer, static_cast<std::size_t>(n));
      terminalOpen = n > 0;  // EIO once the last writer has gone
    }
  }
  if (pid > 0) {
    int status = 0;
    if (outOpen || terminalOpen) kill(pid, SIGKILL);
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && !outOpen && !terminalOpen) {
      run.status = WEXITSTATUS(status);
    }
  }
  close(out[0]);
  close(master);
  return run;
}

}  // namespace kv::test
