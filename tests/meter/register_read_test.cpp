// Register reads of the meter driver against the simulated heat meter on a
// virtual line: the cache, the fresh flags, and one transaction per poll.
#include <gtest/gtest.h>

#include <string>

#include "meter_fixture.h"
#include "scripted_peer.h"
#include "tests/mbus/sample_telegrams.h"

namespace kv::test {
namespace {

constexpr posix::Micros kMs = 1000;

std::string Name(const char* group, std::size_t n) { return group + std::to_string(n); }

class RegisterRead : public SimulatedMeterFixture {
 protected:
  // Reads every register once, as a host's poll does, and checks each value
  // against what the meter sent in its latest reply.
  void PollAndCheck() {
    const std::size_t before = meter.readouts().size();
    for (std::size_t n = 0; n < sim::kRegisterCount; ++n) {
      SCOPED_TRACE(Name("PARA", n));
      // Registers 1 to 18 are floats, the others integers.
      const bool isFloat = n >= 1 && n <= 18;
      ASSERT_EQ(Read(Name("PARA", n).c_str(), isFloat ? kTypeFloat : kTypeInt32), 1);
      ASSERT_EQ(meter.readouts().size(), before + 1);  // the first read ran the transaction
      const sim::RegisterReading& expected = meter.readouts().back().readings->registers[n];
      ASSERT_EQ(expected.isFloat, isFloat);
      if (expected.isFloat) {
        EXPECT_EQ(value.floatValue, expected.floatValue);
      } else {
        EXPECT_EQ(value.int32Value, expected.intValue);
      }
      ASSERT_EQ(Read(Name("Unit", n).c_str(), kTypeInt16), 1);
      EXPECT_EQ(value.int16Value, static_cast<std::int16_t>(expected.unitFactor & 0xFFFF));
    }
    for (std::size_t n = 0; n < sim::kDateCount; ++n) {
      SCOPED_TRACE(Name("Time", n));
      ASSERT_EQ(Read(Name("Time", n).c_str(), kTypeText), 1);
      const std::string& expected = meter.readouts().back().readings->dates[n];
      char text[kValueTextSize] = {};
      std::memcpy(text, expected.c_str(), expected.size());
      EXPECT_EQ(std::memcmp(value.text, text, sizeof text), 0) << value.text;
    }
    EXPECT_EQ(meter.readouts().size(), before + 1);
  }

  // True when `n` holds a value that some reply of the meter carried.
  bool IsTrueValue(std::size_t n) const {
    for (const sim::Answer& readout : meter.readouts()) {
      const sim::RegisterReading& r = readout.readings->registers[n];
      if (r.isFloat ? driver.slots().floatValues[n] == r.floatValue
                    : driver.slots().intValues[n] == r.intValue) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(RegisterRead, EachPollIsOneTransactionWithTheMetersNewValues) {
  PollAndCheck();
  // Select, global readout request, class 2 request.
  EXPECT_EQ(telegrams(), 3u);
  EXPECT_EQ(meter.readouts().size(), 1u);
  EXPECT_STREQ(driver.GetErrorText(), "OK");

  PollAndCheck();
  EXPECT_EQ(telegrams(), 5u);  // select and class 2 request only
  ASSERT_EQ(meter.readouts().size(), 2u);
  EXPECT_NE(meter.readouts()[0].readings->registers[1], meter.readouts()[1].readings->registers[1]);
}

TEST_F(RegisterRead, UnitFactorsComeFromTheSlotsWithoutTraffic) {
  for (std::size_t n = 0; n < sim::kRegisterCount; ++n) {
    ASSERT_EQ(Read(Name("Unit", n).c_str(), kTypeInt16), 1);
    EXPECT_EQ(value.int16Value, 0);
  }
  EXPECT_EQ(telegrams(), 0u);
}

TEST_F(RegisterRead, CacheHitsCauseNoTraffic) {
  ASSERT_EQ(Read("PARA1", kTypeFloat), 1);
  const std::size_t sent = telegrams();
  const std::size_t calls = clock.log().records().size();
  // Hits read the tick count (the slots' age); let that take no time, so
  // that any wait shows.
  clock.SetTickReadCost(0);
  const posix::Micros time = clock.Now();
  ASSERT_EQ(Read("PARA3", kTypeFloat), 1);
  ASSERT_EQ(Read("Time4", kTypeText), 1);
  EXPECT_EQ(telegrams(), sent);
  EXPECT_EQ(clock.log().records().size(), calls);  // no call on the port, no sleep
  EXPECT_EQ(clock.Now(), time);
}

TEST_F(RegisterRead, SecondReadOfARegisterRunsANewTransaction) {
  ASSERT_EQ(Read("PARA1", kTypeFloat), 1);
  const float first = value.floatValue;
  ASSERT_EQ(Read("PARA1", kTypeFloat), 1);
  EXPECT_EQ(meter.readouts().size(), 2u);
  EXPECT_GT(value.floatValue, first);  // the meter's energy keeps rising
}

TEST_F(RegisterRead, AnyTypeConsumesTheFreshFlag) {
  ASSERT_EQ(Read("PARA2", kTypeFloat), 1);  // fills every slot
  // Type 32 of a float register delivers its never-filled integer slot...
  ASSERT_EQ(Read("PARA1", kTypeInt32), 1);
  EXPECT_EQ(value.int32Value, 0);
  EXPECT_EQ(meter.readouts().size(), 1u);
  // ...and takes the flag: the float now needs a new transaction.
  ASSERT_EQ(Read("PARA1", kTypeFloat), 1);
  EXPECT_EQ(meter.readouts().size(), 2u);
}

TEST_F(RegisterRead, TimeTextIsZeroFilledAndTakenOnce) {
  ASSERT_EQ(Read("Time4", kTypeText), 1);
  const std::string& expected = meter.readouts().back().readings->dates[4];
  EXPECT_EQ(std::string(value.text), expected);
  for (std::size_t i = expected.size(); i < kValueTextSize; ++i) EXPECT_EQ(value.text[i], 0);
  EXPECT_EQ(driver.slots().dateFreshFlags[4], 0);
  // The other bytes of the record are the host's.
  EXPECT_EQ(static_cast<unsigned char>(value.reserved0[0]), 0xCD);
  EXPECT_EQ(static_cast<unsigned char>(value.reserved2[0]), 0xCD);
}

TEST_F(RegisterRead, AnotherMetersReadIsNeverAnsweredFromThisOnesSlots) {
  ASSERT_EQ(Read("PARA1", kTypeFloat, 12345678), 1);
  const std::size_t sent = telegrams();
  // Meter 11111111 is not on the line: its select stays unanswered.
  EXPECT_EQ(Read("PARA3", kTypeFloat, 11111111), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusReadFailed));
  EXPECT_GT(telegrams(), sent);
  // PARA3 was fresh from the first meter, yet nothing was delivered.
  EXPECT_EQ(driver.slots().freshFlags[3], 1);
  EXPECT_EQ(static_cast<unsigned char>(reinterpret_cast<const char*>(&value.floatValue)[0]), 0xCD);
}

TEST_F(RegisterRead, RecordsThatDidNotComeFromTheParserAreRefused) {
  struct Bad {
    std::int16_t group;
    std::int32_t number;
  };
  const Bad bad[] = {{3, 0}, {-1, 0}, {0, 24}, {0, -1}, {1, 50}, {2, 8}};
  for (const auto& b : bad) {
    RegisterAddress a{};
    a.groupIndex = b.group;
    a.number = b.number;
    a.dataType = kTypeFloat;
    std::int32_t device = 12345678;
    std::memset(&value, 0xCD, sizeof value);
    EXPECT_EQ(driver.ReadRegister(&device, &a, &value), 0);
    EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusRegisterNotSupported));
    for (std::size_t i = 0; i < sizeof value; ++i) {
      ASSERT_EQ(reinterpret_cast<const unsigned char*>(&value)[i], 0xCD);
    }
  }
  EXPECT_EQ(telegrams(), 0u);
}

TEST_F(RegisterRead, WriteIsAcknowledgedAndSendsNothing) {
  std::int32_t device = 0;
  ASSERT_EQ(driver.ParseDeviceAddress("x", &device), 0);
  EXPECT_EQ(driver.WriteRegister(1, 2, 3), 1);
  EXPECT_STREQ(driver.GetErrorText(), "OK");
  EXPECT_EQ(telegrams(), 0u);
}

TEST_F(RegisterRead, InjectedFaultsFailWithStatus5AndDeliverNoWrongValue) {
  const sim::FaultKind faults[] = {sim::FaultKind::kSilence, sim::FaultKind::kGarbage,
                                   sim::FaultKind::kBadChecksum, sim::FaultKind::kCollision,
                                   sim::FaultKind::kCutShort};
  for (sim::FaultKind fault : faults) {
    SCOPED_TRACE(std::string(sim::FaultName(fault)));
    meter.slave().InjectNext(fault);
    const std::size_t readouts = meter.readouts().size();
    // The last register lies in the half of the frame that a cut removes.
    EXPECT_EQ(Read("PARA23", kTypeInt32), 0);
    EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusReadFailed));
    ASSERT_EQ(meter.readouts().size(), readouts + 1);
    // Whatever is fresh is a value the meter really sent.
    for (std::size_t n = 0; n < sim::kRegisterCount; ++n) {
      if (driver.slots().freshFlags[n] != 0) {
        EXPECT_TRUE(IsTrueValue(n)) << "PARA" << n;
      }
    }
    // The next read, with the meter well again, gets the whole record set.
    clock.Advance(3000 * kMs);
    ASSERT_EQ(Read("PARA23", kTypeInt32), 1);
    EXPECT_EQ(value.int32Value, meter.readouts().back().readings->registers[23].intValue);
  }
}

class MissingRecord : public MeterFixture {
 protected:
  posix::ScriptedPeer peer{line};
  // The sample meter without its last record (digital input, "PARA" 23).
  void AnswerWithoutDigitalInput(int transactions) {
    auto records = SampleRecordBytes();
    records.resize(records.size() - 7);
    const auto reply = RspUd(records);
    int request = 1;
    for (int t = 0; t < transactions; ++t) {
      peer.AnswerRequest(request++, {.bytes = {0xE5}, .delay = 5 * kMs});
      if (t == 0) peer.AnswerRequest(request++, {.bytes = {0xE5}, .delay = 5 * kMs});
      peer.AnswerRequest(request++, {.bytes = reply, .delay = 5 * kMs, .chunk = 1, .interval = 4583});
    }
  }
};

TEST_F(MissingRecord, FailsEveryTimeWhileTheOthersStayFresh) {
  AnswerWithoutDigitalInput(2);
  EXPECT_EQ(Read("PARA23", kTypeInt32), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusReadFailed));
  const std::size_t sent = telegrams();
  ASSERT_EQ(Read("PARA1", kTypeFloat), 1);  // filled by the failed read's transaction
  EXPECT_EQ(value.floatValue, SampleReplySlots().floatValues[1]);
  EXPECT_EQ(telegrams(), sent);
  EXPECT_EQ(Read("PARA23", kTypeInt32), 0);
  EXPECT_GT(telegrams(), sent);
}

TEST_F(MissingRecord, AnotherMetersReplyClearsWhatTheFirstLeftFresh) {
  // Meter 12345678 answers with every record, meter 87654321 without its
  // digital input: its PARA23 must fail, not show the first meter's value.
  const auto full = SampleReply();
  auto records = SampleRecordBytes();
  records.resize(records.size() - 7);
  const auto partial = RspUd(records, 0x87654321);
  peer.AnswerRequest(1, {.bytes = {0xE5}, .delay = 5 * kMs})
      .AnswerRequest(2, {.bytes = {0xE5}, .delay = 5 * kMs})
      .AnswerRequest(3, {.bytes = full, .delay = 5 * kMs})
      .AnswerRequest(4, {.bytes = {0xE5}, .delay = 5 * kMs})
      .AnswerRequest(5, {.bytes = partial, .delay = 5 * kMs});
  ASSERT_EQ(Read("PARA1", kTypeFloat, 12345678), 1);
  ASSERT_EQ(driver.slots().freshFlags[23], 1);
  EXPECT_EQ(Read("PARA23", kTypeInt32, 87654321), 0);
  EXPECT_EQ(driver.GetErrorText(), StatusMessage(kStatusReadFailed));
  EXPECT_EQ(line.transmitted()[3].bytes[7], 0x21);  // the select named the other meter
  // The other meter's own records are fresh for it.
  ASSERT_EQ(Read("PARA3", kTypeFloat, 87654321), 1);
  EXPECT_EQ(telegrams(), 5u);
}

// A host that reads PARA6, then PARA1, each poll. The poll's first
// transaction fails, so the read of PARA1 runs a second one, which refills
// PARA6's slot too. The next poll's read of PARA6 gets that value only while
// it is young; 30 s after its transaction it counts as handed, and the read
// runs a new transaction for the meter's value of now. The tick counter may
// wrap in between.
struct StaleCase {
  const char* name;
  posix::Micros startAt;  // virtual time of the first poll
  posix::Micros pause;    // between the polls
  bool young;
};

TEST_F(RegisterRead, ACachedValueIsDeliveredOnlyWhileYoung) {
  constexpr posix::Micros kSecond = 1000000;
  constexpr posix::Micros kWrap = posix::Micros{1} << 32;  // in ms: where GetTickCount wraps
  const StaleCase cases[] = {
      {"next poll 29 s later", 0, 29 * kSecond, true},
      {"next poll 31 s later", 0, 31 * kSecond, false},
      {"next poll an hour later", 0, 3600 * kSecond, false},
      {"29 s across the wrap of the tick count", (kWrap - 10000) * 1000, 29 * kSecond, true},
      {"31 s across the wrap of the tick count", (kWrap - 10000) * 1000, 31 * kSecond, false},
  };
  for (const StaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    MeterDriver host;  // a new object each case, on the same line
    ASSERT_EQ(driver.CloseDevice(0), 1);
    setup.portToken = 0;
    ASSERT_EQ(host.OpenDevice(&setup), 1);
    if (clock.Now() < c.startAt) clock.AdvanceTo(c.startAt);
    auto read = [&](const char* text) {
      RegisterAddress a = Address(text, kTypeFloat);
      std::int32_t device = 12345678;
      return host.ReadRegister(&device, &a, &value);
    };
    // Poll 1: the first transaction gets no reply at all.
    meter.slave().InjectNext(sim::FaultKind::kSilence, sim::FaultScope::kAllAnswers);
    EXPECT_EQ(read("PARA6"), 0);
    const std::size_t before = meter.readouts().size();
    ASSERT_EQ(read("PARA1"), 1);
    ASSERT_EQ(meter.readouts().size(), before + 1);
    const float filled = meter.readouts().back().readings->registers[6].floatValue;

    clock.Advance(c.pause);
    // Poll 2.
    ASSERT_EQ(read("PARA6"), 1);
    if (c.young) {
      EXPECT_EQ(meter.readouts().size(), before + 1) << "answered from the slot";
      EXPECT_EQ(value.floatValue, filled);
    } else {
      ASSERT_EQ(meter.readouts().size(), before + 2) << "a new transaction";
      EXPECT_EQ(value.floatValue, meter.readouts().back().readings->registers[6].floatValue);
    }
    ASSERT_EQ(read("PARA1"), 1);
    EXPECT_EQ(meter.readouts().size(), before + 2) << "PARA1 was handed in poll 1";
    ASSERT_EQ(host.CloseDevice(0), 1);
    setup.portToken = 0;
    ASSERT_EQ(driver.OpenDevice(&setup), 1);
  }
}

}  // namespace
}  // namespace kv::test
