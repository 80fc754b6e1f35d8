// The far end of the serial line a port under test opens: on Linux the master
// of a pseudo-terminal, under Wine a second COM port joined to the first by a
// pseudo-terminal pair (tests/serial/run-with-pty-pair.sh). Waits end on the
// line's own readiness, never on a fixed sleep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::test {

class PortPeer {
 public:
  virtual ~PortPeer() = default;

  // A fresh line, or nullptr with the reason in `whyNot`.
  static std::unique_ptr<PortPeer> Open(std::string& whyNot);

  // The name the port under test opens.
  virtual std::string portName() const = 0;
  // Sends bytes towards the port.
  virtual bool Send(const std::vector<std::uint8_t>& bytes) = 0;
  // Collects what the port sent, until `count` bytes have come or
  // `timeoutMs` has passed.
  virtual std::vector<std::uint8_t> Collect(std::size_t count, int timeoutMs) = 0;
};

}  // namespace kv::test
