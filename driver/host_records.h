// Records that cross IDeviceDriver. The host allocates and fills them and reads
// them by offset, so every offset and width here is fixed by the host (i686,
// little-endian). The static_asserts below hold those offsets in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// Data-type codes: single bits; a group's type mask is their OR.
enum DataType : std::int32_t {
  kTypeInt16 = 8,
  kTypeInt32 = 32,
  kTypeFloat = 128,
  kTypeText = 256,
};

struct RegisterAddress {
  std::int16_t groupIndex;  // out: position of the group in the group list
  std::uint8_t reserved0[2];
  std::int32_t number;      // out: first number part
  std::int16_t number2;     // out: second part (formats of 2+ parts)
  std::int16_t number3;     // out: third part (3+ parts)
  std::int16_t number4;     // out: fourth part (4 parts)
  std::uint8_t reserved1[10];
  std::int16_t dataType;    // in: the data type the host asks for
  std::uint8_t reserved2[2];
};

inline constexpr std::size_t kValueTextSize = 36;

struct RegisterValue {
  std::uint8_t reserved0[12];
  std::int16_t int16Value;  // data type 8
  std::uint8_t reserved1[6];
  std::int32_t int32Value;  // data type 32
  std::uint8_t reserved2[4];
  float floatValue;         // data type 128
  char text[kValueTextSize];  // data type 256
};

inline constexpr std::size_t kGroupInfoNameSize = 32;

struct GroupInfo {
  char name[kGroupInfoNameSize];
  std::int32_t zero;        // always 0
  std::int32_t maxValue;    // always 255
  std::int32_t flags;
  std::int32_t typeMask;
  std::int32_t typeMask2;   // the type mask again
};

struct PortConfig {
  std::int16_t comIndex;    // 0-based COM port number
  std::uint8_t reserved0[2];
  std::int32_t baudIndex;
  std::int16_t dataBits8;   // nonzero: 8 data bits, zero: 7
  std::int16_t twoStopBits; // nonzero: two stop bits, zero: one
  std::int16_t parityIndex; // odd, even, none, mark, space
  std::int16_t rtsMode;     // 1 or 2: raise RTS while sending
  std::int32_t timeout;     // reply time-out, ms
};

// A port token packs the low 16 bits of the port's two handles; 0 = none yet.
using PortToken = std::uint32_t;

inline constexpr std::size_t kDeviceSetupTokenOffset = 72;

struct DeviceSetup {
  // The host's own pointer. On 64-bit builds it is a native pointer at the same
  // offset; the token stays a 32-bit field at offset 72.
  const PortConfig* portConfig;
  std::uint8_t hostData[kDeviceSetupTokenOffset - sizeof(const PortConfig*)];
  PortToken portToken;
};

static_assert(offsetof(RegisterAddress, groupIndex) == 0);
static_assert(offsetof(RegisterAddress, number) == 4);
static_assert(offsetof(RegisterAddress, number2) == 8);
static_assert(offsetof(RegisterAddress, number3) == 10);
static_assert(offsetof(RegisterAddress, number4) == 12);
static_assert(offsetof(RegisterAddress, dataType) == 24);
static_assert(sizeof(RegisterAddress) == 28);

static_assert(offsetof(RegisterValue, int16Value) == 12);
static_assert(offsetof(RegisterValue, int32Value) == 20);
static_assert(offsetof(RegisterValue, floatValue) == 28);
static_assert(offsetof(RegisterValue, text) == 32);
static_assert(sizeof(RegisterValue) == 68);

static_assert(offsetof(GroupInfo, zero) == 32);
static_assert(offsetof(GroupInfo, maxValue) == 36);
static_assert(offsetof(GroupInfo, flags) == 40);
static_assert(offsetof(GroupInfo, typeMask) == 44);
static_assert(offsetof(GroupInfo, typeMask2) == 48);
static_assert(sizeof(GroupInfo) == 52);

static_assert(offsetof(PortConfig, comIndex) == 0);
static_assert(offsetof(PortConfig, baudIndex) == 4);
static_assert(offsetof(PortConfig, dataBits8) == 8);
static_assert(offsetof(PortConfig, twoStopBits) == 10);
static_assert(offsetof(PortConfig, parityIndex) == 12);
static_assert(offsetof(PortConfig, rtsMode) == 14);
static_assert(offsetof(PortConfig, timeout) == 16);
static_assert(sizeof(PortConfig) == 20);

static_assert(offsetof(DeviceSetup, portConfig) == 0);
static_assert(offsetof(DeviceSetup, portToken) == kDeviceSetupTokenOffset);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(void*) == 4);
static_assert(offsetof(DeviceSetup, hostData) == 4);
static_assert(sizeof(DeviceSetup) == 76);
#endif

}  // namespace kv
