/*
 * Turns the COMMTIMEOUTS of a port into absolute limits in microseconds for a single read or
 * write. For fixes a read's limits once, from its start, and Over and NextTimeLimit then judge
 * them against the bytes read so far. WriteDeadline yields a write's one limit.
 */
#include <algorithm>

#include "comm_device.h"

namespace kv::posix {

namespace {

constexpr Micros FromMillis(std::uint64_t ms) { return ms * 1000u; }

}  // namespace

ReadPolicy ReadPolicy::For(const COMMTIMEOUTS& t, DWORD length, Micros start) {
  ReadPolicy p;
  const DWORD interval = t.ReadIntervalTimeout;
  const DWORD multiplier = t.ReadTotalTimeoutMultiplier;
  const DWORD constant = t.ReadTotalTimeoutConstant;
  if (interval == MAXDWORD && multiplier == 0 && constant == 0) {
    p.immediate = true;
    return p;
  }
  if (interval == MAXDWORD && multiplier == MAXDWORD && constant != 0 && constant != MAXDWORD) {
    p.anyByte = true;
    p.deadline = start + FromMillis(constant);
    return p;
  }
  // MAXDWORD as the interval together with a total time-out means no interval
  // limit: the read runs to its length or to the total time-out.
  if (interval != 0 && interval != MAXDWORD) p.interval = FromMillis(interval);
  // With multiplier 2, constant 50 and length 10 the limit is 70 ms, so start + 70000. The product
  // is taken in 64 bits, as two large DWORDs would wrap.
  if (multiplier != 0 || constant != 0)
    p.deadline = start + FromMillis(static_cast<std::uint64_t>(multiplier) * length + constant);
  return p;
}

bool ReadPolicy::Over(DWORD done, DWORD length, Micros lastByteAt, Micros now) const {
  if (done >= length || immediate) return true;
  if (anyByte && done > 0) return true;
  return now >= NextTimeLimit(done, lastByteAt);
}

Micros ReadPolicy::NextTimeLimit(DWORD done, Micros lastByteAt) const {
  Micros limit = deadline;
  // The interval counts from the last byte, so before the first one only the total time-out
  // applies.
  if (done > 0 && interval != kForever) limit = std::min(limit, lastByteAt + interval);
  return limit;
}

Micros WriteDeadline(const COMMTIMEOUTS& t, DWORD length, Micros start) {
  if (t.WriteTotalTimeoutMultiplier == 0 && t.WriteTotalTimeoutConstant == 0) return kForever;
  return start + FromMillis(static_cast<std::uint64_t>(t.WriteTotalTimeoutMultiplier) * length +
                            t.WriteTotalTimeoutConstant);
}

}  // namespace kv::posix
