#include "tools/records/register_catalog.h"

namespace kv::records {

namespace {

using Q = Quantity;

constexpr RegisterInfo kParaRegisters[kParaRegisterCount] = {
    {"identification number", Q::kIdentification, true, true},
    {"energy", Q::kEnergy, false, true},
    {"energy, storage 1", Q::kEnergy, false, true},
    {"volume", Q::kVolume, false, true},
    {"volume, storage 1", Q::kVolume, false, true},
    {"volume, 12-digit record with DIFE", Q::kVolume, false, true},
    {"flow temperature", Q::kFlowTemperature, false, true},
    {"return temperature", Q::kReturnTemperature, false, true},
    {"temperature difference", Q::kTemperatureDifference, false, true},
    {"volume flow", Q::kVolumeFlow, false, true},
    {"power", Q::kPower, false, true},
    {"energy, storage 8", Q::kEnergy, false, true},
    {"energy, storage 9", Q::kEnergy, false, true},
    {"volume, storage 8", Q::kVolume, false, true},
    {"volume, storage 9", Q::kVolume, false, true},
    {"volume, storage 10", Q::kVolume, false, true},
    {"power, storage 1", Q::kPower, false, true},
    {"power, storage 2", Q::kPower, false, true},
    {"maximum power, storage 2", Q::kPower, false, true},
    {"operating time", Q::kOperatingTime, true, false},
    {"bus address", Q::kBusAddress, true, false},
    {"error flags", Q::kErrorFlags, true, false},
    {"operating time, storage 24", Q::kOperatingTime, true, false},
    {"digital input", Q::kDigitalInput, true, false},
};

constexpr RegisterInfo kTimeRegisters[kTimeRegisterCount] = {
    {"date, storage 8", Q::kDate, false, false},
    {"date and time, storage 1", Q::kDateTime, false, false},
    {"date and time, storage 2", Q::kDateTime, false, false},
    {"date and time of maximum power, storage 2", Q::kDateTime, false, false},
    {"date and time", Q::kDateTime, false, false},
    {"date and time, storage 24", Q::kDateTime, false, false},
    {"date, storage 16", Q::kDate, false, false},
    {"date, storage 17", Q::kDate, false, false},
};

// The unit of factor 1, 1000 and 1 000 000; empty where the quantity has none.
std::string_view ScaledUnit(std::int32_t unitFactor, std::string_view one, std::string_view thousand,
                            std::string_view million = {}) {
  switch (unitFactor) {
    case 1: return one;
    case 1000: return thousand;
    case 1000000: return million;
    default: return {};
  }
}

}  // namespace

const RegisterInfo& ParaRegister(std::size_t number) { return kParaRegisters[number]; }

const RegisterInfo& TimeRegister(std::size_t number) { return kTimeRegisters[number]; }

std::string_view UnitText(Quantity quantity, std::int32_t unitFactor) {
  switch (quantity) {
    case Q::kEnergy: return ScaledUnit(unitFactor, "Wh", "kWh");
    case Q::kVolume: return ScaledUnit(unitFactor, "mL", "L", "m\u00B3");
    case Q::kPower: return ScaledUnit(unitFactor, "W", "kW");
    case Q::kVolumeFlow: return ScaledUnit(unitFactor, "L/h", "m\u00B3/h");
    case Q::kFlowTemperature:
    case Q::kReturnTemperature: return "\u00B0C";
    case Q::kTemperatureDifference: return "K";
    case Q::kOperatingTime: return "h";
    default: return {};
  }
}

}  // namespace kv::records
