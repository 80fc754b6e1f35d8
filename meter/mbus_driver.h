// CMBusDriver: the M-Bus heat-meter driver behind IDeviceDriver. It declares
// the register groups "PARA", "Unit" and "Time", keeps every value decoded from
// the meter's replies in a slot with a fresh flag, and answers register reads
// from the slots, running one bus transaction when the slot asked for is stale.
#pragma once

#include <cstdint>
#include <span>

#include "driver/device_driver.h"
#include "driver/exchange_buffer.h"
#include "driver/frame_trace.h"
#include "mbus/meter_slots.h"

namespace kv {

namespace test {
class StandaloneMeterDriver;
}  // namespace test

enum MeterGroup : std::int16_t { kGroupPara = 0, kGroupUnit = 1, kGroupTime = 2 };

// Secondary addresses are eight BCD digits; larger numbers would select
// another meter once cut to eight digits.
inline constexpr std::int32_t kMaxSecondaryAddress = 99999999;

class CMBusDriver : public CDeviceDriver {
 public:
  CMBusDriver();
  ~CMBusDriver() override = default;

  std::int32_t STDMETHODCALLTYPE ReadRegister(const std::int32_t* device,
                                              RegisterAddress* address,
                                              RegisterValue* value) override;
  std::int32_t STDMETHODCALLTYPE WriteRegister(std::int32_t a, std::int32_t b,
                                               std::int32_t c) override;

  // Sends the request in buffer[0..length) and gathers the reply; stops at a
  // one-byte reply other than a long frame's start byte, at 170 bytes or
  // more, or after its read limit. A reply that opens with a long-frame head
  // ends at the frame's announced end (nothing behind it is kept), after 51
  // empty reads in a row, or once the frame's line time plus the read limit
  // has passed since its head came.
  [[nodiscard]] int ExchangeBounded(ExchangeBuffer& buffer, std::int32_t& length, std::int32_t* readTimeout,
                      std::int32_t* writeTimeout);

  // One transaction with meter d: select, global readout request while still
  // pending, class 2 data request. On success the reply is in the buffer.
  [[nodiscard]] int ReadTelegram(std::int32_t device, ExchangeBuffer& buffer);

  void SetTraceSink(TraceSink sink, void* context) {
    traceSink_ = sink;
    traceContext_ = context;
  }

  // The slots, the meter whose reply filled them (-1 before the first
  // transaction) and when each was filled (meter_slots.h: only young slots
  // are delivered).
  const MeterSlots& slots() const { return slots_; }
  std::int32_t slotsDevice() const { return slotsDevice_; }
  const SlotFillTimes& slotsFilledAt() const { return slotsFilledAt_; }

 private:
  friend struct MeterDriverLayout;
  // Benchmarks and fuzz targets start the driver from slots of their own.
  friend class test::StandaloneMeterDriver;

  void TraceFrame(const char* label, const std::uint8_t* bytes, std::int32_t count);
  // Decodes a reply of meter `device` into the slots and stamps the slots it
  // filled with the time.
  [[nodiscard]] bool DecodeAndStamp(std::span<const std::uint8_t> reply, std::int32_t device);
  std::int32_t Deliver(std::int16_t group, std::int32_t number, std::int16_t type,
                       RegisterValue* value, std::int32_t wrongTypeStatus);

  // The fields, in the order of the driver object's layout (checked in
  // mbus_driver.cpp): the slots first, behind the base driver's.
  MeterSlots slots_ = InitialMeterSlots();
  std::int32_t slotsDevice_ = -1;
  ExchangeBuffer exchange_;  // reused by every transaction
  TraceSink traceSink_ = nullptr;
  void* traceContext_ = nullptr;
  SlotFillTimes slotsFilledAt_{};
};

}  // namespace kv
