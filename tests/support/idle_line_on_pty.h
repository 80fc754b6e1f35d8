// A pseudo-terminal with nobody on the far end but the test, which holds its
// master side open: a port that a driver can open and close over and over.
// The driver reaches it as COM<n> (KESTROVALDE_COM<n>, set with setenv: make
// every line before the threads that use the driver start).
#pragma once

#include <string>

namespace kv::test {

class IdleLineOnPty {
 public:
  explicit IdleLineOnPty(int comNumber);
  ~IdleLineOnPty();
  IdleLineOnPty(const IdleLineOnPty&) = delete;
  IdleLineOnPty& operator=(const IdleLineOnPty&) = delete;

  bool isOpen() const { return master_ >= 0; }
  int comNumber() const { return comNumber_; }

 private:
  int comNumber_;
  int master_ = -1;
};

}  // namespace kv::test
