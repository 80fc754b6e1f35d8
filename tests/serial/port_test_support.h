// Small helpers shared by the serial port tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "serial/com_port.h"

namespace kv::test {

using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

inline long long MillisSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

// The DCB's 32-bit flag word (fBinary at bit 0), as the host's tables give it.
inline DWORD FlagWord(const DCB& dcb) {
  DWORD word = 0;
  std::memcpy(&word, reinterpret_cast<const BYTE*>(&dcb) + 8, sizeof word);
  return word;
}

inline DCB ReadDcb(HANDLE file) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  EXPECT_TRUE(GetCommState(file, &dcb));
  return dcb;
}

// Receives with the port's own event and returns what came.
inline Bytes ReceiveBytes(CComPort& port, DWORD length, DWORD timeout, DWORD expectedResult = 0) {
  Bytes buffer(length);
  DWORD received = 77;
  EXPECT_EQ(expectedResult, port.Receive(buffer.data(), length, &received, nullptr, timeout));
  buffer.resize(received);
  return buffer;
}

}  // namespace kv::test
