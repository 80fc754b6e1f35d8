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

namespace kv {

enum class EchoAtHead {
  kNone,     // the reply does not begin with the request
  kPartial,  // what has come so far is the request's beginning (or nothing yet)
  kWhole,    // the reply begins with the whole request
};

inline EchoAtHead FindEchoAtHead(std::span<const std::uint8_t> reply,
                                 std::span<const std::uint8_t> request) {
  const std::size_t compared = std::min(reply.size(), request.size());
  if (request.empty() || !std::equal(reply.begin(), reply.begin() + compared, request.begin())) {
    return EchoAtHead::kNone;
  }
  return reply.size() >= request.size() ? EchoAtHead::kWhole : EchoAtHead::kPartial;
}

// A copy of the request, kept on the stack while the reply overwrites the
// exchange buffer. An M-Bus long frame is 261 bytes at most; a longer request
// is kept as empty, and no echo of it is looked for.
class RequestCopy {
 public:
  static constexpr std::size_t kLongestRequest = 261;

  explicit RequestCopy(std::span<const std::uint8_t> request) {
    if (request.size() > kLongestRequest) return;
    std::copy(request.begin(), request.end(), bytes_.begin());
    size_ = request.size();
  }
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }

 private:
  std::array<std::uint8_t, kLongestRequest> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace kv
