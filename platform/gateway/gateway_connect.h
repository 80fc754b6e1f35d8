// Opens a TCP connection to a transparent gateway: the host's name is
// resolved (getaddrinfo: a name or a numeric address), and each of its
// addresses is tried with a non-blocking connect until one answers or the
// time given for all of them has passed. The outcome says which step failed
// and why, for the Win32 error of the layer and for the words of the tool's
// port diagnosis alike. It keeps no state and takes no lock.
#pragma once

#include <chrono>
#include <string>

#include "gateway_address.h"

namespace kv::gateway {

enum class GatewayFailure {
  kNone,
  kNoSuchHost,   // the name does not resolve
  kRefused,      // the host answered: nothing listens at the port
  kUnreachable,  // no route to the host or its network
  kTimedOut,     // no answer to the connect within the time given
  kOther,        // any other failure; `systemError` or `reason` says which
};

struct GatewayConnection {
  int fd = -1;  // connected, non-blocking, close-on-exec; -1 on failure
  GatewayFailure failure = GatewayFailure::kNone;
  int systemError = 0;  // the errno of the failure, when there is one
  std::string reason;   // the system's words for the failure
};

// The time a connect is given by default: a gateway on the local network
// answers in milliseconds, and a host that does not answer in this time is
// not there.
inline constexpr std::chrono::milliseconds kGatewayConnectLimit{5000};

GatewayConnection ConnectToGateway(const GatewayAddress& address,
                                   std::chrono::milliseconds limit = kGatewayConnectLimit);

}  // namespace kv::gateway
