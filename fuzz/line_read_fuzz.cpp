// A host's poll through ReadRegister over the virtual line, with a meter
// that acknowledges the select and the global readout request and answers
// every class 2 data request with the input's bytes. Whatever those bytes
// are, every value delivered must be one the meter's frame really holds: the
// answer must carry, from its telegram start on, a whole long frame that
// passes its checks and whose fixed data header (if it has one) names the
// polled meter, and the value must be what that frame's records decode to.
// Whatever is delivered is finite. The checks here are written apart from
// the driver's own frame check. The line may echo every request ahead of the
// answer, and the port may report a line error during the answer (then
// nothing may be delivered) or during the acknowledgements (no matter).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "line_read_input.h"
#include "mbus/response_decoder.h"
#include "tests/support/standalone_meter_driver.h"
#include "virtual_clock.h"
#include "virtual_line.h"

namespace kv::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kStart = 0x68;
constexpr std::uint8_t kStop = 0x16;
// At most this many class 2 requests per input: each failed read of a
// register runs one more transaction with the same answer.
constexpr int kTransactionLimit = 3;

// Acknowledges every long frame (select, global readout request) and answers
// every short frame (REQ_UD2) with `answer`, 5 ms after the request.
struct LineBehaviour {
  bool burst = false;
  bool echo = false;
  DWORD answerErrors = 0;           // flagged on every byte of the class 2 answer
  DWORD acknowledgementErrors = 0;  // flagged on the acknowledgements
};

class FuzzMeter final : public posix::LinePeer {
 public:
  FuzzMeter(posix::VirtualLine& line, Bytes answer, LineBehaviour behaviour)
      : line_(line), answer_(std::move(answer)), behaviour_(behaviour) {
    line_.AttachPeer(this);
  }
  ~FuzzMeter() override { line_.AttachPeer(nullptr); }

  void OnReceive(std::span<const BYTE> bytes, posix::Micros time) override {
    static constexpr BYTE kAcknowledge[] = {0xE5};
    if (behaviour_.echo) {
      // Byte for byte as the request went out, the last as it ended.
      line_.DeliverPaced(bytes, time - bytes.size() * line_.ByteTime());
    }
    const posix::Micros at = time + 5000;
    if (bytes.empty() || bytes[0] != 0x10) {
      line_.Deliver(kAcknowledge, at + line_.ByteTime(), behaviour_.acknowledgementErrors);
      return;
    }
    ++dataRequests_;
    if (behaviour_.burst) {
      line_.Deliver(answer_, at, behaviour_.answerErrors);
    } else {
      line_.DeliverChunks(answer_, at + line_.ByteTime(), 1, line_.ByteTime(),
                          behaviour_.answerErrors);
    }
  }
  int dataRequests() const { return dataRequests_; }

 private:
  posix::VirtualLine& line_;
  Bytes answer_;
  LineBehaviour behaviour_;
  int dataRequests_ = 0;
};

std::size_t TelegramStart(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == kStart) return i;
    if (bytes[i] == 0) break;
  }
  return bytes.size();
}

// The whole long frame from the telegram start on (68 L L 68 ... 16), even
// if its checksum is wrong; empty when there is none.
std::span<std::uint8_t> WholeFrame(std::span<std::uint8_t> bytes) {
  const std::size_t start = TelegramStart(bytes);
  const std::span<std::uint8_t> rest = bytes.subspan(start);
  if (rest.size() < 4 || rest[1] != rest[2] || rest[3] != kStart) return {};
  const std::size_t total = std::size_t{rest[1]} + 6;
  return rest.size() < total ? std::span<std::uint8_t>() : rest.first(total);
}

std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint8_t>(sum);
}

bool Verified(std::span<const std::uint8_t> frame) {
  if (frame.empty()) return false;
  const std::size_t l = frame[1];
  return Sum(frame.subspan(4, l)) == frame[4 + l] && frame[5 + l] == kStop;
}

// A meter's RSP_UD (C 08, ACD and DFC either way) whose CI field gives a
// record layout the driver reads, with its whole header inside the data:
// CI 72 (12-byte fixed header), 7A (4-byte short header) or 78 (none).
bool ReadableLayout(std::span<const std::uint8_t> frame) {
  const std::size_t l = frame[1];
  if (l < 3 || (frame[4] & 0xCF) != 0x08) return false;
  switch (frame[6]) {
    case 0x72: return l >= 3 + 12;
    case 0x7A: return l >= 3 + 4;
    case 0x78: return true;
    default: return false;
  }
}

// The frame names another meter in its fixed data header.
bool NamesAnotherMeter(std::span<const std::uint8_t> frame) {
  if (frame[1] < 7 || frame[6] != 0x72) return false;
  std::uint32_t id = 0;
  for (std::size_t i = 0; i < 4; ++i) id |= std::uint32_t{frame[7 + i]} << (8 * i);
  return id != kLineReadIdentification;
}

Bytes Prepare(std::span<const std::uint8_t> input, std::uint8_t options) {
  Bytes answer(input.begin(), input.end());
  const std::span<std::uint8_t> frame = WholeFrame(answer);
  if (frame.empty()) return answer;
  const std::size_t l = frame[1];
  if ((options & kNameThePolledMeter) != 0 && l >= 7 && frame[6] == 0x72) {
    for (std::size_t i = 0; i < 4; ++i) frame[7 + i] = static_cast<std::uint8_t>(kLineReadIdentification >> (8 * i));
  }
  if ((options & kRepairChecksum) != 0) {
    frame[4 + l] = Sum(frame.subspan(4, l));
    frame[5 + l] = kStop;
  }
  return answer;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct PollRegister {
  std::int16_t group;
  std::int32_t number;
  std::int16_t type;
};

std::vector<PollRegister> HostPoll() {
  std::vector<PollRegister> poll;
  for (std::int32_t n = 0; n < static_cast<std::int32_t>(kValueRegisterCount); ++n) {
    poll.push_back({kGroupPara, n, static_cast<std::int16_t>(n >= 1 && n <= 18 ? kTypeFloat : kTypeInt32)});
  }
  for (std::int32_t n = 0; n < static_cast<std::int32_t>(kDateRegisterCount); ++n) {
    poll.push_back({kGroupTime, n, kTypeText});
  }
  return poll;
}

}  // namespace
}  // namespace kv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv;
  using namespace kv::fuzz;
  if (size == 0 || size > 600) return 0;
  const std::uint8_t options = data[0];
  const Bytes answer = Prepare({data + 1, size - 1}, options);

  // What the meter's frame holds, if anything may be delivered at all.
  Bytes copy = answer;
  const std::span<std::uint8_t> frame = WholeFrame(copy);
  constexpr DWORD kLineErrors[] = {CE_RXOVER, CE_OVERRUN, CE_RXPARITY, CE_FRAME};
  LineBehaviour behaviour;
  behaviour.burst = (options & kAnswerInOneBurst) != 0;
  behaviour.echo = (options & kEchoRequests) != 0;
  const DWORD lineError = kLineErrors[options >> kLineErrorShift];
  if ((options & kLineErrorOnAnswer) != 0) behaviour.answerErrors = lineError;
  if ((options & kLineErrorOnAcknowledgements) != 0) behaviour.acknowledgementErrors = lineError;
  // A reply the port received with a line error is never delivered.
  const bool deliverable =
      Verified(frame) && ReadableLayout(frame) && !NamesAnotherMeter(frame) &&
      behaviour.answerErrors == 0;
  MeterSlots held = InitialMeterSlots();
  if (deliverable) KV_FUZZ_CHECK(DecodeTelegram(frame, held) == 1);

  posix::VirtualClock clock;
  posix::VirtualLine line{clock, "\\\\.\\COM5"};
  FuzzMeter meter{line, answer, behaviour};
  test::StandaloneMeterDriver driver;
  PortConfig config{};
  config.comIndex = 4;
  config.baudIndex = 8;  // 19200
  config.dataBits8 = 1;
  config.parityIndex = 1;
  config.timeout = 50;
  DeviceSetup setup{};
  setup.portConfig = &config;
  KV_FUZZ_CHECK(driver.OpenDevice(&setup) == 1);

  const std::int32_t device = kLineReadDevice;
  for (const PollRegister& r : HostPoll()) {
    if (meter.dataRequests() >= kTransactionLimit) break;
    RegisterAddress address{};
    address.groupIndex = r.group;
    address.number = r.number;
    address.dataType = r.type;
    RegisterValue value{};
    const std::int32_t result = driver.ReadRegister(&device, &address, &value);
    clock.log().Clear();
    if (result != 1) continue;
    KV_FUZZ_CHECK(deliverable);
    const auto n = static_cast<std::size_t>(r.number);
    if (r.group == kGroupTime) {
      KV_FUZZ_CHECK(held.dateFreshFlags[n] == 1);
      KV_FUZZ_CHECK(std::strncmp(value.text, held.dateTexts[n], 16) == 0);
    } else if (r.type == kTypeFloat) {
      KV_FUZZ_CHECK(held.freshFlags[n] == 1);
      KV_FUZZ_CHECK(std::isfinite(value.floatValue));
      KV_FUZZ_CHECK(SameBits(value.floatValue, held.floatValues[n]));
    } else {
      KV_FUZZ_CHECK(held.freshFlags[n] == 1);
      KV_FUZZ_CHECK(value.int32Value == held.intValues[n]);
    }
  }
  return 0;
}
