// The tool writes UTF-8 (°C, m³, the driver's status messages converted from
// GBK). A Windows console shows bytes in its own output code page, so there
// std::cout and std::cerr go through WriteConsoleW while this object lives;
// redirected to a file or a pipe they keep writing the UTF-8 bytes unchanged.
// Elsewhere a terminal takes UTF-8 as it is and this object does nothing.
#pragma once

#include <memory>

namespace kv::cli {

class ConsoleOutput {
 public:
  ConsoleOutput();
  // Flushes what is buffered and gives the streams their own buffers back.
  ~ConsoleOutput();
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

 private:
  struct Streams;
  std::unique_ptr<Streams> streams_;
};

}  // namespace kv::cli
