/*
 * Words the reason why a TCP gateway gives no meter data, for the two cases of a connection that
 * failed and of one that stayed silent. The first case connects once more to find the cause; the
 * second works from the name alone.
 */
#include "tools/cli/posix/gateway_probe.h"

#include <unistd.h>

#include "platform/posix/gateway_address.h"
#include "platform/posix/gateway_connect.h"

namespace kv::cli {

std::string DescribeGatewayFailure(const std::string& name) {
  const std::optional<posix::GatewayAddress> address = posix::ParseGatewayAddress(name);
  if (!address) {
    return name +
           " is no gateway address: a gateway is tcp://HOST:PORT (a host name or "
           "address, a port from 1 to 65535)";
  }
  const std::string gateway = address->text();
  // This is a fresh attempt, so its outcome can differ from that of the failure being explained.
  const posix::GatewayConnection connection = posix::ConnectToGateway(*address);
  switch (connection.failure) {
    case posix::GatewayFailure::kNone:
      // The connection served only as a test and is closed at once, which also frees a gateway
      // that takes one client at a time.
      close(connection.fd);
      return "the gateway " + gateway +
             " accepts a connection now: it may serve one client at a time and have been busy";
    case posix::GatewayFailure::kNoSuchHost:
      return "no host named " + address->host + " is known (" + connection.reason + ")";
    case posix::GatewayFailure::kRefused:
      return "the gateway " + gateway + " refused the connection: nothing listens at port " +
             std::to_string(address->port) + " of " + address->host +
             " (is the gateway's TCP server on, at that port?)";
    case posix::GatewayFailure::kUnreachable:
      return address->host + " cannot be reached (" + connection.reason + ")";
    case posix::GatewayFailure::kTimedOut:
      return "the gateway " + gateway + " did not answer the connection within " +
             std::to_string(posix::kGatewayConnectLimit.count() / 1000) +
             " s (no host at that address, or a firewall drops the connection)";
    // Leaves the switch for the general sentence below, which carries the system's reason.
    case posix::GatewayFailure::kOther:
      break;
  }
  return "cannot connect to the gateway " + gateway + ": " + connection.reason;
}

std::string DescribeSilentGateway(const std::string& name) {
  const std::optional<posix::GatewayAddress> address = posix::ParseGatewayAddress(name);
  // A name that does not parse is shown as it was given.
  const std::string gateway = address ? address->text() : name;
  return "nothing answered through the gateway " + gateway +
         ", which took the connection: its serial side's baud rate and parity are set on the "
         "gateway itself, not by --baud and --parity; or no meter is connected to it";
}

}  // namespace kv::cli
