/*
 * Words a gateway's failure or silence for the user. For a failure it parses the name, connects
 * once more and describes how that new attempt ends, which can differ from the driver's own; for
 * silence it only parses the name and opens no connection.
 */
#include "tools/cli/common/posix/gateway_probe.h"

#include <unistd.h>

#include "gateway_address.h"
#include "gateway_connect.h"

namespace kv::cli {

std::string DescribeGatewayFailure(const std::string& name) {
  // A name that does not parse gives no host or port to try, so it is answered before any
  // connection is made.
  const std::optional<gateway::GatewayAddress> address = gateway::ParseGatewayAddress(name);
  if (!address) {
    return name +
           " is no gateway address: a gateway is tcp://HOST:PORT (a host name or "
           "address, a port from 1 to 65535)";
  }
  const std::string gateway = address->text();
  const gateway::GatewayConnection connection = gateway::ConnectToGateway(*address);
  switch (connection.failure) {
    // This attempt succeeded where the driver's did not, so the text offers a busy gateway as the
    // likely cause. The descriptor is ours to close; left open, it would occupy a gateway that
    // serves one client at a time.
    case gateway::GatewayFailure::kNone:
      close(connection.fd);
      return "the gateway " + gateway +
             " accepts a connection now: it may serve one client at a time and have been busy";
    case gateway::GatewayFailure::kNoSuchHost:
      return "the host name " + address->host + " does not resolve (" + connection.reason + ")";
    case gateway::GatewayFailure::kRefused:
      return "the gateway " + gateway + " refused the connection: nothing listens at port " +
             std::to_string(address->port) + " of " + address->host +
             " (is the gateway's TCP server on, at that port?)";
    case gateway::GatewayFailure::kUnreachable:
      return address->host + " cannot be reached (" + connection.reason + ")";
    case gateway::GatewayFailure::kTimedOut:
      return "the gateway " + gateway + " did not answer the connection within " +
             std::to_string(gateway::kGatewayConnectLimit.count() / 1000) +
             " s (no host at that address, or a firewall drops the connection)";
    case gateway::GatewayFailure::kOther:
      // Falls to the general message below, which gives the system's reason without any advice.
      break;
  }
  return "cannot connect to the gateway " + gateway + ": " + connection.reason;
}

std::string DescribeSilentGateway(const std::string& name) {
  const std::optional<gateway::GatewayAddress> address = gateway::ParseGatewayAddress(name);
  // The name as given stands in when it does not parse, so the sentence still says which gateway
  // is meant.
  const std::string gateway = address ? address->text() : name;
  return "nothing answered through the gateway " + gateway +
         ", which took the connection: its serial side's baud rate and parity are set on the "
         "gateway itself, not by --baud and --parity; or no meter is connected to it";
}

}  // namespace kv::cli
