// ReadRegister on arbitrary RegisterAddress records, called through slot 8
// of the IDeviceDriver function table as a host calls it. The driver has no
// port, so every read that misses the cache fails at once with status 5; the
// slots start as a decoded reply of the simulated meter with fresh flags and
// meter chosen by the input. Each read is checked against what the register
// map says it must do: records outside the groups (or null pointers) are
// refused with status 3 and touch nothing; a hit delivers the slot's value in
// its one field and takes the fresh flag; nothing else of the slots changes,
// and no byte of the host's records outside the delivered field is written.
// ASan catches any index outside the slot arrays.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/device_driver_interface.h"
#include "driver/driver_status.h"
#include "fuzz_check.h"
#include "meter/mbus_driver.h"
#include "mbus/response_decoder.h"
#include "register_read_input.h"
#include "tests/support/standalone_meter_driver.h"
#include "tools/simulator/meter_readout.h"

namespace kv::fuzz {
namespace {

using ReadSlot = std::int32_t(STDMETHODCALLTYPE*)(void*, const std::int32_t*, RegisterAddress*, RegisterValue*);

constexpr std::uint8_t kUntouched = 0xC3;

ReadSlot ReadRegisterSlot(IDeviceDriver* object) {
  void* const* table = *reinterpret_cast<void* const* const*>(object);
  return reinterpret_cast<ReadSlot>(table[kSlotReadRegister]);
}

bool SameBytes(const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; }

// True when the bytes of `value` outside [at, at + size) still hold kUntouched.
bool UntouchedOutside(const RegisterValue& value, std::size_t at, std::size_t size) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
  for (std::size_t i = 0; i < sizeof value; ++i) {
    if ((i < at || i >= at + size) && bytes[i] != kUntouched) return false;
  }
  return true;
}

bool IsMeterRegister(std::int16_t group, std::int32_t number) {
  if (group == kGroupPara || group == kGroupUnit) return number >= 0 && number < 24;
  if (group == kGroupTime) return number >= 0 && number < 8;
  return false;
}

const MeterSlots& DecodedReadout() {
  static const MeterSlots slots = [] {
    MeterSlots s = InitialMeterSlots();
    const auto frame = sim::BuildReadout(sim::MeterIdentity{}, 3).frame;
    KV_FUZZ_CHECK(DecodeTelegram(frame, s) == 1);  // the readout is a reply the driver reads
    return s;
  }();
  return slots;
}

void CheckRead(CMBusDriver& driver, const ReadCall& call) {
  IDeviceDriver* host = &driver;
  const MeterSlots before = driver.slots();
  const std::int32_t deviceBefore = driver.slotsDevice();
  const std::int32_t statusBefore = driver.status().code();

  RegisterAddress address = call.address;
  RegisterValue value;
  std::memset(&value, kUntouched, sizeof value);
  const std::int32_t device = call.device;
  const std::int32_t* devicePointer = (call.nullPointers & 1) ? nullptr : &device;
  RegisterAddress* addressPointer = (call.nullPointers & 2) ? nullptr : &address;
  RegisterValue* valuePointer = (call.nullPointers & 4) ? nullptr : &value;

  const std::int32_t result = ReadRegisterSlot(host)(host, devicePointer, addressPointer, valuePointer);

  // The host's address record is only read, and the slots' meter never
  // changes without a transaction (there is no port).
  KV_FUZZ_CHECK(SameBytes(&address, &call.address, sizeof address));
  KV_FUZZ_CHECK(driver.slotsDevice() == deviceBefore);
  MeterSlots expected = before;

  const std::int16_t group = call.address.groupIndex;
  const std::int32_t n = call.address.number;
  if ((call.nullPointers & 7) != 0 || !IsMeterRegister(group, n)) {
    KV_FUZZ_CHECK(result == 0);
    KV_FUZZ_CHECK(driver.status().code() == kStatusRegisterNotSupported);
    KV_FUZZ_CHECK(UntouchedOutside(value, 0, 0));
    KV_FUZZ_CHECK(SameBytes(&driver.slots(), &expected, sizeof expected));
    return;
  }

  const auto i = static_cast<std::size_t>(n);
  const std::int16_t type = call.address.dataType;
  if (group == kGroupUnit) {
    // Always answered from the slots, whatever the flag and the type.
    KV_FUZZ_CHECK(result == 1);
    KV_FUZZ_CHECK(driver.status().code() == kStatusOk);
    KV_FUZZ_CHECK(value.int16Value == static_cast<std::int16_t>(before.unitFactors[i] & 0xFFFF));
    KV_FUZZ_CHECK(UntouchedOutside(value, offsetof(RegisterValue, int16Value), 2));
  } else if (device != deviceBefore || (group == kGroupPara ? before.freshFlags[i] : before.dateFreshFlags[i]) == 0 ||
             !IsYoung(group == kGroupPara ? driver.slotsFilledAt().values[i] : driver.slotsFilledAt().dates[i],
                      GetTickCount())) {
    // A miss: the transaction fails without a port. An old slot's flag
    // counts as taken.
    if (device == deviceBefore) (group == kGroupPara ? expected.freshFlags[i] : expected.dateFreshFlags[i]) = 0;
    KV_FUZZ_CHECK(result == 0);
    KV_FUZZ_CHECK(driver.status().code() == kStatusReadFailed);
    KV_FUZZ_CHECK(UntouchedOutside(value, 0, 0));
  } else if (group == kGroupPara) {
    expected.freshFlags[i] = 0;  // taken whatever the type
    if (type == kTypeInt32) {
      KV_FUZZ_CHECK(result == 1 && driver.status().code() == kStatusOk);
      KV_FUZZ_CHECK(value.int32Value == before.intValues[i]);
      KV_FUZZ_CHECK(UntouchedOutside(value, offsetof(RegisterValue, int32Value), 4));
    } else if (type == kTypeFloat) {
      KV_FUZZ_CHECK(result == 1 && driver.status().code() == kStatusOk);
      KV_FUZZ_CHECK(SameBytes(&value.floatValue, &before.floatValues[i], sizeof(float)));
      KV_FUZZ_CHECK(UntouchedOutside(value, offsetof(RegisterValue, floatValue), 4));
    } else {
      KV_FUZZ_CHECK(result == 0 && driver.status().code() == statusBefore);
      KV_FUZZ_CHECK(UntouchedOutside(value, 0, 0));
    }
  } else {
    expected.dateFreshFlags[i] = 0;
    KV_FUZZ_CHECK(result == 1 && driver.status().code() == kStatusOk);
    // The text's first 16 bytes, zero-filled to the field's 36.
    char text[kValueTextSize] = {};
    std::memcpy(text, before.dateTexts[i], 16);
    KV_FUZZ_CHECK(SameBytes(value.text, text, sizeof text));
    KV_FUZZ_CHECK(UntouchedOutside(value, offsetof(RegisterValue, text), kValueTextSize));
  }
  KV_FUZZ_CHECK(SameBytes(&driver.slots(), &expected, sizeof expected));
}

}  // namespace
}  // namespace kv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv;
  using namespace kv::fuzz;
  const RegisterReadInput input = ReadRegisterReadInput({data, size});
  test::StandaloneMeterDriver driver{test::MeterDriverPort::kNone};
  driver.slotsToSet() = DecodedReadout();
  for (std::size_t n = 0; n < kValueRegisterCount; ++n) driver.slotsToSet().freshFlags[n] = (input.freshValues >> n) & 1;
  for (std::size_t n = 0; n < kDateRegisterCount; ++n) driver.slotsToSet().dateFreshFlags[n] = (input.freshDates >> n) & 1;
  driver.slotsDeviceToSet() = input.slotsDevice;
  // Filled now, as by a transaction; every slot stays young through the calls.
  driver.slotsFilledAtToSet() = FilledAt(GetTickCount());
  for (const ReadCall& call : input.calls) CheckRead(driver, call);
  return 0;
}
