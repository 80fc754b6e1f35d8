// PortPeer over a pseudo-terminal: the port opens the slave through the
// KESTROVALDE_COMn variable this line sets, the test talks on the master.
#pragma once

#include <memory>
#include <string>

#include "support/port_peer.h"

namespace kv::test {

class PortPeerOnPty final : public PortPeer {
 public:
  static std::unique_ptr<PortPeerOnPty> Create(std::string& whyNot);
  ~PortPeerOnPty() override;

  std::string portName() const override;
  bool Send(const std::vector<std::uint8_t>& bytes) override;
  std::vector<std::uint8_t> Collect(std::size_t count, int timeoutMs) override;

  // The slave's path and a descriptor of it, for looking at the terminal
  // from outside the port.
  const std::string& path() const { return path_; }
  int slave() const { return slave_; }
  // Waits until input is waiting for the port.
  bool WaitForInput(int timeoutMs);
  // Closes the master: the port's side hangs up.
  void HangUp();

 private:
  PortPeerOnPty(int master, int slave, std::string path, int comNumber);

  int master_;
  int slave_;
  std::string path_;
  int comNumber_;
  std::string variable_;
};

}  // namespace kv::test
