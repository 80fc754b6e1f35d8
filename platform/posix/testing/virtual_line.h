// A virtual serial line for tests: a device that CreateFileA opens by name,
// with a peer on the far end, on a VirtualClock. Nothing blocks: a wait moves
// virtual time to the moment the operation completes or times out.
//
//   VirtualClock clock;                           // first: the line runs on it
//   VirtualLine line(clock, "\\\\.\\COM7");       // or the path KESTROVALDE_COM7 names
//   ScriptedPeer meter(line);                     // scripted_peer.h
//   meter.AnswerRequest(1, {.bytes = {0xE5}, .delay = 2000});
//   // ... the code under test opens \\.\COM7, writes a request, reads ...
//   line.transmitted()[0].bytes;                  // what the port sent, and when it left
//   clock.log().Of(Call::kReadFile);              // every read with its size and timing
//   line.modemChanges();                          // RTS/DTR levels with their times
//
// Timing: a write takes its length times the byte time (11 bit times at the
// DCB's baud rate unless SetByteTime says otherwise) after the line is free;
// the peer hears the bytes at the moment the last one has left. Reads follow
// COMMTIMEOUTS as Windows does: with {MAXDWORD, 0, 30} a read completes when
// its length has arrived or 30 ms after it began, with what arrived by then.
// WaitCommEvent reports EV_RXCHAR (input waiting), EV_RXFLAG (the DCB's
// EvtChar waiting) and EV_TXEMPTY (a write completed).
//
// Faults: InjectFault makes the next call of a kind fail with an error, at the
// call or (reads, writes, event waits) when the operation completes. Line
// errors: a byte delivered with CE_* flags (a parity or framing error in it),
// or flags noted at a time without a byte (an overrun that lost one), are
// reported by ClearCommError once their time has come, until it has
// reported them; reading or purging the byte does not take them back.
//
// Single-threaded, like its clock: the line, its peer and the Win32 calls on
// it are used by the test's one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "call_log.h"
#include "device_registry.h"
#include "virtual_clock.h"
#include "win32_api.h"

namespace kv::posix {

class VirtualLine;

// The far end of a virtual line. The M-Bus meter simulator attaches here.
class LinePeer {
 public:
  virtual ~LinePeer() = default;
  // The port has finished transmitting `bytes`; the last left at `time`.
  virtual void OnReceive(std::span<const BYTE> bytes, Micros time) = 0;
  // RTS or DTR changed level at `time`.
  virtual void OnModemLines(bool /*rts*/, bool /*dtr*/, Micros /*time*/) {}
};

struct Transmission {
  std::vector<BYTE> bytes;
  Micros started;    // first bit on the line
  Micros completed;  // last bit gone: the write completes here
};

enum class ModemLine { kRts, kDtr };

struct ModemChange {
  ModemLine line;
  bool on;
  Micros time;
};

struct Fault {
  Call call;            // the kind of call to fail
  DWORD error;          // the Win32 error it fails with
  bool atCompletion = false;  // reads, writes, event waits: fail as they complete
  unsigned skip = 0;    // let this many calls of the kind pass first
};

class VirtualLine final : public DeviceProvider {
 public:
  // Registers the line under `deviceName` (a Win32 name such as "\\.\COM7" or
  // a path) until it is destroyed.
  VirtualLine(VirtualClock& clock, std::string deviceName);
  ~VirtualLine() override;
  VirtualLine(const VirtualLine&) = delete;
  VirtualLine& operator=(const VirtualLine&) = delete;

  void AttachPeer(LinePeer* peer) { peer_ = peer; }

  // Input from the peer. All of `bytes` arrive at `time`, each flagged with
  // `lineErrors` (CE_RXPARITY, CE_FRAME, ...; 0: received sound).
  void Deliver(std::span<const BYTE> bytes, Micros time, DWORD lineErrors = 0);
  // The port notes `lineErrors` at `time` without a byte arriving.
  void FlagLineErrors(DWORD lineErrors, Micros time);
  // Byte i arrives at `start` + (i + 1) byte times, as a sender at the line's
  // baud rate would send them.
  void DeliverPaced(std::span<const BYTE> bytes, Micros start);
  // `chunk` bytes at `first`, the next `chunk` bytes `interval` later, and so on.
  void DeliverChunks(std::span<const BYTE> bytes, Micros first, std::size_t chunk,
                     Micros interval, DWORD lineErrors = 0);
  // Takes back the input scheduled to arrive after `time`: for a peer whose
  // later sending changes what it had scheduled (several slaves on one bus).
  void WithdrawAfter(Micros time);

  // Time one byte takes on the line: 11 bit times at the DCB's baud rate
  // unless set here (0 makes writes complete at once).
  void SetByteTime(Micros perByte) { byteTime_ = perByte; }
  Micros ByteTime() const;

  void InjectFault(const Fault& fault) { faults_.push_back(fault); }

  // What the port did.
  const std::vector<Transmission>& transmitted() const { return transmitted_; }
  const std::vector<ModemChange>& modemChanges() const { return modemChanges_; }
  bool rts() const { return rts_; }
  bool dtr() const { return dtr_; }
  bool isOpen() const { return open_; }
  const DCB& state() const { return dcb_; }
  // Bytes that have arrived and are waiting to be read.
  std::size_t queuedInput() const;
  // Bytes scheduled to arrive later.
  std::size_t scheduledInput() const;
  VirtualClock& clock() { return clock_; }

  // DeviceProvider.
  bool Claims(const std::string& name) const override { return name == name_; }
  std::unique_ptr<CommDevice> Open(DWORD& error) override;

 private:
  friend class VirtualPort;
  struct Arrival {
    Micros time;
    BYTE byte;
    DWORD lineErrors = 0;  // not reported yet
  };
  struct Flag {
    Micros time;
    DWORD lineErrors;
  };

  void Schedule(Micros time, BYTE byte, DWORD lineErrors = 0);
  // Takes the line errors due by `now`, for ClearCommError.
  DWORD TakeLineErrors(Micros now);
  void SetModem(ModemLine line, bool on);
  DWORD TakeFault(Call call, bool atCompletion);
  Micros ReadCompletion(const PendingIo& io) const;
  Micros FirstArrival(std::optional<BYTE> only) const;
  void Transmit(std::span<const BYTE> bytes, Micros started, Micros completed);

  VirtualClock& clock_;
  std::string name_;
  bool open_ = false;
  CommDevice* port_ = nullptr;  // the open device, while a handle names it
  DCB dcb_{};
  std::optional<Micros> byteTime_;
  std::vector<Arrival> input_;  // by arrival time; the front is the next byte to read
  std::vector<Flag> flags_;     // line errors not reported yet, of bytes gone or of none
  Micros lineFreeAt_ = 0;       // when the transmitter has sent everything it was given
  std::vector<Transmission> transmitted_;
  bool rts_ = false;
  bool dtr_ = false;
  std::vector<ModemChange> modemChanges_;
  LinePeer* peer_ = nullptr;
  std::vector<Fault> faults_;
};

}  // namespace kv::posix
