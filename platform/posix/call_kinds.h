// The Win32 calls of the layer by kind. A device sees them through its hooks
// (CommDevice::Record, TakeFault); the call log of the test doubles records
// them. Nothing of the layer itself keeps a record.
#pragma once

#include <cstddef>

namespace kv::posix {

enum class Call {
  kCreateFile,
  kCloseHandle,
  kSetupComm,
  kGetCommState,
  kSetCommState,
  kGetCommMask,
  kSetCommMask,
  kWaitCommEvent,
  kGetCommTimeouts,
  kSetCommTimeouts,
  kReadFile,
  kWriteFile,
  kGetOverlappedResult,
  kCancelIo,
  kPurgeComm,
  kClearCommError,
  kEscapeCommFunction,
  kSleep,
};

// What a Record hook returns when it keeps no record.
inline constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);

}  // namespace kv::posix
