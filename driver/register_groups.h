// Register groups a driver offers, their address formats, and the parsers that
// turn the address texts users type (PARA5, Unit23) into RegisterAddress records
// and device-address texts into numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/host_records.h"

namespace kv {

inline constexpr int kMaxAddressParts = 4;
inline constexpr int kDataTypeBits = 9;          // data types are bits 0..8
inline constexpr std::size_t kGroupNameSize = 40;
// Names must fit the 32-byte name field of GroupInfo with their terminator.
inline constexpr std::size_t kMaxGroupNameLength = kGroupInfoNameSize - 1;

struct AddressFormat {
  std::uint16_t type;
  std::int32_t partCount;
  char separator[4];
  std::int32_t minimum[kMaxAddressParts];
  std::int32_t maximum[kMaxAddressParts];
  std::int32_t width[kMaxAddressParts];
  std::int32_t radix;
};

struct RegisterGroup {
  std::vector<AddressFormat> formats;
  char name[kGroupNameSize];
  std::int32_t flags;
  std::int32_t typeMask[2];  // held twice, as GroupInfo reports it
  std::uint16_t formatCount;
};

class RegisterGroupTable {
 public:
  RegisterGroupTable() = default;
  virtual ~RegisterGroupTable() = default;

  // Adds a group with one default format per data-type bit of the mask.
  // 0 for a null name or one too long for GroupInfo.
  int AppendGroup(const char* name, std::int32_t typeMask, std::int32_t flags);

  // Sets the format of one data type of a named group (exact name). Each array
  // holds partCount values and may be null. 0 when no group of that name has
  // the type, when partCount exceeds four parts, or for a negative width.
  int SetAddressFormat(const char* name, std::int16_t type, std::int32_t partCount,
                       std::int32_t radix, char separator, const std::int32_t* minimums,
                       const std::int32_t* maximums, const std::int32_t* widths);

  // 0 (rule unchanged) for radix -1 or minimum > maximum.
  int SetDeviceAddressRule(std::int32_t radix, std::int32_t minimum, std::int32_t maximum);

  // Reads a whole device-address text by the rule; writes value only on success.
  [[nodiscard]] int ParseDeviceNumber(const char* text, std::int32_t* value) const;

  // Fills groupIndex and the numbers of address from text, for the data type
  // the caller set in address->dataType. Fields written before a refusal stay.
  [[nodiscard]] int ParseAddressText(const char* text, RegisterAddress* address) const;

  std::uint32_t groupCount() const { return static_cast<std::uint32_t>(groups_.size()); }
  const RegisterGroup& group(std::uint32_t index) const { return groups_[index]; }
  std::int32_t deviceMinimum() const { return deviceMinimum_; }
  std::int32_t deviceMaximum() const { return deviceMaximum_; }
  std::int32_t deviceRadix() const { return deviceRadix_; }

 private:
  std::vector<RegisterGroup> groups_;
  std::int32_t deviceMinimum_ = 0;
  std::int32_t deviceMaximum_ = 255;
  std::int32_t deviceRadix_ = 10;
};

// Reads one number part of an address. width > 0: exactly width digits;
// width 0: one or more digits up to the first non-digit. value holds the digits
// read so far even when the part is refused.
[[nodiscard]] int ParseNumberPart(const char* text, std::int32_t* value, std::int32_t width,
                    std::int32_t minimum, std::int32_t maximum, std::int32_t radix);

}  // namespace kv
