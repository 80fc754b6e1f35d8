/*
 * Checks values read through the driver against the readouts a simulated meter sent, and words
 * both sides as text. Match walks the sent readouts from the newest back, Readings rebuilds each
 * from its index or finds it in a small cache, and Carries compares the one field that the
 * register's group and data type select. The text functions select the field in the same way, so a
 * new group has to be added to all three.
 */
#include "tools/cli/soak/readout_matcher.h"

#include <cstring>
#include <string>

#include "tools/records/value_text.h"

namespace kv::cli {

namespace {

enum Group : std::int16_t { kPara = 0, kUnit = 1, kTime = 2 };

bool Carries(const sim::ExpectedReadings& readings, const RegisterRead& read) {
  const std::int32_t n = read.address.number;
  switch (read.address.groupIndex) {
    case kPara: {
      const sim::RegisterReading& expected = readings.registers[n];
      if (read.address.dataType == kTypeFloat) {
        // Floats are compared exactly, without a tolerance. A register read as the wrong type
        // matches nothing, whatever its value.
        return expected.isFloat && read.value.floatValue == expected.floatValue;
      }
      return !expected.isFloat && read.value.int32Value == expected.intValue;
    }
    case kUnit:
      // The cut to 16 bits is signed: a factor of 40000 is expected as -25536.
      return read.value.int16Value ==
             static_cast<std::int16_t>(readings.registers[n].unitFactor & 0xFFFF);
    case kTime:
      // Bounded by the buffer, so a text that fills it without a terminator is not read past its
      // end.
      return std::strncmp(read.value.text, readings.dates[n].c_str(), sizeof read.value.text) == 0;
    default:
      return false;
  }
}

}  // namespace

ReadoutMatcher::ReadoutMatcher(const sim::MeterIdentity& meter) : meter_(meter) {}

const sim::ExpectedReadings& ReadoutMatcher::Readings(std::uint32_t index) {
  // Indexes 64 apart share a slot, such as 3 and 67. The returned reference holds that readout
  // only until the other one is asked for.
  Kept& slot = kept_[index % kKept];
  // A slot not yet used has no index and so differs from every number, which forces the first
  // build.
  if (slot.index != index) {
    slot.readings = sim::BuildReadout(meter_, index).readings;
    slot.index = index;
  }
  return slot.readings;
}

std::optional<std::uint32_t> ReadoutMatcher::Match(const RegisterRead& read,
                                                   const std::vector<bool>& sent) {
  // Runs from the last index down to 0 and not at all for an empty list. When several readouts
  // carry the same value, the newest wins.
  for (std::size_t i = sent.size(); i-- > 0;) {
    const auto index = static_cast<std::uint32_t>(i);
    if (sent[i] && Carries(Readings(index), read)) return index;
  }
  return std::nullopt;
}

std::string ReadoutMatcher::ExpectedText(const RegisterRead& read, std::uint32_t index) {
  const sim::ExpectedReadings& readings = Readings(index);
  const std::int32_t n = read.address.number;
  switch (read.address.groupIndex) {
    case kPara: {
      const sim::RegisterReading& expected = readings.registers[n];
      return expected.isFloat ? records::FloatText(expected.floatValue)
                              : std::to_string(expected.intValue);
    }
    case kUnit:
      return std::to_string(static_cast<std::int16_t>(readings.registers[n].unitFactor & 0xFFFF));
    case kTime:
      return readings.dates[n];
    default:
      return {};
  }
}

std::string DeliveredText(const RegisterRead& read) {
  switch (read.address.groupIndex) {
    case kPara:
      return read.address.dataType == kTypeFloat ? records::FloatText(read.value.floatValue)
                                                 : std::to_string(read.value.int32Value);
    case kUnit:
      return std::to_string(read.value.int16Value);
    case kTime:
      // The length is bounded as well, for a text without a terminator.
      return std::string(read.value.text, strnlen(read.value.text, sizeof read.value.text));
    default:
      return {};
  }
}

}  // namespace kv::cli
