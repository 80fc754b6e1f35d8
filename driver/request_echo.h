// Local echo. Some level converters hand every byte the master sends back to
// it before the slaves' answer. A slave never sends a master's telegram, so a
// reply that begins with an exact copy of the request carries that copy in
// front of the answer, and the copy is dropped before the answer is judged.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mbus/link_layer.h"

namespace kv {

enum class EchoAtHead {
  kNone,     // the reply does not begin with the request
  kPartial,  // what has come so far is the request's beginning (or nothing yet)
  kWhole,    // the reply begins with the whole request
};

[[nodiscard]] inline EchoAtHead FindEchoAtHead(std::span<const std::uint8_t> reply,
                                 std::span<const std::uint8_t> request) {
  const std::size_t compared = std::min(reply.size(), request.size());
  if (request.empty() || !std::equal(reply.begin(), reply.begin() + compared, request.begin())) {
    return EchoAtHead::kNone;
  }
  return reply.size() >= request.size() ? EchoAtHead::kWhole : EchoAtHead::kPartial;
}

// A copy of the request, kept on the stack while the reply overwrites the
// exchange buffer. A request longer than an M-Bus long frame can be is kept
// as empty, and no echo of it is looked for.
class RequestCopy {
 public:
  explicit RequestCopy(std::span<const std::uint8_t> request) {
    if (request.size() > kLongestFrameBytes) return;
    std::copy(request.begin(), request.end(), bytes_.begin());
    size_ = request.size();
  }
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }

 private:
  std::array<std::uint8_t, kLongestFrameBytes> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace kv
