// One run of `kestrovalde` for tests, with its standard output and standard
// error apart; standard error on a pseudo-terminal when asked, as a person
// at a terminal sees it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "read/terminal_capture.h"
#include "support/child_process.h"

namespace kv::test {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;  // on a terminal: the lines it shows in the end
  std::string raw;  // on a terminal: every byte written to it
};

inline ToolRun RunProgram(const std::vector<std::string>& argv, bool onTerminal = false) {
  ToolRun run;
  if (onTerminal) {
    TerminalCapture terminal;
    ChildProcess child(argv, ChildProcess::ErrorsTo{terminal.terminal()});
    run.status = child.Finish(&run.out);
    run.raw = terminal.Stop();
    for (const std::string& line : TerminalCapture::Shown(run.raw)) run.err += line + "\n";
    return run;
  }
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) return run;
  {
    ChildProcess child(argv, ChildProcess::ErrorsTo{errors[1]});
    close(errors[1]);
    run.status = child.Finish(&run.out);
  }
  char buffer[4096];
  for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) {
    run.err.append(buffer, static_cast<std::size_t>(got));
  }
  close(errors[0]);
  run.raw = run.err;
  return run;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace kv::test
