// What the value information block of an EN 13757-3 data record (the VIF
// and its VIFE chain) says about the value: the quantity, its unit, the power
// of ten it is multiplied by, and how the value bytes are to be read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::records {

// The quantities the tool tells apart by more than their name: the ones the
// meter driver reads, and the time points whose value is a date.
enum class Measure : std::uint8_t {
  kOther,
  kEnergy,
  kVolume,
  kMass,
  kOnTime,
  kOperatingTime,
  kPower,
  kVolumeFlow,
  kMassFlow,
  kFlowTemperature,
  kReturnTemperature,
  kTemperatureDifference,
  kExternalTemperature,
  kPressure,
  kDate,      // time point, date (VIF 6C)
  kDateTime,  // time point, date and time (VIF 6D)
  kFabricationNumber,
  kEnhancedIdentification,
  kBusAddress,
  kErrorFlags,
  kDigitalInput,
  kManufacturerSpecific,
};

// How the value bytes are read beyond what the DIF's data field says.
enum class ValueForm : std::uint8_t {
  kNumber,            // scaled by 10^scale
  kTimePoint,         // a date or time whose type (G, F, I, J) the value's size gives
  kBits,              // flags: integers in hexadecimal, unscaled
  kManufacturerCode,  // three letters packed into 16 bits, as in the data header
};

struct ValueInformation {
  Measure measure = Measure::kOther;
  std::string quantity;  // "energy", "volume flow", "error flags"
  std::string unit;      // "Wh", "m³/h", "°C"; empty for a number without one
  int scale = 0;         // the value is multiplied by 10^scale
  ValueForm form = ValueForm::kNumber;
  // What the VIFEs add to the quantity ("per hour", "maximum of the limit
  // exceeds", "error: data overflow"), and codes the tables do not hold.
  std::vector<std::string> notes;
};

// The meaning of the VIF, its VIFEs (the whole chain, for FB and FD the
// table entry first) and, for the plain-text VIF 7C/FC, its text.
ValueInformation DescribeValueInformation(std::uint8_t vif, std::span<const std::uint8_t> vifes,
                                          std::string_view plainText);

}  // namespace kv::records
