// The address parsers on arbitrary texts: ParseAddressText, ParseDeviceNumber
// and ParseNumberPart, with the meter driver's own groups or with a group
// table the input describes (any names, type masks, formats, device rule).
// Each answer is compared with the plainly written rules of
// reference_address_parser.h; beyond that, accepted numbers lie in their
// ranges, a refused device address leaves its output alone, and the parsers
// write no byte of the host's record outside the fields they own.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "address_input.h"
#include "driver/driver_status.h"
#include "driver/register_groups.h"
#include "fuzz_check.h"
#include "meter/mbus_driver.h"
#include "reference_address_parser.h"
#include "tests/support/standalone_meter_driver.h"

namespace kv::fuzz {
namespace {

using reference::Outcome;

// Fills every byte of a RegisterAddress before a parser runs, so that a later comparison shows
// which bytes were written. Two such bytes read as a signed 16-bit number give -23131, so an
// accepted address whose group index was left unwritten also fails the checks for an index of at
// least 0.
constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::int32_t kUntouchedNumber = 0x13579BDF;

// Byte ranges of RegisterAddress the parser may write.
constexpr std::size_t kNumberAt[4] = {offsetof(RegisterAddress, number), offsetof(RegisterAddress, number2),
                                      offsetof(RegisterAddress, number3), offsetof(RegisterAddress, number4)};
// Sizes in bytes of the fields at kNumberAt, under the same index: the first part is 32 bits wide,
// the further ones 16. Both tables must change together with RegisterAddress.
constexpr std::size_t kNumberSize[4] = {4, 2, 2, 2};

bool Untouched(const RegisterAddress& a, std::size_t at, std::size_t size) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&a);
  for (std::size_t i = at; i < at + size; ++i) {
    if (bytes[i] != kUntouched) return false;
  }
  return true;
}

// Looks at the whole record, padding included. The first two bytes are the group index, and the
// span from number to the end of number4 counts as one block. The data type is left out because
// the caller sets it itself and compares it separately.
bool OnlyParserFieldsWritten(const RegisterAddress& a) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&a);
  for (std::size_t i = 0; i < sizeof a; ++i) {
    const bool parserField = i < 2 || (i >= kNumberAt[0] && i < kNumberAt[3] + 2);
    const bool dataType = i >= offsetof(RegisterAddress, dataType) && i < offsetof(RegisterAddress, dataType) + 2;
    if (!parserField && !dataType && bytes[i] != kUntouched) return false;
  }
  return true;
}

// The fill has to come before the data type is set, or it would overwrite the type the parser
// reads. The parser and the reference then get the same table, text and type, and the checks go
// from what holds for any answer to what holds only for an accepted one.
void CheckAddressText(const RegisterGroupTable& table, const char* text, std::int16_t dataType) {
  RegisterAddress address;
  std::memset(&address, kUntouched, sizeof address);
  address.dataType = dataType;
  const int result = table.ParseAddressText(text, &address);
  const reference::Address expected = reference::AddressText(table, text, dataType);

  KV_FUZZ_CHECK(result == 0 || result == 1);
  KV_FUZZ_CHECK(address.dataType == dataType);
  KV_FUZZ_CHECK(OnlyParserFieldsWritten(address));
  // An open outcome means the reference does not settle the answer, so either result passes here.
  // Otherwise the comparison yields a bool that counts as 1 or 0, matching the parser's two
  // answers.
  if (expected.outcome != Outcome::kOpen) KV_FUZZ_CHECK(result == (expected.outcome == Outcome::kAccepted));

  if (expected.format == nullptr) {
    // No group of that name with that type: nothing is written.
    KV_FUZZ_CHECK(result == 0);
    KV_FUZZ_CHECK(Untouched(address, 0, 2));
    for (std::size_t k = 0; k < 4; ++k) KV_FUZZ_CHECK(Untouched(address, kNumberAt[k], kNumberSize[k]));
    return;
  }
  // Checked before the return for refused texts: once group and type are found, the index must be
  // written even if the number behind the name is then refused.
  KV_FUZZ_CHECK(address.groupIndex == expected.groupIndex);
  KV_FUZZ_CHECK(address.groupIndex >= 0 && static_cast<std::uint32_t>(address.groupIndex) < table.groupCount());
  const AddressFormat& format = *expected.format;
  // Parts the format does not have are never written.
  const std::int32_t parts = format.partCount < 1 ? (format.partCount == 0 ? 0 : 1) : format.partCount;
  // With a part count of 2 this covers k = 2 and 3, so number3 and number4 must still hold the
  // fill. A count of 0 covers all four fields, while a negative count is treated as one part.
  for (std::int32_t k = parts; k < 4; ++k) {
    KV_FUZZ_CHECK(Untouched(address, kNumberAt[k], kNumberSize[k]));
  }
  // After a refusal the parts the format does have may hold anything, so they are not looked at.
  if (result == 0) return;
  if (parts >= 1) {
    KV_FUZZ_CHECK(address.number >= format.minimum[0] && address.number <= format.maximum[0]);
    if (expected.outcome == Outcome::kAccepted) KV_FUZZ_CHECK(address.number == expected.number);
  }
  // The array starts at the second part, so part k is found at index k - 1, as in the reference's
  // own array.
  const std::int16_t further[3] = {address.number2, address.number3, address.number4};
  for (std::int32_t k = 1; k < parts; ++k) {
    if (expected.outcome == Outcome::kAccepted) KV_FUZZ_CHECK(further[k - 1] == expected.further[k - 1]);
  }
}

// Unlike a register address, a refused device number must leave its output as it was. The range
// check comes before the return for open outcomes, so it also covers texts the reference does not
// settle.
void CheckDeviceNumber(const RegisterGroupTable& table, const char* text) {
  std::int32_t value = kUntouchedNumber;
  const int result = table.ParseDeviceNumber(text, &value);
  const reference::Number expected = reference::DeviceNumber(table, text);
  KV_FUZZ_CHECK(result == 0 || result == 1);
  if (result == 0) {
    KV_FUZZ_CHECK(value == kUntouchedNumber);
  } else {
    KV_FUZZ_CHECK(value >= table.deviceMinimum() && value <= table.deviceMaximum());
  }
  if (expected.outcome == Outcome::kOpen) return;
  KV_FUZZ_CHECK(result == (expected.outcome == Outcome::kAccepted));
  if (result == 1) KV_FUZZ_CHECK(value == expected.value);
}

// Runs with limits, width and radix taken straight from the input, independent of any table. After
// a refusal the output is not examined here.
void CheckNumberPart(const AddressInput& input, const char* text) {
  std::int32_t value = kUntouchedNumber;
  const int result = ParseNumberPart(text, &value, input.partWidth, input.partMinimum, input.partMaximum,
                                     input.partRadix);
  KV_FUZZ_CHECK(result == 0 || result == 1);
  if (result == 1) KV_FUZZ_CHECK(value >= input.partMinimum && value <= input.partMaximum);
  const reference::Number expected =
      reference::NumberPart(text, input.partWidth, input.partMinimum, input.partMaximum, input.partRadix);
  if (expected.outcome == Outcome::kOpen) return;
  KV_FUZZ_CHECK(result == (expected.outcome == Outcome::kAccepted));
  if (result == 1) KV_FUZZ_CHECK(value == expected.value);
}

// Everything a table holds about its formats, to see that a refused
// SetAddressFormat changed nothing.
std::vector<AddressFormat> AllFormats(const RegisterGroupTable& table) {
  // The formats are copied by value, in group order, so the snapshot stays as it is when the table
  // is changed afterwards.
  std::vector<AddressFormat> formats;
  for (std::uint32_t g = 0; g < table.groupCount(); ++g) {
    const auto& group = table.group(g);
    formats.insert(formats.end(), group.formats.begin(), group.formats.end());
  }
  return formats;
}

// Compares field by field, so that padding between the fields cannot make equal formats look
// different. The separator is compared over all four bytes, including those behind its terminator.
bool SameFormat(const AddressFormat& a, const AddressFormat& b) {
  return a.type == b.type && a.partCount == b.partCount && std::memcmp(a.separator, b.separator, 4) == 0 &&
         std::memcmp(a.minimum, b.minimum, sizeof a.minimum) == 0 &&
         std::memcmp(a.maximum, b.maximum, sizeof a.maximum) == 0 &&
         std::memcmp(a.width, b.width, sizeof a.width) == 0 && a.radix == b.radix;
}

bool SameFormats(const std::vector<AddressFormat>& a, const std::vector<AddressFormat>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameFormat(a[i], b[i])) return false;
  }
  return true;
}

// The new group must land at the end, at the index that was the count before the call.
void AddGroup(RegisterGroupTable& table, const GroupPlan& plan) {
  const std::uint32_t before = table.groupCount();
  KV_FUZZ_CHECK(table.AppendGroup(plan.name.c_str(), plan.typeMask, 1) == 1);
  KV_FUZZ_CHECK(table.groupCount() == before + 1);
  const RegisterGroup& group = table.group(before);
  KV_FUZZ_CHECK(std::strcmp(group.name, plan.name.c_str()) == 0);
  // One default format per type bit 0 to 8, in ascending order.
  const auto typeBits = static_cast<std::uint32_t>(plan.typeMask) & 0x1FF;
  KV_FUZZ_CHECK(group.formatCount == std::popcount(typeBits));
  KV_FUZZ_CHECK(group.formats.size() == group.formatCount);
  std::uint32_t rest = typeBits;
  for (const AddressFormat& format : group.formats) {
    // The expression isolates the lowest set bit, and the next line clears it. For a mask of 0x14
    // the first format must have type 4, after which 0x10 is left for the second.
    KV_FUZZ_CHECK(format.type == (rest & (~rest + 1)));
    rest &= rest - 1;
    KV_FUZZ_CHECK(format.partCount == 1 && format.radix == 10 && format.separator[0] == '.' &&
                  format.minimum[0] == 0 && format.maximum[0] == 65535 && format.width[0] == 0);
  }
}

void SetFormat(RegisterGroupTable& table, const std::string& name, const FormatPlan& plan) {
  const std::vector<AddressFormat> before = AllFormats(table);
  // Each of the low three bits of nullArrays passes one array as null: a value of 5 leaves out
  // minimums and widths. The checks at the end expect 0, 65535 and 0 in place of a missing
  // minimum, maximum or width.
  const std::int32_t* minimums = (plan.nullArrays & 1) ? nullptr : plan.minimum.data();
  const std::int32_t* maximums = (plan.nullArrays & 2) ? nullptr : plan.maximum.data();
  const std::int32_t* widths = (plan.nullArrays & 4) ? nullptr : plan.width.data();
  const int result = table.SetAddressFormat(name.c_str(), plan.type, plan.partCount, plan.radix, plan.separator,
                                            minimums, maximums, widths);
  // The first format of that type in a group of exactly that name.
  const AddressFormat* target = nullptr;
  // The search runs after the call, so the target shows the new values. A group with the right
  // name but without the type does not end it; a later group of the same name may still match.
  for (std::uint32_t g = 0; g < table.groupCount() && target == nullptr; ++g) {
    const RegisterGroup& group = table.group(g);
    if (std::strcmp(group.name, name.c_str()) != 0) continue;
    for (const AddressFormat& format : group.formats) {
      if (format.type == static_cast<std::uint16_t>(plan.type)) {
        target = &format;
        break;
      }
    }
  }
  if (result == 0) {
    KV_FUZZ_CHECK(SameFormats(before, AllFormats(table)));
    // Refused only without a target, or for what this table documents it
    // refuses: more than four parts, a negative width.
    bool negativeWidth = false;
    // Only widths of parts in use can excuse a refusal. With two parts and widths 0, 3, -1, 0 the
    // negative one does not count.
    for (std::int32_t k = 0; widths != nullptr && k < plan.partCount && k < 4; ++k) negativeWidth |= widths[k] < 0;
    KV_FUZZ_CHECK(target == nullptr || plan.partCount > 4 || negativeWidth);
    return;
  }
  KV_FUZZ_CHECK(result == 1 && target != nullptr);
  KV_FUZZ_CHECK(target->radix == plan.radix && target->partCount == plan.partCount);
  KV_FUZZ_CHECK(target->separator[0] == plan.separator && target->separator[1] == '\0');
  for (std::int32_t k = 0; k < plan.partCount; ++k) {
    KV_FUZZ_CHECK(target->minimum[k] == (minimums ? minimums[k] : 0));
    KV_FUZZ_CHECK(target->maximum[k] == (maximums ? maximums[k] : 65535));
    KV_FUZZ_CHECK(target->width[k] == (widths ? widths[k] : 0));
  }
}

// The old rule is read before the call, because a refusal must keep all three values together. A
// minimum equal to the maximum is a valid range of one address.
void SetDeviceRule(RegisterGroupTable& table, const AddressInput& input) {
  const std::int32_t radix = table.deviceRadix();
  const std::int32_t minimum = table.deviceMinimum();
  const std::int32_t maximum = table.deviceMaximum();
  const int result = table.SetDeviceAddressRule(input.deviceRadix, input.deviceMinimum, input.deviceMaximum);
  const bool refused = input.deviceRadix == -1 || input.deviceMinimum > input.deviceMaximum;
  KV_FUZZ_CHECK(result == (refused ? 0 : 1));
  if (refused) {
    KV_FUZZ_CHECK(table.deviceRadix() == radix && table.deviceMinimum() == minimum &&
                  table.deviceMaximum() == maximum);
  } else {
    KV_FUZZ_CHECK(table.deviceRadix() == input.deviceRadix && table.deviceMinimum() == input.deviceMinimum &&
                  table.deviceMaximum() == input.deviceMaximum);
  }
}

// The meter driver's interface operations turn the parsers' answers into
// status codes 0, 3 (register address) and 2 (device address).
void CheckDriverStatus(CMBusDriver& driver, const char* text, std::int16_t dataType) {
  IDeviceDriver* host = &driver;
  RegisterAddress address;
  std::memset(&address, kUntouched, sizeof address);
  address.dataType = dataType;
  const std::int32_t parsed = host->ParseRegisterAddress(text, &address);
  // The status has to be read before the next parse, which sets it anew for the device address.
  KV_FUZZ_CHECK(driver.status().code() == (parsed ? kStatusOk : kStatusRegisterNotSupported));
  if (parsed) {
    // Every accepted address names a register the driver has.
    const std::int32_t last = address.groupIndex == kGroupTime ? 7 : 23;
    KV_FUZZ_CHECK(address.groupIndex >= 0 && address.groupIndex <= 2);
    KV_FUZZ_CHECK(address.number >= 0 && address.number <= last);
  }
  std::int32_t device = kUntouchedNumber;
  const std::int32_t deviceParsed = host->ParseDeviceAddress(text, &device);
  KV_FUZZ_CHECK(driver.status().code() == (deviceParsed ? kStatusOk : kStatusBadDeviceAddress));
  if (deviceParsed) KV_FUZZ_CHECK(device >= 0 && device <= kMaxSecondaryAddress);
  if (!deviceParsed) KV_FUZZ_CHECK(device == kUntouchedNumber);
}

}  // namespace
}  // namespace kv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv;
  using namespace kv::fuzz;
  const AddressInput input = ReadAddressInput({data, size});
  const char* text = input.text.c_str();

  if (input.meterTable) {
    // Built on the first input that needs it and kept for later ones. The checks take its table as
    // const, so one input's table changes cannot reach the next.
    static test::StandaloneMeterDriver driver{test::MeterDriverPort::kNone};
    CheckAddressText(driver.groupTable(), text, input.dataType);
    CheckDeviceNumber(driver.groupTable(), text);
    CheckDriverStatus(driver, text, input.dataType);
  } else {
    // A fresh table for each input, so that a failure can be reproduced from that input alone.
    RegisterGroupTable table;
    for (const GroupPlan& group : input.groups) {
      AddGroup(table, group);
      // Formats are set before the next group is added, and they are found by name. If two planned
      // groups share a name and a type, the second one's format therefore changes the first group.
      for (const FormatPlan& format : group.formats) SetFormat(table, group.name, format);
    }
    if (input.setDeviceRule) SetDeviceRule(table, input);
    CheckAddressText(table, text, input.dataType);
    CheckDeviceNumber(table, text);
  }
  CheckNumberPart(input, text);
  return 0;
}
