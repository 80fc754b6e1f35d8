/*
 * Passes one request to the driver's line access and copies what came back into a reply of its
 * own. The receive buffer is reused by the next exchange.
 */
#include "tools/scan/line_access_scan_line.h"

#include "tools/scan/port_error_text.h"

namespace kv::scan {

std::optional<LineReply> LineAccessScanLine::Exchange(std::span<const std::uint8_t> request,
                                                      std::uint32_t listenMs,
                                                      std::string* failure) {
  std::int32_t received = 0;
  std::uint32_t lineErrors = 0;
  const HRESULT result =
      access_.Exchange(request.data(), static_cast<std::int32_t>(request.size()), listenMs,
                       buffer_.data(), kCapacity, &received, &lineErrors);
  if (FAILED(result)) {
    // A zero port error means the call failed without a port error to report, hence the general
    // text.
    const std::uint32_t error = access_.PortError();
    *failure = error != 0 ? PortErrorText(error) : "the exchange failed";
    return std::nullopt;
  }
  LineReply reply;
  // Silence is a success with zero bytes, not a failure.
  reply.bytes.assign(buffer_.begin(), buffer_.begin() + received);
  reply.lineErrors = lineErrors != 0;
  return reply;
}

}  // namespace kv::scan
