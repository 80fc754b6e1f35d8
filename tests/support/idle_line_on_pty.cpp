/*
 * Opens a pseudo-terminal, keeps its master side and publishes the slave's path in an environment
 * variable until destruction.
 */
#include "support/idle_line_on_pty.h"

#include <pty.h>
#include <unistd.h>

#include <cstdlib>

namespace kv::test {

namespace {

// Number 3 gives KESTROVALDE_COM3.
std::string PortVariable(int comNumber) { return "KESTROVALDE_COM" + std::to_string(comNumber); }

}  // namespace

IdleLineOnPty::IdleLineOnPty(int comNumber) : comNumber_(comNumber) {
  char name[256] = {};
  int slave = -1;
  if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
    master_ = -1;
    return;
  }
  // The driver opens the slave side by its path.
  close(slave);
  setenv(PortVariable(comNumber_).c_str(), name, 1);
}

IdleLineOnPty::~IdleLineOnPty() {
  // If openpty failed, no variable was set and nothing needs undoing.
  if (master_ < 0) return;
  unsetenv(PortVariable(comNumber_).c_str());
  close(master_);
}

}  // namespace kv::test
