/*
 * Simulates a serial port in virtual time: input bytes and writes carry times, and the moment an
 * operation completes is calculated from them. The port object adds only a reference to the line,
 * which holds the settings, input, errors and history, so these outlast a closed handle. A write
 * reserves the transmitter in Begin, ends in Advance or Abandon, and reaches the peer through
 * Transmit. A read is timed by ReadCompletion, which both NextWake and Advance use, so the wake
 * time is the time at which Advance succeeds. The input must stay sorted by arrival time, as the
 * searches and reads rely on it.
 */
#include "virtual_line.h"

#include <algorithm>

#include "line_settings_check.h"

namespace kv::posix {

// The device behind a handle to a virtual line.
class VirtualPort final : public CommDevice {
 public:
  explicit VirtualPort(VirtualLine& line) : line_(line) {}
  // Clearing open_ lets the name be opened again, and clearing port_ keeps the line's destructor
  // from looking up a handle for a device that is gone.
  ~VirtualPort() override {
    line_.open_ = false;
    line_.port_ = nullptr;
  }

  Clock& clock() override { return line_.clock_; }

  DWORD SetupQueues(DWORD, DWORD) override { return ERROR_SUCCESS; }

  DWORD GetState(DCB& dcb) override {
    dcb = line_.dcb_;
    return ERROR_SUCCESS;
  }

  DWORD SetState(const DCB& dcb) override {
    // The check comes before any change, so a rejected DCB leaves the settings and modem levels as
    // they were.
    if (const DWORD error = CheckLineSettings(dcb); error != ERROR_SUCCESS) return error;
    line_.dcb_ = dcb;
    line_.dcb_.DCBlength = sizeof(DCB);
    // DTR handshake raises DTR just as enable does, while RTS_CONTROL_TOGGLE leaves RTS low.
    line_.SetModem(ModemLine::kDtr, dcb.fDtrControl != DTR_CONTROL_DISABLE);
    line_.SetModem(ModemLine::kRts, dcb.fRtsControl == RTS_CONTROL_ENABLE ||
                                        dcb.fRtsControl == RTS_CONTROL_HANDSHAKE);
    return ERROR_SUCCESS;
  }

  DWORD Purge(DWORD flags) override {
    // Only what has arrived is discarded; what the peer sends later still comes.
    if ((flags & PURGE_RXCLEAR) != 0) {
      const Micros now = line_.clock_.Now();
      std::erase_if(line_.input_, [this, now](const VirtualLine::Arrival& a) {
        if (a.time > now) return false;
        KeepLineErrors(a);
        return true;
      });
    }
    return ERROR_SUCCESS;
  }

  DWORD ClearError(DWORD& errors, COMSTAT& stat) override {
    errors = line_.TakeLineErrors(line_.clock_.Now());
    stat = COMSTAT{};
    stat.cbInQue = static_cast<DWORD>(line_.queuedInput());
    const Micros now = line_.clock_.Now();
    const Micros byteTime = line_.ByteTime();
    // Rounded up, so a byte partly sent still counts: with 2000 us left at 1146 us a byte, (2000 +
    // 1145) / 1146 gives 2. A byte time of 0 would divide by zero and leaves the count at 0.
    if (line_.lineFreeAt_ > now && byteTime > 0)
      stat.cbOutQue = static_cast<DWORD>((line_.lineFreeAt_ - now + byteTime - 1) / byteTime);
    return ERROR_SUCCESS;
  }

  DWORD Escape(DWORD function) override {
    switch (function) {
      case SETRTS: line_.SetModem(ModemLine::kRts, true); return ERROR_SUCCESS;
      case CLRRTS: line_.SetModem(ModemLine::kRts, false); return ERROR_SUCCESS;
      case SETDTR: line_.SetModem(ModemLine::kDtr, true); return ERROR_SUCCESS;
      case CLRDTR: line_.SetModem(ModemLine::kDtr, false); return ERROR_SUCCESS;
      // Accepted without effect: neither transmission nor input here depends on XON/XOFF or break.
      case SETXOFF:
      case SETXON:
      case SETBREAK:
      case CLRBREAK: return ERROR_SUCCESS;
      default: return ERROR_INVALID_PARAMETER;
    }
  }

  DWORD PresentEvents() override {
    const Micros now = line_.clock_.Now();
    DWORD events = 0;
    if (line_.FirstArrival(std::nullopt) <= now) events |= EV_RXCHAR;
    if (line_.FirstArrival(static_cast<BYTE>(line_.dcb_.EvtChar)) <= now) events |= EV_RXFLAG;
    return events;
  }

  DWORD Begin(PendingIo& io) override {
    if (io.kind == IoKind::kRead) io.policy = ReadPolicy::For(timeouts, io.length, io.started);
    if (io.kind == IoKind::kWrite) {
      io.deadline = WriteDeadline(timeouts, io.length, io.started);
      // A write queues behind the one before it. At 1146 us a byte, 10 bytes begun at 0 hold the
      // line until 11460, so a write begun at 5000 starts there. Its deadline was worked out from
      // io.started, so the time spent queuing counts against it.
      io.transmitStart = std::max(io.started, line_.lineFreeAt_);
      io.readyAt = io.transmitStart + static_cast<Micros>(io.length) * line_.ByteTime();
      line_.lineFreeAt_ = io.readyAt;
    }
    return ERROR_SUCCESS;
  }

  bool Advance(PendingIo& io) override {
    const Micros now = line_.clock_.Now();
    if (io.kind == IoKind::kRead) {
      // The clock may already be past this moment, so the bytes taken and completedAt both go by
      // `at`, not by `now`.
      const Micros at = line_.ReadCompletion(io);
      if (now < at) return false;
      // Only what had arrived when the read completed belongs to it.
      auto& input = line_.input_;
      DWORD taken = 0;
      while (taken < io.length && taken < input.size() && input[taken].time <= at) {
        io.readBuffer[taken] = input[taken].byte;
        KeepLineErrors(input[taken]);
        ++taken;
      }
      input.erase(input.begin(), input.begin() + taken);
      io.done = taken;
      io.completedAt = at;
      return true;
    }
    const Micros at = std::min(io.readyAt, io.deadline);
    if (now < at) return false;
    io.done = SentBy(io, at);
    io.completedAt = at;
    if (at < io.readyAt) line_.lineFreeAt_ = at;  // write time-out: the rest is dropped
    return true;
  }

  Wake NextWake(const PendingIo& io) override {
    switch (io.kind) {
      case IoKind::kRead: return Wake{line_.ReadCompletion(io)};
      case IoKind::kWrite: return Wake{std::min(io.readyAt, io.deadline)};
      case IoKind::kWaitEvent: {
        // Stays kForever when no awaited character is scheduled; otherwise the earlier of the two
        // arrivals wins.
        Micros at = kForever;
        if ((eventMask & EV_RXCHAR) != 0) at = line_.FirstArrival(std::nullopt);
        if ((eventMask & EV_RXFLAG) != 0)
          at = std::min(at, line_.FirstArrival(static_cast<BYTE>(line_.dcb_.EvtChar)));
        return Wake{at};
      }
    }
    return Wake{};
  }

  void Abandon(PendingIo& io) override {
    if (io.kind != IoKind::kWrite) return;
    // A cancelled write has sent what left before the cancel; the peer hears that.
    const Micros now = std::min(line_.clock_.Now(), io.readyAt);
    io.done = SentBy(io, now);
    if (io.done > 0) line_.Transmit({io.writeBuffer, io.done}, io.transmitStart, now);
    // Reset only after Transmit has used the count: the cancelled write reports no bytes, though
    // the peer may have heard some.
    io.done = 0;
    line_.lineFreeAt_ = std::min(line_.lineFreeAt_, std::max(now, io.started));
  }

  void Transmitted(const PendingIo& io) override {
    // Passes the calculated completion time, so a peer that times its answer from it does not
    // depend on how far the clock has moved.
    if (io.done > 0) line_.Transmit({io.writeBuffer, io.done}, io.transmitStart, io.completedAt);
  }

  std::size_t Record(Call call, DWORD argument, DWORD result, DWORD transferred) override {
    return line_.clock_.log().Add(call, line_.clock_.Now(), argument, result, transferred);
  }

  void RecordCompletion(const PendingIo& io) override {
    if (io.logIndex != CallLog::kNone)
      line_.clock_.log().Complete(io.logIndex, io.completedAt, io.error, io.done);
  }

  DWORD TakeFault(Call call) override { return line_.TakeFault(call, false); }
  DWORD TakeCompletionFault(Call call) override { return line_.TakeFault(call, true); }

 private:
  // A byte leaves the input queue; its line errors stay until reported.
  void KeepLineErrors(const VirtualLine::Arrival& a) {
    if (a.lineErrors != 0) line_.flags_.push_back({a.time, a.lineErrors});
  }

  // Bytes of a write that have left the line by `time`.
  DWORD SentBy(const PendingIo& io, Micros time) const {
    // Tested first, so a write with a byte time of 0 counts as sent in full. Otherwise only whole
    // bytes count: 3000 us after the start at 1146 us a byte, 2 have left.
    if (time >= io.readyAt) return io.length;
    const Micros byteTime = line_.ByteTime();
    if (time <= io.transmitStart || byteTime == 0) return 0;
    return static_cast<DWORD>(std::min<Micros>((time - io.transmitStart) / byteTime, io.length));
  }

  VirtualLine& line_;
};

VirtualLine::VirtualLine(VirtualClock& clock, std::string deviceName)
    : clock_(clock), name_(std::move(deviceName)) {
  // Parity and stop bits stay zero, which is NOPARITY and ONESTOPBIT, so the line starts as 9600
  // 8N1. Registration comes last, once the state an opened port reads is set.
  dcb_.DCBlength = sizeof(DCB);
  dcb_.BaudRate = 9600;
  dcb_.fBinary = 1;
  dcb_.ByteSize = 8;
  dcb_.XonChar = 0x11;
  dcb_.XoffChar = 0x13;
  RegisterProvider(this);
}

VirtualLine::~VirtualLine() {
  // Unregistered first, so that the name cannot be opened anew while the line goes away. The
  // handle is closed here in the body because the port's destructor writes to members of the line.
  UnregisterProvider(this);
  // A line that goes away is unplugged: its handle is closed, and later calls
  // on the handle fail with ERROR_INVALID_HANDLE.
  if (port_ != nullptr) CloseHandle(FindHandle(port_));
}

std::unique_ptr<CommDevice> VirtualLine::Open(DWORD& error) {
  // One port at a time. This test precedes the fault lookup, so a refused open uses up neither an
  // injected fault nor its skip count. Failed opens are logged here because there is no device to
  // record them.
  if (open_) {
    error = ERROR_ACCESS_DENIED;
    clock_.log().Add(Call::kCreateFile, clock_.Now(), 0, error);
    return nullptr;
  }
  if (const DWORD fault = TakeFault(Call::kCreateFile, false); fault != ERROR_SUCCESS) {
    error = fault;
    clock_.log().Add(Call::kCreateFile, clock_.Now(), 0, error);
    return nullptr;
  }
  open_ = true;
  error = ERROR_SUCCESS;
  auto port = std::make_unique<VirtualPort>(*this);
  port_ = port.get();
  return port;
}

Micros VirtualLine::ByteTime() const {
  if (byteTime_) return *byteTime_;
  const DWORD baud = std::max<DWORD>(dcb_.BaudRate, 1);
  // Rounded to the nearest microsecond: 9600 baud gives 11004800 / 9600 = 1146. The sum fits 32
  // bits at any rate, and the minimum of 1 above avoids division by zero.
  return (11u * 1000000u + baud / 2) / baud;
}

void VirtualLine::Schedule(Micros time, BYTE byte, DWORD lineErrors) {
  // upper_bound places a byte after those with the same time, so bytes delivered together are read
  // in the order they were given.
  const auto at = std::upper_bound(input_.begin(), input_.end(), time,
                                   [](Micros t, const Arrival& a) { return t < a.time; });
  input_.insert(at, Arrival{time, byte, lineErrors});
}

void VirtualLine::Deliver(std::span<const BYTE> bytes, Micros time, DWORD lineErrors) {
  for (BYTE b : bytes) Schedule(time, b, lineErrors);
}

void VirtualLine::FlagLineErrors(DWORD lineErrors, Micros time) {
  if (lineErrors != 0) flags_.push_back({time, lineErrors});
}

// Merges the errors of bytes still queued with those kept in flags_. The input is sorted, so its
// loop can stop at the first later byte; flags_ is not, so all of it is checked. Zeroing a queued
// byte's errors keeps them from being reported again when it is read.
DWORD VirtualLine::TakeLineErrors(Micros now) {
  DWORD errors = 0;
  for (Arrival& a : input_) {
    if (a.time > now) break;
    errors |= a.lineErrors;
    a.lineErrors = 0;
  }
  std::erase_if(flags_, [&](const Flag& f) {
    if (f.time > now) return false;
    errors |= f.lineErrors;
    return true;
  });
  return errors;
}

void VirtualLine::DeliverPaced(std::span<const BYTE> bytes, Micros start) {
  const Micros byteTime = ByteTime();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    Schedule(start + static_cast<Micros>(i + 1) * byteTime, bytes[i]);
}

void VirtualLine::DeliverChunks(std::span<const BYTE> bytes, Micros first, std::size_t chunk,
                                Micros interval, DWORD lineErrors) {
  chunk = std::max<std::size_t>(chunk, 1);
  // With 20 bytes, chunk 10, first 5000 and interval 15000, bytes 0 to 9 arrive at 5000 and bytes
  // 10 to 19 at 20000. A chunk of 0 was raised to 1 to keep the division valid.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    Schedule(first + static_cast<Micros>(i / chunk) * interval, bytes[i], lineErrors);
}

void VirtualLine::WithdrawAfter(Micros time) {
  // A byte due exactly at `time` stays.
  std::erase_if(input_, [time](const Arrival& a) { return a.time > time; });
}

std::size_t VirtualLine::queuedInput() const {
  const Micros now = clock_.Now();
  return static_cast<std::size_t>(
      std::count_if(input_.begin(), input_.end(), [now](const Arrival& a) { return a.time <= now; }));
}

std::size_t VirtualLine::scheduledInput() const { return input_.size() - queuedInput(); }

void VirtualLine::SetModem(ModemLine line, bool on) {
  bool& level = line == ModemLine::kRts ? rts_ : dtr_;
  // Setting a level it already has is no change: nothing is recorded and the peer is not told.
  if (level == on) return;
  level = on;
  modemChanges_.push_back(ModemChange{line, on, clock_.Now()});
  if (peer_ != nullptr) peer_->OnModemLines(rts_, dtr_, clock_.Now());
}

DWORD VirtualLine::TakeFault(Call call, bool atCompletion) {
  // The first entry matching the call and stage decides alone; later ones wait until it is used
  // up. With skip = 2, two calls pass, the third fails and the entry is removed.
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->call != call || it->atCompletion != atCompletion) continue;
    if (it->skip > 0) {
      --it->skip;
      return ERROR_SUCCESS;
    }
    const DWORD error = it->error;
    faults_.erase(it);
    return error;
  }
  return ERROR_SUCCESS;
}

Micros VirtualLine::FirstArrival(std::optional<BYTE> only) const {
  for (const Arrival& a : input_)
    if (!only || a.byte == *only) return a.time;
  return kForever;
}

// Forecasts when a read ends, as the earliest of its deadline, the arrival of its last byte, the
// first byte if any will do, and the end of an interval gap. It sees only input scheduled so far,
// so it must be computed afresh after more is delivered or withdrawn.
Micros VirtualLine::ReadCompletion(const PendingIo& io) const {
  const ReadPolicy& p = io.policy;
  if (p.immediate || io.length == 0) return io.started;
  // Bytes that were queued before the read count as arriving when it began.
  auto arrival = [&](std::size_t i) { return std::max(input_[i].time, io.started); };
  const std::size_t available = input_.size();
  Micros at = p.deadline;
  if (available >= io.length) at = std::min(at, arrival(io.length - 1));
  if (p.anyByte && available > 0) at = std::min(at, arrival(0));
  if (p.interval != kForever && available > 0) {
    const std::size_t considered = std::min<std::size_t>(available, io.length);
    // Finds the first gap longer than the interval. For length 10, interval 5000 and bytes at
    // 1000, 3000 and 12000, the gap after the second ends at 8000, before the third, so the read
    // ends there with 2 bytes. A byte arriving exactly at gapEnd still belongs. After the last
    // byte considered, a gap counts only if the read is still short.
    for (std::size_t i = 1; i <= considered; ++i) {
      const Micros gapEnd = arrival(i - 1) + p.interval;
      if (i == considered ? considered < io.length : arrival(i) > gapEnd) {
        at = std::min(at, gapEnd);
        break;
      }
    }
  }
  return at;
}

void VirtualLine::Transmit(std::span<const BYTE> bytes, Micros started, Micros completed) {
  // Recorded before the peer is called, so a peer that looks at transmitted() while answering
  // finds this write there.
  transmitted_.push_back(Transmission{{bytes.begin(), bytes.end()}, started, completed});
  if (peer_ != nullptr) peer_->OnReceive(bytes, completed);
}

}  // namespace kv::posix
