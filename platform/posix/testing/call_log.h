// A record of the Win32 calls made on virtual devices and of Sleep, in the
// order they were made, with their virtual times. Exchange tests count poll
// and read cycles and check their timing from it. The virtual clock keeps one
// and fills it through the layer's hooks (Clock::OnSleep, CommDevice::Record).
// Single-threaded, like the virtual clock and line that fill it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "call_kinds.h"
#include "clock.h"
#include "win32_api.h"

namespace kv::posix {

struct CallRecord {
  Call call;
  Micros time;           // when the call was made
  DWORD argument;        // read/write length, mask, purge flags, escape function,
                         // sleep milliseconds, GetOverlappedResult's wait flag
  DWORD result;          // Win32 error the call returned with: 0, 997 (pending) or a failure
  DWORD transferred;     // bytes a read or write moved (known once it completed)
  DWORD completionError; // error the operation completed with (reads, writes, event waits)
  Micros completedAt;    // when it completed; kForever while it has not
};

class CallLog {
 public:
  static constexpr std::size_t kNone = kNoRecord;

  std::size_t Add(Call call, Micros time, DWORD argument, DWORD result, DWORD transferred = 0);
  void Complete(std::size_t index, Micros time, DWORD error, DWORD transferred);
  void Clear() { records_.clear(); }

  const std::vector<CallRecord>& records() const { return records_; }
  std::size_t Count(Call call) const;
  std::vector<CallRecord> Of(Call call) const;

 private:
  std::vector<CallRecord> records_;
};

}  // namespace kv::posix
