/*
 * Resolves the host, then tries its addresses in the resolver's order under one deadline and
 * returns the first socket that connects. Each failed attempt is closed and turned into a failure
 * record, and the most telling one is returned if none connects. The deadline is taken before the
 * name lookup, so a slow lookup shortens the time left for connecting.
 */
#include "gateway_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv::gateway {

namespace {

using SteadyClock = std::chrono::steady_clock;

GatewayFailure FailureOfErrno(int error) {
  switch (error) {
    case ECONNREFUSED:
      return GatewayFailure::kRefused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
      return GatewayFailure::kUnreachable;
    case ETIMEDOUT:
      return GatewayFailure::kTimedOut;
    default:
      return GatewayFailure::kOther;
  }
}

GatewayConnection Failed(int error) {
  GatewayConnection c;
  c.failure = FailureOfErrno(error);
  c.systemError = error;
  c.reason = std::strerror(error);
  return c;
}

// Connects `fd` to `address`, waiting no later than `deadline`; 0 or the errno.
int ConnectBy(int fd, const addrinfo& address, SteadyClock::time_point deadline) {
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  // An interrupted connect goes on in the background, so EINTR is waited for like EINPROGRESS
  // instead of connecting again.
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    // The time left was rounded up to whole milliseconds: with 0.4 ms to go, poll waits 1 ms
    // instead of this reporting a time-out early.
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) continue;  // the deadline is looked at again above
    // The socket turns writable when the connect fails as well as when it succeeds; only SO_ERROR
    // tells which, with 0 for success.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
  }
}

// Which of two failures tells more: a host that refused says more than one
// that could not be reached, and either more than a time-out or anything else.
int Rank(GatewayFailure failure) {
  switch (failure) {
    case GatewayFailure::kRefused:
      return 3;
    case GatewayFailure::kUnreachable:
      return 2;
    case GatewayFailure::kTimedOut:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

GatewayConnection ConnectToGateway(const GatewayAddress& address, std::chrono::milliseconds limit) {
  const SteadyClock::time_point deadline = SteadyClock::now() + limit;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(address.port);
  if (const int error = getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
      error != 0) {
    GatewayConnection c;
    c.failure = error == EAI_SYSTEM ? FailureOfErrno(errno) : GatewayFailure::kNoSuchHost;
    if (error == EAI_SYSTEM) c.systemError = errno;
    c.reason = error == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(error);
    return c;
  }
  GatewayConnection outcome = Failed(ETIMEDOUT);
  outcome.failure = GatewayFailure::kNoSuchHost;  // replaced by the first address tried
  bool tried = false;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd =
        socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    // An address whose socket cannot be created, such as one of an unsupported family, is passed
    // over and does not count as tried.
    if (fd < 0) continue;
    const int error = ConnectBy(fd, *a, deadline);
    if (error == 0) {
      // Telegrams are short and a reply is awaited: they go out at once.
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      freeaddrinfo(found);
      GatewayConnection connected;
      // The open descriptor passes to the caller, who must close it; it stays non-blocking.
      connected.fd = fd;
      return connected;
    }
    close(fd);
    GatewayConnection failed = Failed(error);
    // The first failure must replace the placeholder even at rank 0, hence the test of `tried`.
    // After that only a higher rank wins: a time-out (1) gives way to a refusal (3), which a later
    // unreachable address (2) does not displace.
    if (!tried || Rank(failed.failure) > Rank(outcome.failure)) outcome = failed;
    tried = true;
    if (SteadyClock::now() >= deadline) break;
  }
  freeaddrinfo(found);
  if (!tried) outcome = Failed(errno != 0 ? errno : EAFNOSUPPORT);
  return outcome;
}

}  // namespace kv::gateway
