// The master's frames as a meter on a pseudo-terminal receives them: bytes
// that arrive in pieces, gathered until a whole frame is at the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::test {

// The length of the frame at the front of `pending` once it has fully
// arrived: a short frame 10 C A CS 16 or a long frame 68 L L 68 ... 16.
// Bytes in front that start no frame are dropped. 0 while it is still coming.
inline std::size_t WholeFrameAtFront(std::vector<std::uint8_t>& pending) {
  while (!pending.empty() && pending[0] != 0x10 && pending[0] != 0x68) {
    pending.erase(pending.begin());
  }
  if (pending.empty()) return 0;
  if (pending[0] == 0x10) return pending.size() >= 5 ? 5 : 0;
  if (pending.size() < 2) return 0;
  const std::size_t size = pending[1] + 6u;
  return pending.size() >= size ? size : 0;
}

}  // namespace kv::test
