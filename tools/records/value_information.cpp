// The VIF and VIFE tables of EN 13757-3: the primary VIF table, the
// extension tables behind FB and FD, and the combinable (orthogonal) VIFEs.
#include "tools/records/value_information.h"

#include <cstdio>

namespace kv::records {

namespace {

using M = Measure;
using F = ValueForm;

// The table functions build their entries here. The scale is a power of ten, so "Wh" with scale 3
// stands for kWh; the unit text itself carries no prefix for it.
ValueInformation Info(Measure measure, std::string quantity, std::string unit = {}, int scale = 0,
                      ValueForm form = F::kNumber) {
  ValueInformation info;
  info.measure = measure;
  info.quantity = std::move(quantity);
  info.unit = std::move(unit);
  info.scale = scale;
  info.form = form;
  return info;
}

// For quantities told apart by their name alone: they share kOther, so code that looks at the
// measure cannot distinguish them.
ValueInformation Other(std::string quantity, std::string unit = {}, int scale = 0) {
  return Info(M::kOther, std::move(quantity), std::move(unit), scale);
}

// Unit and scale stay empty, because a date is not multiplied by a power of ten.
ValueInformation TimePoint(Measure measure, std::string quantity) {
  return Info(measure, std::move(quantity), {}, 0, F::kTimePoint);
}

// Two digits and the terminating zero fill the three characters exactly; a byte cannot need more.
std::string Hex(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// The unit of the two low bits nn of a duration: seconds to days.
std::string DurationUnit(unsigned nn) {
  static constexpr const char* kUnits[] = {"s", "min", "h", "d"};
  // The mask keeps the index inside the four entries, even if a caller passes the whole code.
  return kUnits[nn & 3];
}

// The unit of the two low bits pp of a long duration: hours to years.
std::string LongDurationUnit(unsigned pp) {
  static constexpr const char* kUnits[] = {"h", "d", "months", "years"};
  return kUnits[pp & 3];
}

// The primary table: VIF E000 0000 to E111 1010.
ValueInformation Primary(std::uint8_t code) {
  const int n3 = code & 0x07;  // the low three bits nnn
  const int n2 = code & 0x03;  // the low two bits nn
  // The upper four bits of the seven-bit code pick a group of eight codes, and the low bits pick
  // the power or unit within it. For 13 the group is 2 and n3 is 3, so the result is volume in m³
  // with scale 3 - 6 = -3, that is, litres.
  switch (code >> 3) {
    case 0x00: return Info(M::kEnergy, "energy", "Wh", n3 - 3);
    case 0x01: return Info(M::kEnergy, "energy", "J", n3);
    case 0x02: return Info(M::kVolume, "volume", "m\u00B3", n3 - 6);
    case 0x03: return Info(M::kMass, "mass", "kg", n3 - 3);
    case 0x04:
      // Bit 2 halves this group: 20 to 23 are on time, 24 to 27 operating time, and both take
      // their unit from nn. Code 26 is thus operating time in hours.
      return code < 0x24 ? Info(M::kOnTime, "on time", DurationUnit(n2))
                         : Info(M::kOperatingTime, "operating time", DurationUnit(n2));
    case 0x05: return Info(M::kPower, "power", "W", n3 - 3);
    case 0x06: return Info(M::kPower, "power", "J/h", n3);
    case 0x07: return Info(M::kVolumeFlow, "volume flow", "m\u00B3/h", n3 - 6);
    case 0x08: return Info(M::kVolumeFlow, "volume flow", "m\u00B3/min", n3 - 7);
    case 0x09: return Info(M::kVolumeFlow, "volume flow", "m\u00B3/s", n3 - 9);
    case 0x0A: return Info(M::kMassFlow, "mass flow", "kg/h", n3 - 3);
    case 0x0B:
      // Also split by bit 2, with four powers from 10^-3 to 10^0 in each half: 5A has n2 = 2 and
      // gives the flow temperature in tenths of a degree.
      return code < 0x5C ? Info(M::kFlowTemperature, "flow temperature", "\u00B0C", n2 - 3)
                         : Info(M::kReturnTemperature, "return temperature", "\u00B0C", n2 - 3);
    case 0x0C:
      return code < 0x64 ? Info(M::kTemperatureDifference, "temperature difference", "K", n2 - 3)
                         : Info(M::kExternalTemperature, "external temperature", "\u00B0C", n2 - 3);
    case 0x0D:
      // Only 68 to 6B carry a power in their low bits; the other four codes of the group have
      // separate meanings and need the inner switch.
      if (code < 0x6C) return Info(M::kPressure, "pressure", "bar", n2 - 3);
      switch (code) {
        case 0x6C: return TimePoint(M::kDate, "date");
        case 0x6D: return TimePoint(M::kDateTime, "date and time");
        case 0x6E: return Other("units for H.C.A.");
        default: return Other("reserved VIF 6F");
      }
    case 0x0E:
      return code < 0x74 ? Other("averaging duration", DurationUnit(n2))
                         : Other("actuality duration", DurationUnit(n2));
    default:
      // Group 0F, the codes from 78 up, has no common pattern of low bits, so each code is looked
      // up by itself.
      switch (code) {
        case 0x78: return Info(M::kFabricationNumber, "fabrication number");
        case 0x79: return Info(M::kEnhancedIdentification, "enhanced identification");
        case 0x7A: return Info(M::kBusAddress, "bus address");
        default: return Other("VIF " + Hex(code));  // 7B to 7F are taken apart by the caller
      }
  }
}

// The extension table behind VIF FD.
ValueInformation ExtensionFd(std::uint8_t code) {
  // Ranges whose low bits carry a power or a unit are tested first; the switch below then handles
  // the single codes between them. A new range must not cover a code of the switch, since it would
  // return before the switch is reached.
  const int n2 = code & 0x03;
  if (code < 0x04) return Other("credit", "currency units", n2 - 3);
  if (code < 0x08) return Other("debit", "currency units", n2 - 3);
  if (code >= 0x24 && code < 0x28) return Other("storage interval", DurationUnit(n2));
  if (code >= 0x2C && code < 0x30) return Other("duration since last readout", DurationUnit(n2));
  // The range starts at 31, not 30: the place that would mean seconds is taken by the start of the
  // tariff, a time point handled in the switch. So 31 is minutes, 32 hours and 33 days.
  if (code >= 0x31 && code < 0x34) return Other("duration of tariff", DurationUnit(n2));
  if (code >= 0x34 && code < 0x38) return Other("period of tariff", DurationUnit(n2));
  // Sixteen powers from 10^-9 to 10^6: 46 gives 6 - 9 = -3, millivolts.
  if (code >= 0x40 && code < 0x50) return Other("voltage", "V", (code & 0x0F) - 9);
  // Sixteen powers from 10^-12 to 10^3: 59 gives 9 - 12 = -3, milliamperes.
  if (code >= 0x50 && code < 0x60) return Other("current", "A", (code & 0x0F) - 12);
  // This range and the next count in hours, days, months and years, unlike the durations above, so
  // they need the other unit table.
  if (code >= 0x68 && code < 0x6C) return Other("duration since last cumulation", LongDurationUnit(n2));
  if (code >= 0x6C && code < 0x70) return Other("operating time of the battery", LongDurationUnit(n2));
  switch (code) {
    case 0x08: return Other("access number");
    case 0x09: return Other("medium");
    case 0x0A: return Info(M::kOther, "manufacturer", {}, 0, F::kManufacturerCode);
    case 0x0B: return Other("parameter set identification");
    case 0x0C: return Other("model / version");
    case 0x0D: return Other("hardware version");
    case 0x0E: return Other("firmware version");
    case 0x0F: return Other("software version");
    case 0x10: return Other("customer location");
    case 0x11: return Other("customer");
    case 0x12: return Other("access code user");
    case 0x13: return Other("access code operator");
    case 0x14: return Other("access code system operator");
    case 0x15: return Other("access code developer");
    case 0x16: return Other("password");
    case 0x17: return Info(M::kErrorFlags, "error flags", {}, 0, F::kBits);
    case 0x18: return Info(M::kOther, "error mask", {}, 0, F::kBits);
    case 0x1A: return Info(M::kOther, "digital output", {}, 0, F::kBits);
    case 0x1B: return Info(M::kDigitalInput, "digital input", {}, 0, F::kBits);
    case 0x1C: return Other("baud rate", "Bd");
    case 0x1D: return Other("response delay time", "bit times");
    case 0x1E: return Other("retry");
    case 0x20: return Other("first storage number for cyclic storage");
    case 0x21: return Other("last storage number for cyclic storage");
    case 0x22: return Other("size of storage block");
    case 0x28: return Other("storage interval", "months");
    case 0x29: return Other("storage interval", "years");
    case 0x30: return TimePoint(M::kOther, "start of tariff");
    case 0x38: return Other("period of tariff", "months");
    case 0x39: return Other("period of tariff", "years");
    case 0x3A: return Other("dimensionless");
    case 0x60: return Other("reset counter");
    case 0x61: return Other("cumulation counter");
    case 0x62: return Other("control signal");
    case 0x63: return Other("day of week");
    case 0x64: return Other("week number");
    case 0x65: return Other("time point of day change");
    case 0x66: return Info(M::kOther, "state of parameter activation", {}, 0, F::kBits);
    case 0x67: return Other("special supplier information");
    case 0x70: return TimePoint(M::kOther, "date and time of battery change");
    // The code goes into the quantity, so that an entry without a name can still be identified in
    // the output.
    default: return Other("FD " + Hex(code) + " (not in this tool's table)");
  }
}

// The extension table behind VIF FB.
ValueInformation ExtensionFb(std::uint8_t code) {
  const int n1 = code & 0x01;
  const int n2 = code & 0x03;
  // One low bit selects between two powers: 00 is tenths of a MWh, 01 whole MWh.
  if (code < 0x02) return Info(M::kEnergy, "energy", "MWh", n1 - 1);
  if (code >= 0x08 && code < 0x0A) return Info(M::kEnergy, "energy", "GJ", n1 - 1);
  // Here the bit counts up from 10^2: 10 means hundreds of m³ and 11 thousands.
  if (code >= 0x10 && code < 0x12) return Info(M::kVolume, "volume", "m\u00B3", n1 + 2);
  if (code >= 0x18 && code < 0x1A) return Info(M::kMass, "mass", "t", n1 + 2);
  if (code >= 0x28 && code < 0x2A) return Info(M::kPower, "power", "MW", n1 - 1);
  if (code >= 0x30 && code < 0x32) return Info(M::kPower, "power", "GJ/h", n1 - 1);
  if (code >= 0x58 && code < 0x5C) return Info(M::kFlowTemperature, "flow temperature", "\u00B0F", n2 - 3);
  if (code >= 0x5C && code < 0x60) return Info(M::kReturnTemperature, "return temperature", "\u00B0F", n2 - 3);
  if (code >= 0x60 && code < 0x64) {
    return Info(M::kTemperatureDifference, "temperature difference", "\u00B0F", n2 - 3);
  }
  if (code >= 0x64 && code < 0x68) return Info(M::kExternalTemperature, "external temperature", "\u00B0F", n2 - 3);
  if (code >= 0x70 && code < 0x74) return Other("cold / warm temperature limit", "\u00B0F", n2 - 3);
  if (code >= 0x74 && code < 0x78) return Other("cold / warm temperature limit", "\u00B0C", n2 - 3);
  // No upper bound is needed, because the caller has cleared the extension bit and the code ends
  // at 7F. 7B gives 3 - 3 = 0, whole watts.
  if (code >= 0x78) return Other("cumulative count of maximum power", "W", (code & 0x07) - 3);
  switch (code) {
    // The US units have no power bits; each code has a fixed scale, here tenths of a cubic foot.
    case 0x21: return Info(M::kVolume, "volume", "ft\u00B3", -1);
    case 0x22: return Info(M::kVolume, "volume", "US gal", -1);
    case 0x23: return Info(M::kVolume, "volume", "US gal", 0);
    case 0x24: return Info(M::kVolumeFlow, "volume flow", "US gal/min", -3);
    case 0x25: return Info(M::kVolumeFlow, "volume flow", "US gal/min", 0);
    case 0x26: return Info(M::kVolumeFlow, "volume flow", "US gal/h", 0);
    default: return Other("FB " + Hex(code) + " (not in this tool's table)");
  }
}

// Record errors a slave reports in a VIFE 00 to 1F.
std::string RecordError(std::uint8_t code) {
  // Codes without a meaning here fall to the default, which keeps their number in the text.
  switch (code) {
    case 0x00: return "no error";
    case 0x01: return "too many DIFEs";
    case 0x02: return "storage number not implemented";
    case 0x03: return "unit number not implemented";
    case 0x04: return "tariff number not implemented";
    case 0x05: return "function not implemented";
    case 0x06: return "data class not implemented";
    case 0x07: return "data size not implemented";
    case 0x0B: return "too many VIFEs";
    case 0x0C: return "illegal VIF group";
    case 0x0D: return "illegal VIF exponent";
    case 0x0E: return "VIF/DIF mismatch";
    case 0x0F: return "unimplemented action";
    case 0x15: return "no data available (undefined value)";
    case 0x16: return "data overflow";
    case 0x17: return "data underflow";
    case 0x18: return "data error";
    case 0x1C: return "premature end of record";
    default: return "reserved code " + Hex(code);
  }
}

// "lower"/"upper" limit by bit u, "first"/"last" by bit f.
const char* Limit(std::uint8_t code) { return (code & 0x08) != 0 ? "upper" : "lower"; }
const char* Which(std::uint8_t code) { return (code & 0x04) != 0 ? "last" : "first"; }
const char* BeginOrEnd(std::uint8_t code) { return (code & 0x01) != 0 ? "end" : "begin"; }

// The value now is a time point of the quantity, not an amount of it.
void BecomesTimePoint(ValueInformation& info, std::string note) {
  // The old unit and scale must go, or a date would be shown as, say, Wh times 10^3. The quantity
  // stays, and the note says how the date relates to it.
  info.form = F::kTimePoint;
  info.unit.clear();
  info.scale = 0;
  info.notes.push_back(std::move(note));
}

// The value now is a duration in the unit of the two low bits.
void BecomesDuration(ValueInformation& info, std::uint8_t code, std::string note) {
  // The form is set too, because an earlier VIFE of the chain may have turned the value into a
  // time point. The scale goes back to 0, since the old power belonged to the old unit.
  info.form = F::kNumber;
  info.unit = DurationUnit(code & 0x03);
  info.scale = 0;
  info.notes.push_back(std::move(note));
}

// Appends "/x" (or "1/x" to a number without a unit).
void PerUnit(ValueInformation& info, const char* unit) {
  // Divisors add up along the chain: "Wh" followed by the VIFEs for hour and m³ becomes "Wh/h/m³".
  info.unit = (info.unit.empty() ? "1" : info.unit) + "/" + unit;
}

// One combinable (orthogonal) VIFE, E000 0000 to E111 1110 but 7C and 7F.
void ApplyCombinable(std::uint8_t code, ValueInformation& info) {
  static constexpr const char* kPerTime[] = {"s", "min", "h", "d", "week", "month", "year"};
  static constexpr const char* kPerUnit[] = {"L", "m\u00B3", "kg", "K", "kWh", "GJ", "kW", "(K\u00B7L)", "V", "A"};
  // Each branch tests only its upper bound and relies on those before it to have taken the lower
  // codes, so the order of the branches matters. An error report adds a note and leaves unit,
  // scale and form as they were.
  if (code < 0x20) {
    info.notes.push_back("error: " + RecordError(code));
  } else if (code < 0x27) {
    // The bounds 20 to 26 match the seven entries of kPerTime: 22 has index 2, "h". Moving a bound
    // means changing the table as well.
    PerUnit(info, kPerTime[code - 0x20]);
  } else if (code == 0x27) {
    info.notes.push_back("per revolution / measurement");
  } else if (code < 0x2C) {
    // Bit 1 tells input from output and bit 0 gives the channel: 2B reads "increment per output
    // pulse on channel 1".
    info.notes.push_back(std::string("increment per ") + (code < 0x2A ? "input" : "output") +
                         " pulse on channel " + std::to_string(code & 0x01));
  } else if (code < 0x36) {
    // Codes 2C to 35 index the ten entries of kPerUnit: 30 has index 4, "kWh".
    PerUnit(info, kPerUnit[code - 0x2C]);
  } else if (code < 0x39) {
    static constexpr const char* kTimes[] = {"\u00B7s", "\u00B7s/V", "\u00B7s/A"};
    // These multiply the unit instead of dividing it: "W" with 36 becomes "W·s".
    info.unit += kTimes[code - 0x36];
  } else if (code == 0x39) {
    BecomesTimePoint(info, "start date / time of");
  } else if (code == 0x3A) {
    info.notes.push_back("uncorrected unit");
  } else if (code == 0x3B) {
    info.notes.push_back("accumulation only of positive contributions");
  } else if (code == 0x3C) {
    info.notes.push_back("accumulation of the absolute value only of negative contributions");
  } else if (code < 0x40) {
    info.notes.push_back("reserved VIFE " + Hex(code));
  } else if (code < 0x50) {
    // Bit 3 says upper or lower limit throughout 40 to 4F, and the low three bits say what is told
    // about it.
    const std::uint8_t low = code & 0x07;
    if (low == 0) {
      info.notes.push_back(std::string(Limit(code)) + " limit value");
    } else if (low == 1) {
      // A count of exceeds is a plain number, so the unit and power of the measured quantity no
      // longer apply.
      info.form = F::kNumber;
      info.unit.clear();
      info.scale = 0;
      info.notes.push_back(std::string("number of exceeds of the ") + Limit(code) + " limit");
    } else if ((low & 0x02) != 0) {
      // Low bits 2, 3, 6 and 7 arrive here. For 4E, bit 0 is clear, bit 2 and bit 3 are set: "date
      // / time of the begin of the last upper limit exceed".
      BecomesTimePoint(info, std::string("date / time of the ") + BeginOrEnd(code) + " of the " + Which(code) + " " +
                                 Limit(code) + " limit exceed");
    } else {
      info.notes.push_back("reserved VIFE " + Hex(code));
    }
  } else if (code < 0x60) {
    // All four low bits count: 5A has bit 3 set, bit 2 clear and nn = 2, so it is the duration of
    // the first upper limit exceed, in hours.
    BecomesDuration(info, code, std::string("duration of the ") + Which(code) + " " + Limit(code) + " limit exceed");
  } else if (code < 0x68) {
    BecomesDuration(info, code, std::string("duration of the ") + Which(code));
  } else if (code < 0x70) {
    if ((code & 0x02) != 0) {
      // As with the limits, bit 1 marks a time point; bit 0 selects begin or end and bit 2 first
      // or last. Codes with bit 1 clear are reserved.
      BecomesTimePoint(info, std::string("date / time of the ") + BeginOrEnd(code) + " of the " + Which(code));
    } else {
      info.notes.push_back("reserved VIFE " + Hex(code));
    }
  } else if (code < 0x78) {
    const int power = (code & 0x07) - 6;
    // The factor is already in the scale when the note is written, so whoever prints the value
    // must not apply it again. Code 73 gives 3 - 6 = -3 and takes a scale of 3 down to 0.
    info.scale += power;
    info.notes.push_back("correction factor 10^" + std::to_string(power));
  } else if (code < 0x7C) {
    // The constant is only noted, not added to the value. The note uses the unit reached so far in
    // the chain; a later VIFE that changes the unit does not alter it.
    info.notes.push_back("additive correction constant 10^" + std::to_string((code & 0x03) - 3) +
                         (info.unit.empty() ? "" : " " + info.unit));
  } else if (code == 0x7D) {
    info.scale += 3;
    info.notes.push_back("correction factor 10^3");
  } else {
    // Only 7E gets here, as the caller handles 7C and 7F itself.
    info.notes.push_back("future value");
  }
}

// Bytes are listed as received, extension bit included, whereas the codes in the other notes have
// it cleared.
std::string HexList(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += Hex(byte);
  }
  return text;
}

}  // namespace

// The VIF, or its extension table, gives the starting description; the remaining VIFEs then modify
// it in the order sent, each working on the result of the one before. VIF 86 with VIFE 22 starts
// as energy in Wh with scale 3 and ends as "Wh/h" with the same scale.
ValueInformation DescribeValueInformation(std::uint8_t vif, std::span<const std::uint8_t> vifes,
                                          std::string_view plainText) {
  const std::uint8_t code = vif & 0x7F;
  const bool extended = (vif & 0x80) != 0;
  ValueInformation info;
  // Index of the first VIFE to be read as combinable: 0, or 1 once the first byte has served as
  // the entry of table FB or FD.
  std::size_t firstCombinable = 0;
  switch (code) {
    case 0x7B:
    case 0x7D: {
      const char* table = code == 0x7D ? "FD" : "FB";
      // The table's entry is the next byte: without the extension bit there is none.
      if (!extended || vifes.empty()) return Other(std::string("extension table ") + table + " without its entry");
      const std::uint8_t entry = vifes[0] & 0x7F;
      info = code == 0x7D ? ExtensionFd(entry) : ExtensionFb(entry);
      firstCombinable = 1;
      break;
    }
    case 0x7C:
      // Bit 7 is masked off, so 7C and FC both arrive here; VIFEs after FC still apply to the text
      // unit.
      info = Other("plain-text unit", std::string(plainText));
      break;
    case 0x7E:
      info = Other("any VIF");
      break;
    case 0x7F:
      info = Info(M::kManufacturerSpecific, "manufacturer specific");
      // Behind this VIF the chain has no standard meaning, so it is listed in hexadecimal and the
      // function returns before the loop below can interpret it.
      if (!vifes.empty()) info.notes.push_back("manufacturer specific VIFEs " + HexList(vifes));
      return info;
    default:
      info = Primary(code);
      break;
  }
  for (std::size_t i = firstCombinable; i < vifes.size(); ++i) {
    const std::uint8_t combinable = vifes[i] & 0x7F;
    if (combinable == 0x7F) {
      // The rest of the block is the manufacturer's.
      const auto rest = vifes.subspan(i + 1);
      std::string note = "manufacturer specific";
      if (!rest.empty()) {
        note += " VIFEs ";
        note += HexList(rest);
      }
      info.notes.push_back(std::move(note));
      break;
    }
    if (combinable == 0x7C) {
      // The entry of the combinable extension table is the next byte.
      std::string note = "combinable extension FC";
      // The chain may end right after FC; the note then names no entry, and the extra step below
      // merely ends the loop.
      if (i + 1 < vifes.size()) {
        note += ' ';
        note += Hex(vifes[i + 1] & 0x7F);
      }
      note += " (not in this tool's table)";
      info.notes.push_back(std::move(note));
      // Skips the entry byte, which would otherwise be applied as a combinable VIFE of its own.
      ++i;
      continue;
    }
    ApplyCombinable(combinable, info);
  }
  return info;
}

}  // namespace kv::records
