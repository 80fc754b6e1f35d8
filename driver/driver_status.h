// The driver's last status: a code from a fixed table of ten messages, plus a
// custom text for code 9. Messages are GBK (code page 936) byte strings.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

enum StatusCode : std::int32_t {
  kStatusOk = 0,
  kStatusInitFailed = 1,
  kStatusBadDeviceAddress = 2,
  kStatusRegisterNotSupported = 3,
  kStatusBadDataType = 4,
  kStatusReadFailed = 5,
  kStatusWriteFailed = 6,
  kStatusTimeout = 7,
  kStatusUnknown = 8,
  kStatusCustom = 9,
};

inline constexpr int kStatusMessageCount = 10;

// The constant message of a code 0..9 (code 9's table entry included).
const char* StatusMessage(std::int32_t code);

class DriverStatus {
 public:
  // Stores codes 0..8 and returns 1; refuses 9 and anything outside the
  // table, returning 0 with the code unchanged.
  std::int32_t SetCode(std::int32_t code);

  // Message of the current code (the custom text for code 9). With a nonzero
  // reset flag the code becomes 0 after the message has been chosen.
  const char* GetText(std::int32_t reset);

  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_ = kStatusOk;
  std::string customText_;
};

}  // namespace kv
