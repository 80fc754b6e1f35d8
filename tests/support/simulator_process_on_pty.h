// `kestrovalde simulate --pty` as a process of its own: the line the tool's
// end-to-end tests read, at 38400 baud with a 2 ms response delay, with
// further options behind. Its first line is its pseudo-terminal's path.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace kv::test {

inline std::vector<std::string> SimulatorOnPtyCommand(const std::string& tool,
                                                      const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {tool, "simulate", "--pty", "--baud", "38400", "--delay", "2"};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

// Starts it as `process`; returns the path of its pseudo-terminal.
inline std::string StartSimulatorOnPty(const std::string& tool,
                                       const std::vector<std::string>& options,
                                       std::unique_ptr<ChildProcess>& process) {
  process = std::make_unique<ChildProcess>(SimulatorOnPtyCommand(tool, options));
  EXPECT_TRUE(process->started());
  return process->ReadLine();
}

}  // namespace kv::test
