// A TCP gateway (tcp://HOST:PORT) that the driver could not open, or through
// which nothing answered, in plain words: the tool connects to it once more
// the way the driver's POSIX layer does (the same parsing, resolution and
// bounded connect) and says which step fails: "the host name ... does not
// resolve", "... refused the connection: nothing listens at port 10001".
#pragma once

#include <string>

namespace kv::cli {

// Why the gateway `name` does not open.
std::string DescribeGatewayFailure(const std::string& name);

// For a gateway that opened but through which nothing answered.
std::string DescribeSilentGateway(const std::string& name);

}  // namespace kv::cli
