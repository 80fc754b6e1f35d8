// CDeviceDriver: the generic implementation of IDeviceDriver from which the
// concrete drivers derive. It holds the serial port, the line settings taken
// from the host, the register groups and the last status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "driver/device_driver_interface.h"
#include "driver/driver_owner.h"
#include "driver/driver_status.h"
#include "driver/exchange_buffer.h"
#include "driver/register_groups.h"

namespace kv {

class CComPort;

class CDeviceDriver : public IDeviceDriver {
 public:
  CDeviceDriver();

  // IUnknown, forwarded to the owning COM object found by OwnerOffset.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  std::int32_t STDMETHODCALLTYPE Initialize(std::int32_t reserved) override;
  std::int32_t STDMETHODCALLTYPE OpenDevice(DeviceSetup* setup) override;
  std::int32_t STDMETHODCALLTYPE GetRegisterGroups(GroupInfo** groups,
                                                   std::int16_t* count) override;
  std::int32_t STDMETHODCALLTYPE ParseRegisterAddress(const char* text,
                                                      RegisterAddress* address) override;
  std::int32_t STDMETHODCALLTYPE ParseDeviceAddress(const char* text,
                                                    std::int32_t* device) override;
  std::int32_t STDMETHODCALLTYPE ReadRegister(const std::int32_t* device,
                                              RegisterAddress* address,
                                              RegisterValue* value) override;
  std::int32_t STDMETHODCALLTYPE WriteRegister(std::int32_t a, std::int32_t b,
                                               std::int32_t c) override;
  std::int32_t STDMETHODCALLTYPE CloseDevice(std::int32_t reserved) override;
  const char* STDMETHODCALLTYPE GetErrorText() override;

  // Distance in bytes from the start of the owning object to this driver. The
  // owner's DriverOwner part must sit at the owner's start.
  virtual std::ptrdiff_t OwnerOffset() const = 0;
  virtual ~CDeviceDriver();

  // Write-then-read exchanges offered to concrete drivers. buffer holds the
  // request's length bytes on entry and the reply on return.
  [[nodiscard]] virtual int ExchangeOnEvent(ExchangeBuffer& buffer, std::int32_t& length,
                              std::int32_t* readTimeout, std::int32_t* writeTimeout);
  [[nodiscard]] virtual int ExchangePolled(ExchangeBuffer& buffer, std::int32_t& length,
                             std::int32_t* readTimeout, std::int32_t* writeTimeout);
  [[nodiscard]] virtual int ExchangeSized(ExchangeBuffer& buffer, std::int32_t& length,
                            std::int32_t* readTimeout, std::int32_t* writeTimeout);
  // Not a host's exchange, and not virtual: the one the line access
  // interface offers tools. Sends the request (what waited on the line
  // purged first) and gathers whatever arrives until listenMs after it has
  // left, then for as long as bytes keep coming; at most `capacity` bytes.
  // The buffer holds the request on entry and the reply on return. The line
  // errors the port reported meanwhile go to *lineErrors.
  [[nodiscard]] int ExchangeListening(ExchangeBuffer& buffer, std::uint32_t listenMs, std::uint32_t capacity,
                                      std::uint32_t* lineErrors);

  CDeviceDriver(const CDeviceDriver&) = delete;
  CDeviceDriver& operator=(const CDeviceDriver&) = delete;

  // For derived drivers' constructors: a group and its GroupInfo record.
  int AddRegisterGroup(const char* name, std::int32_t typeMask, std::int32_t flags);

  // Busy-waits ms milliseconds on the tick counter.
  void Delay(std::uint32_t ms);

  // When a gathering of the reply ends, and how much each read asks for.
  class ReadRule {
   public:
    // Bytes the next read asks for, at most 10.
    virtual DWORD NextReadSize(const ExchangeBuffer& reply) = 0;
    // After a read that brought `received` bytes (already appended): true
    // ends the gathering with success. May cut the reply short.
    virtual bool Complete(ExchangeBuffer& reply, DWORD received) = 0;
    // A read that failed after bringing bytes: true ends with success
    // without them, false fails like a read that brought nothing.
    virtual bool FailedReadWithBytesEnds() const { return false; }

   protected:
    ~ReadRule() = default;
  };

  // The object that embeds the driver gives it its port (null: none).
  void AttachPort(std::unique_ptr<CComPort> port);

  // The driver's state, for the embedding object, tools and tests.
  std::int32_t noPort() const { return noPort_; }
  const RegisterGroupTable& groupTable() const { return groupTable_; }
  std::int32_t rtsMode() const { return rtsMode_; }
  CComPort* port() const { return port_.get(); }
  const DriverStatus& status() const { return status_; }
  std::int32_t timeout() const { return timeout_; }

 protected:
  DriverOwner* Owner();

  // For derived drivers: the last status, and the group table their
  // constructors fill.
  void SetStatus(std::int32_t code) { status_.SetCode(code); }
  // Where an operation's result meets its status: `code` becomes the status,
  // and the result is 1 for kStatusOk, 0 for any other code.
  [[nodiscard]] std::int32_t Report(std::int32_t code) {
    SetStatus(code);
    return code == kStatusOk ? 1 : 0;
  }
  RegisterGroupTable& EditGroupTable() { return groupTable_; }
  // A driver without a port of its own (nonzero); the library never sets it.
  void SetNoPort(std::int32_t flag) { noPort_ = flag; }

  // The reply time-out in milliseconds, bounded for negative host values.
  std::uint32_t ReplyTimeoutMs() const;
  // The common opening of every exchange: refuse without a port, purge if
  // asked, send the request with RTS raised around it if asked.
  [[nodiscard]] int SendRequest(ExchangeBuffer& buffer, std::int32_t& length, bool purge,
                  std::uint32_t sendTimeoutMs);
  // Discards what has arrived on the port and abandons pending transfers;
  // nothing without a port.
  void PurgeInput();
  // The receive errors the port noted since the last call (CComPort::
  // TakeLineErrors); none without a port.
  DWORD TakeLineErrors();
  // Polls the input queue every 10 ms for PollCycles(timeout) cycles; true with
  // the queued count as soon as a byte is waiting, false at once when the
  // port cannot count it.
  [[nodiscard]] bool PollInputQueue(std::uint32_t* queued);
  // The one gathering loop of every exchange: a 10 ms pause, then a read of
  // what the rule asks for, appended to the reply, until the rule ends it
  // (status 0, 1) or a read fails (status 5, 0, what came before it kept).
  // The reply is appended to what the buffer holds.
  [[nodiscard]] int GatherChunks(ExchangeBuffer& buffer, ReadRule& rule);

 private:
  friend struct DeviceDriverLayout;

  // State, in the order the driver object keeps it (checked in
  // device_driver.cpp).
  std::int32_t noPort_ = 0;
  RegisterGroupTable groupTable_;
  std::unique_ptr<GroupInfo[]> groupInfo_;
  std::int32_t rtsMode_ = 0;
  std::unique_ptr<CComPort> port_;
  DriverStatus status_;
  std::int32_t timeout_ = -1;
};

}  // namespace kv
