// What each register of the meter driver holds, for the tool's tables: the
// meaning of "PARA" 0-23 and "Time" 0-7, and the unit a unit factor names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv::records {

enum class Quantity {
  kIdentification,
  kEnergy,
  kVolume,
  kFlowTemperature,
  kReturnTemperature,
  kTemperatureDifference,
  kVolumeFlow,
  kPower,
  kOperatingTime,
  kBusAddress,
  kErrorFlags,
  kDigitalInput,
  kDate,
  kDateTime,
};

struct RegisterInfo {
  std::string_view meaning;
  Quantity quantity;
  // Read as a 32-bit integer (data type 32) rather than a float (128).
  bool integer;
  // Decoding stores a unit factor beside the value ("Unit" register).
  bool hasUnitFactor;
};

inline constexpr std::size_t kParaRegisterCount = 24;
inline constexpr std::size_t kTimeRegisterCount = 8;

// "PARA" number 0-23.
const RegisterInfo& ParaRegister(std::size_t number);
// "Time" number 0-7.
const RegisterInfo& TimeRegister(std::size_t number);

// The unit that a unit factor (a multiple of the quantity's smallest unit)
// names: Wh/kWh, mL/L/m³, W/kW, L/h/m³/h; °C and K for temperatures, h for
// operating time whatever the factor. Empty for a quantity without a unit
// and for a factor the quantity does not use (such as 0 before decoding).
std::string_view UnitText(Quantity quantity, std::int32_t unitFactor);

}  // namespace kv::records
