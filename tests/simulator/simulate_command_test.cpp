// `kestrovalde simulate` as another process would use it: start it, read the
// path from its first line, talk M-Bus to it, stop it with a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "simulator/hex_bytes.h"
#include "support/child_process.h"
#include "support/meter_client_on_pty.h"
#include "tools/simulator/frame.h"
#include "tools/simulator/meter_readout.h"

namespace kv::sim {
namespace {

using kv::test::MeterClientOnPty;
using test::Hex;
using Bytes = std::vector<std::uint8_t>;

// The simulate command as its own process; its first line is the path.
class SimulateProcess : public kv::test::ChildProcess {
 public:
  // SimulateProcess leaves mergeErrors at false, so the child's standard error goes to /dev/null.
  // Tests that look for a message use ChildProcess directly.
  explicit SimulateProcess(std::vector<std::string> arguments)
      : ChildProcess(WithCommand(std::move(arguments))) {}
  // Takes bytes from the same pipe that StopWith and AwaitExit drain, so it has to be called
  // before them. At end of output or after 30 seconds it returns what has come so far, perhaps an
  // empty string.
  std::string FirstLine() { return ReadLine(); }
  int StopWith(int signal) { return Stop(signal); }
  // Drains the output until the child closes it and then reaps the child. The result is -1 when it
  // was killed by a signal or did not finish in time.
  int AwaitExit() { return Finish(nullptr); }

 private:
  // Static because it runs before the base class is constructed. The program has to come first,
  // since posix_spawn takes argv[0] as a path and does not search PATH: {"--pty"} becomes
  // {KV_KESTROVALDE_PATH, "simulate", "--pty"}.
  static std::vector<std::string> WithCommand(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {KV_KESTROVALDE_PATH, "simulate"});
    return arguments;
  }
};

TEST(SimulateCommand, PrintsThePathFirstAndServesTheMeterUntilSigterm) {
  SimulateProcess simulator({"--pty", "--baud", "38400", "--delay", "2"});
  ASSERT_TRUE(simulator.started());
  const std::string path = simulator.FirstLine();
  // rfind with position 0 can only match at the start, which makes it a prefix test.
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

  MeterClientOnPty client(path);
  ASSERT_TRUE(client.isOpen()) << path;
  // The selection has to come before the readout requests, which are addressed to the selected
  // meter and not to a primary address.
  ASSERT_TRUE(client.Write(test::kSelect12345678));
  EXPECT_EQ(client.Read(1), Hex("E5"));
  ASSERT_TRUE(client.Write(test::kGlobalReadout));
  EXPECT_EQ(client.Read(1), Hex("E5"));
  ASSERT_TRUE(client.Write(test::kReqUd2Selected));
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(MeterIdentity{}, 0).frame);
  // The same request bytes as before, yet the meter is expected to move on: the second argument of
  // BuildReadout goes from 0 to 1.
  ASSERT_TRUE(client.Write(test::kReqUd2Selected));
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(MeterIdentity{}, 1).frame);

  // Zero proves that the process caught the signal and ended by itself. Had SIGTERM killed it,
  // Finish would have returned -1.
  EXPECT_EQ(simulator.StopWith(SIGTERM), 0);
}

TEST(SimulateCommand, AddressesAndFaultComeFromTheOptions) {
  // No --pty here: the path is still expected on the first line.
  SimulateProcess simulator({"--address", "87654321", "--primary", "9", "--manufacturer", "ABC",
                             "--fault", "cut", "--fault-every", "2", "--baud", "38400"});
  ASSERT_TRUE(simulator.started());
  MeterClientOnPty client(simulator.FirstLine());
  ASSERT_TRUE(client.isOpen());

  // Has to mirror the options above, because the expected frames are built from it. Version and
  // medium keep their defaults.
  MeterIdentity meter;
  meter.identification = 87654321;
  meter.primaryAddress = 9;
  // The letters count from A = 1, five bits each: 1 * 1024 + 2 * 32 + 3 = 1091 = 0x0443, sent low
  // byte first as 43 04.
  meter.manufacturer = *EncodeManufacturer("ABC");
  // Identification 87654321 and manufacturer ABC (04 43), version and medium wildcards.
  ASSERT_TRUE(client.Write(EncodeFrame(
      MakeLongFrame(0x53, 0xFD, 0x52, Hex("21 43 65 87 43 04 FF FF")))));
  EXPECT_EQ(client.Read(1), Hex("E5")) << "selection by the full identification and manufacturer";
  // REQ_UD2 to primary address 9. The checksum is the low byte of control plus address: 7B + 09 =
  // 84.
  const std::vector<std::uint8_t> readPrimary = Hex("10 7B 09 84 16");
  ASSERT_TRUE(client.Write(readPrimary));
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(meter, 0).frame);
  ASSERT_TRUE(client.Write(readPrimary));
  const std::vector<std::uint8_t> full = BuildReadout(meter, 1).frame;
  // The first readout is expected whole and the second one halved, so the E5 before them does not
  // count towards --fault-every 2. If it did, readout 0 would be the one cut.
  const std::vector<std::uint8_t> cut(full.begin(), full.begin() + full.size() / 2);
  EXPECT_EQ(client.Read(cut.size()), cut) << "every second reply cut short";

  EXPECT_EQ(simulator.StopWith(SIGINT), 0);
}

TEST(SimulateCommand, BadArgumentsExitWithTwo) {
  // The first element spells out its type so that the type of the whole list can be deduced; the
  // others convert to it. Several values lie just past a limit: 100000000 has nine digits, 251 is
  // above the highest primary address 250, 256 does not fit a byte and 65536 is no port number.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--fault", "loud"}, {"--pty", "--port", "/dev/null"},
        {"--address", "100000000"}, {"--primary", "251"}, {"--manufacturer", "kv"},
        {"--telegrams", "0"}, {"--telegrams", "65"}, {"--reply-ci", "71"},
        {"--reply-ci", "70:256"}, {"--reply-ci", "70"}, {"--meter-telegrams", "99999999:3"},
        {"--meter-reply-ci", "12345678"}, {"--baud-switch-timeout", "0"},
        {"--listen", "tcp://127.0.0.1"}, {"--listen", "udp://127.0.0.1:0"},
        {"--listen", "tcp://127.0.0.1:65536"}, {"--listen", "tcp://127.0.0.1:0", "--pty"},
        {"--allow-remote-clients"}, {"--terminal-rate", "--listen", "tcp://127.0.0.1:0"}}) {
    SimulateProcess simulator(arguments);
    ASSERT_TRUE(simulator.started());
    // Status 2 stands for refused arguments, as opposed to 1 for a port that cannot be opened.
    EXPECT_EQ(simulator.AwaitExit(), 2) << arguments[0];
  }
}

// REQ_UD2 to address FD, which reaches whichever meter is selected at the time. The checksum keeps
// only the low byte: 5B + FD = 158, sent as 58.
const std::vector<std::uint8_t> kReadSelected = Hex("10 5B FD 58 16");

// The identification goes out as BCD, low byte first, so 12345678 is written "78 56 34 12". `rest`
// holds two manufacturer bytes, version and medium; FF in any of them matches every value, so the
// default selects by number alone.
std::vector<std::uint8_t> SelectMeter(const char* identificationBytes,
                                      const char* rest = "FF FF FF FF") {
  return EncodeFrame(
      MakeLongFrame(0x53, 0xFD, 0x52, test::Concat(Hex(identificationBytes), Hex(rest))));
}

// The identity a --meter option should produce, for building expected frames. Callers give the
// primary address explicitly, even where the simulator assigns it; version and medium stay at
// their defaults.
MeterIdentity Meter(std::uint32_t identification, std::uint8_t primary,
                    const char* manufacturer = "KVD") {
  MeterIdentity meter;
  meter.identification = identification;
  meter.primaryAddress = primary;
  meter.manufacturer = *EncodeManufacturer(manufacturer);
  return meter;
}

TEST(SimulateCommand, ServesALineOfTheMetersGivenWithMeter) {
  // A meter given without a primary address is expected at its place in the list: 11111111 at 1
  // and 33333333 at 3, while 22222222 names its own, 7.
  SimulateProcess simulator({"--meter", "11111111", "--meter", "22222222:7:ABC", "--meter",
                             "33333333", "--baud", "38400", "--delay", "2"});
  ASSERT_TRUE(simulator.started());
  MeterClientOnPty client(simulator.FirstLine());
  ASSERT_TRUE(client.isOpen());

  ASSERT_TRUE(client.Write(SelectMeter("22 22 22 22", "43 04 FF FF")));
  EXPECT_EQ(client.Read(1), Hex("E5")) << "selected by identification and manufacturer";
  ASSERT_TRUE(client.Write(kReadSelected));
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(Meter(22222222, 7, "ABC"), 0).frame);
  // Every meter answers the global readout request at once: one E5.
  ASSERT_TRUE(client.Write(test::Concat(test::kGlobalReadout, SelectMeter("33 33 33 33"))));
  // The first E5 is the shared answer to the readout request, the second acknowledges the
  // selection of 33333333. If the meters answered one after another, the surplus bytes would stand
  // in front of the next frame and fail that comparison.
  EXPECT_EQ(client.Read(2), Hex("E5 E5"));
  ASSERT_TRUE(client.Write(Hex("10 5B 01 5C 16")));
  // Readouts are counted per meter: 22222222 has been read already, but this meter still starts at
  // index 0.
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(Meter(11111111, 1), 0).frame)
      << "the first meter's primary address is 1";
  // 33333333 is still selected, since the request to primary address 1 in between does not undo a
  // selection.
  ASSERT_TRUE(client.Write(kReadSelected));
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(Meter(33333333, 3), 0).frame);
  EXPECT_EQ(simulator.StopWith(SIGTERM), 0);
}

// Meters of two makes with one number, and another of them in another
// medium: each selected by its own manufacturer byte or medium, each
// answering with its own frame.
TEST(SimulateCommand, MetersMayShareANumberWhenTheirOtherFieldsDiffer) {
  // The third meter leaves its primary address empty between the colons and so gets its place in
  // the list, 3. Its medium is given in hexadecimal.
  SimulateProcess simulator({"--meter", "12345678", "--meter", "12345678:5:ABC", "--meter",
                             "12345678::ABC:2:0x07", "--baud", "38400", "--delay", "2"});
  ASSERT_TRUE(simulator.started());
  MeterClientOnPty client(simulator.FirstLine());
  ASSERT_TRUE(client.isOpen());
  MeterIdentity water = Meter(12345678, 3, "ABC");
  water.version = 2;
  water.medium = 0x07;
  struct Case {
    const char* rest;  // manufacturer, version and medium bytes of the selection
    MeterIdentity meter;
  };
  // Each selection has to match exactly one of the three meters, or answers would collide.
  // Manufacturer 43 04 alone fits both ABC meters; medium 04 settles on the one at address 5, and
  // 07 on the one at 3.
  const Case cases[] = {
      {"C4 FF FF FF", Meter(12345678, 1)},      // KVD's low byte alone
      {"FF 2E FF FF", Meter(12345678, 1)},      // and its high byte alone
      {"43 04 FF 04", Meter(12345678, 5, "ABC")},
      {"FF FF FF 07", water},
  };
  std::uint32_t readouts[3] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    ASSERT_TRUE(client.Write(SelectMeter("78 56 34 12", c.rest)));
    EXPECT_EQ(client.Read(1), Hex("E5"));
    ASSERT_TRUE(client.Write(kReadSelected));
    // Halving the primary addresses 1, 5 and 3 gives the separate slots 0, 2 and 1. The meter at 1
    // is read by the first two cases, so the second expects its readout 1, while the other two
    // meters are at 0.
    const std::uint32_t index = readouts[c.meter.primaryAddress / 2]++;
    EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(c.meter, index).frame);
  }
  EXPECT_EQ(simulator.StopWith(SIGTERM), 0);
}

// A meter that takes every selection for its own: it acknowledges a number
// nobody has, and is then selected.
TEST(SimulateCommand, AnswersEverySelectionMakesAMeterAcknowledgeSelectionsNotItsOwn) {
  SimulateProcess simulator({"--meter", "11111111", "--meter", "22222222",
                             "--answers-every-selection", "22222222", "--baud", "38400",
                             "--delay", "2"});
  ASSERT_TRUE(simulator.started());
  MeterClientOnPty client(simulator.FirstLine());
  ASSERT_TRUE(client.isOpen());
  // Number 99999999 belongs to neither meter, so an E5 can only come from the one that answers
  // every selection.
  ASSERT_TRUE(client.Write(SelectMeter("99 99 99 99")));
  EXPECT_EQ(client.Read(1), Hex("E5"));
  ASSERT_TRUE(client.Write(kReadSelected));
  // The frame carries the meter's own number 22222222, not the one it was selected by.
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(Meter(22222222, 2), 0).frame);
  EXPECT_EQ(simulator.StopWith(SIGTERM), 0);
}

// A meter without secondary addressing: its selection goes unanswered and
// leaves it unselected, while it answers at its primary address; the other
// meter of the line is selected as ever.
TEST(SimulateCommand, IgnoresSelectionLeavesAMeterReadableOnlyAtItsPrimaryAddress) {
  SimulateProcess simulator({"--meter", "11111111:3", "--meter", "22222222:5",
                             "--ignores-selection", "22222222", "--baud", "38400", "--delay", "2"});
  ASSERT_TRUE(simulator.started());
  MeterClientOnPty client(simulator.FirstLine());
  ASSERT_TRUE(client.isOpen());
  // Expected silence is waited out for this long, well over the 2 ms response delay, instead of
  // the client's default time. The texts behind these checks describe the failure, not the
  // expectation.
  const auto quiet = std::chrono::milliseconds(300);
  ASSERT_TRUE(client.Write(SelectMeter("22 22 22 22")));
  EXPECT_EQ(client.Read(1, quiet), Bytes{}) << "its selection is acknowledged";
  // Sent while no meter is selected: had 22222222 quietly taken the selection, it would answer
  // here.
  ASSERT_TRUE(client.Write(kReadSelected));
  EXPECT_EQ(client.Read(1, quiet), Bytes{}) << "it takes a request to FD for its own";
  ASSERT_TRUE(client.Write(Hex("10 40 05 45 16")));  // SND_NKE to 5
  EXPECT_EQ(client.Read(1), Hex("E5"));
  ASSERT_TRUE(client.Write(Hex("10 5B 05 60 16")));  // REQ_UD2 to 5
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(Meter(22222222, 5), 0).frame);
  // The other meter is selected last, which shows that the ignored selection and the primary
  // traffic have left the line usable.
  ASSERT_TRUE(client.Write(SelectMeter("11 11 11 11")));
  EXPECT_EQ(client.Read(1), Hex("E5"));
  ASSERT_TRUE(client.Write(kReadSelected));
  EXPECT_EQ(client.Read(kReadoutFrameSize), BuildReadout(Meter(11111111, 3), 0).frame);
  EXPECT_EQ(simulator.StopWith(SIGTERM), 0);
}

// Each case ends with a selection of the first meter and a class 2 request,
// so that an answer too many shows as a byte too many in front of the frame.
TEST(SimulateCommand, LineOptionsShapeWhoAnswers) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::uint8_t> before;  // sent ahead of the selection
  };
  const Case cases[] = {
      {"SND_NKE to FD answered by default", {}, Hex("10 40 FD 3D 16")},
      {"SND_NKE to FD unanswered while not selected, strictly",
       {"--nke-fd", "selected"},
       Hex("10 40 FD 3D 16")},
  };
  // Runs parallel to `cases` by index: a new case needs its entry here too, or the lookup below
  // reads past the end.
  const std::vector<std::vector<std::uint8_t>> expectedBefore = {Hex("E5"), {}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--meter", "11111111", "--meter", "22222222",
                                          "--baud",  "38400",    "--delay", "2"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // Each case gets a fresh process, so no selection or readout count carries over from the one
    // before.
    SimulateProcess simulator(arguments);
    ASSERT_TRUE(simulator.started());
    MeterClientOnPty client(simulator.FirstLine());
    ASSERT_TRUE(client.isOpen());
    // All three frames go out in one write, so the simulator has to find the frame boundaries in
    // the byte stream itself.
    ASSERT_TRUE(client.Write(
        test::Concat(test::Concat(c.before, SelectMeter("11 11 11 11")), kReadSelected)));
    // With the default the answers start with two E5 bytes, one for SND_NKE and one for the
    // selection; with --nke-fd selected there is a single one.
    const std::vector<std::uint8_t> expected = test::Concat(
        test::Concat(expectedBefore[i], Hex("E5")), BuildReadout(Meter(11111111, 1), 0).frame);
    EXPECT_EQ(client.Read(expected.size()), expected);
    EXPECT_EQ(simulator.StopWith(SIGTERM), 0);
  }
}

// The second meter's noise and the first meter's E5 answer the two
// selections at the same instant, and collide; the first meter's data comes
// through clean.
TEST(SimulateCommand, FaultMeterAimsTheFaultAtOneMeter) {
  // The fault has to reach the acknowledgement as well as data frames, hence --fault-scope all.
  SimulateProcess simulator({"--meter", "11111111", "--meter", "22222222", "--baud", "38400",
                             "--delay", "2", "--fault", "garbage", "--fault-scope", "all",
                             "--fault-meter", "22222222"});
  ASSERT_TRUE(simulator.started());
  MeterClientOnPty client(simulator.FirstLine());
  ASSERT_TRUE(client.isOpen());
  ASSERT_TRUE(client.Write(test::Concat(
      test::Concat(SelectMeter("22 22 22 22"), SelectMeter("11 11 11 11")), kReadSelected)));
  // One byte for the collided acknowledgements, then one whole frame. The size has to be asserted
  // first, because a short read would put received[0] and begin() + 1 out of range.
  const std::vector<std::uint8_t> received = client.Read(1 + kReadoutFrameSize);
  ASSERT_EQ(received.size(), 1 + kReadoutFrameSize);
  EXPECT_NE(received[0], 0xE5);
  EXPECT_EQ(std::vector<std::uint8_t>(received.begin() + 1, received.end()),
            BuildReadout(Meter(11111111, 1), 0).frame);
  EXPECT_EQ(simulator.StopWith(SIGTERM), 0);
}

TEST(SimulateCommand, MeterDelayGivesOneMeterItsOwnResponseDelay) {
  SimulateProcess simulator({"--meter", "11111111", "--meter", "22222222", "--meter-delay",
                             "22222222:300", "--baud", "38400", "--delay", "2"});
  ASSERT_TRUE(simulator.started());
  MeterClientOnPty client(simulator.FirstLine());
  ASSERT_TRUE(client.isOpen());
  // Taken before the write, so that the measured time includes the whole delay. Only a lower bound
  // is checked, which a slow machine cannot break.
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.Write(SelectMeter("22 22 22 22")));
  EXPECT_EQ(client.Read(1), Hex("E5"));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
  // The global readout request, to every meter: the first E5 on time, the
  // slow meter's late one behind it, as a slow meter on a shared bus does.
  const auto global = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.Write(test::kGlobalReadout));
  // Without its own delay the second meter would answer together with the first, the two E5 bytes
  // would merge into one and this read would come up short.
  EXPECT_EQ(client.Read(2), Hex("E5 E5"));
  EXPECT_GE(std::chrono::steady_clock::now() - global, std::chrono::milliseconds(300));
  EXPECT_EQ(simulator.StopWith(SIGTERM), 0);
}

// Refused with a message and status 2 before any line is served: no path
// is printed.
TEST(SimulateCommand, BadMeterListsExitWithTwoAndServeNothing) {
  // The numbers 10000001 to 10000251 are all different, so it is the count that gets refused and
  // not a duplicate.
  std::vector<std::string> tooMany;
  for (int i = 1; i <= 251; ++i) {
    tooMany.push_back("--meter");
    tooMany.push_back(std::to_string(10000000 + i));
  }
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // Identifications are compared by value: 012345678 equals 12345678. A different primary address
  // does not set two meters apart either: 12345678:1:ABC and 12345678:2:ABC:1:4 clash because 1
  // and 4 are the default version and medium.
  const Case cases[] = {
      {{"--meter", "123456789"}, "identification numbers go up to 99999999"},
      {{"--meter", "1234x678"}, "1 to 8 decimal digits"},
      {{"--meter", ""}, "1 to 8 decimal digits"},
      {{"--meter", "12345678:251"}, "primary address is 0 to 250"},
      {{"--meter", "12345678:1:kvd"}, "three letters A-Z"},
      {{"--meter", "12345678:1:KVD:4:7:9"}, "ID[:PRIMARY[:MANUFACTURER[:VERSION[:MEDIUM]]]]"},
      {{"--meter", "12345678:1:KVD:256"}, "the version is a byte"},
      {{"--meter", "12345678:1:KVD:1:0x1G"}, "the medium is a byte"},
      {{"--meter", "12345678", "--meter", "012345678"}, "another meter has this identification"},
      {{"--meter", "12345678:1:ABC", "--meter", "12345678:2:ABC:1:4"},
       "another meter has this identification"},
      {{"--meter", "12345678", "--answers-every-selection", "87654321"}, "no such meter"},
      {{"--meter", "12345678", "--ignores-selection", "87654321"},
       "--ignores-selection 87654321: no such meter"},
      {tooMany, "251 meters"},
      {{"--meter", "12345678", "--address", "87654321"}, "excludes"},
      {{"--meter", "12345678", "--fault-meter", "87654321"}, "no such meter"},
      {{"--meter", "12345678", "--meter-delay", "87654321:5"}, "no meter 87654321"},
      {{"--meter", "12345678", "--meter-delay", "12345678:60001"}, "0 to 60000"},
      {{"--meter", "12345678", "--meter-delay", "12345678"}, "ID:MS"},
      {{"--nke-fd", "sometimes"}, "sometimes"},
  };
  for (const Case& c : cases) {
    // Only the list of 251 meters has more than four arguments; the other cases are labelled by
    // their last one.
    SCOPED_TRACE(c.arguments.size() > 4 ? "251 meters" : c.arguments.back());
    std::vector<std::string> argv = {KV_KESTROVALDE_PATH, "simulate"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // Standard error is merged into the captured output, so one string holds both the message and
    // any path printed by mistake.
    kv::test::ChildProcess simulator(argv, true);
    ASSERT_TRUE(simulator.started());
    std::string output;
    EXPECT_EQ(simulator.Finish(&output), 2);
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_EQ(output.find("/dev/"), std::string::npos) << "a line was served: " << output;
  }
}

TEST(SimulateCommand, UnopenablePortExitsWithOne) {
  // The arguments are well formed and only opening the port fails, hence status 1 and not 2.
  SimulateProcess simulator({"--port", "/nonexistent/tty"});
  ASSERT_TRUE(simulator.started());
  EXPECT_EQ(simulator.AwaitExit(), 1);
}

// Another machine could reach a gateway on any other address: it is only
// served when asked for plainly.
TEST(SimulateCommand, ListenRefusesAddressesBeyondLoopbackUnlessAsked) {
  for (const char* address : {"tcp://0.0.0.0:0", "tcp://192.168.1.1:4000"}) {
    kv::test::ChildProcess simulator({KV_KESTROVALDE_PATH, "simulate", "--listen", address}, true);
    ASSERT_TRUE(simulator.started());
    std::string output;
    // Status 2 shows that the address was refused as an argument, not that listening on it failed.
    EXPECT_EQ(simulator.Finish(&output), 2) << address;
    EXPECT_NE(output.find("not a loopback address"), std::string::npos) << output;
    // The message has to name the option that lifts the refusal.
    EXPECT_NE(output.find("--allow-remote-clients"), std::string::npos) << output;
  }
}

// The line as a gateway, the meters shaped by the new options: one answers
// with an application error, one takes three telegrams a readout.
TEST(SimulateCommand, ListenPrintsTheAddressFirstAndServesTheLineOverTcp) {
  SimulateProcess simulator({"--listen", "tcp://localhost:0", "--meter", "11111111", "--meter",
                             "22222222", "--meter-reply-ci", "11111111:70:8",
                             "--meter-telegrams", "22222222:3", "--baud", "38400", "--delay",
                             "2"});
  ASSERT_TRUE(simulator.started());
  const std::string address = simulator.FirstLine();
  // The name localhost is expected back as a numeric address, followed by the port really listened
  // on in place of 0; the client connects to what is printed here.
  ASSERT_EQ(address.rfind("tcp://127.0.0.1:", 0), 0u) << address;
  // The client also takes a connected descriptor, so the same reads and writes run over a socket.
  MeterClientOnPty client(kv::test::ConnectLoopback(address));
  ASSERT_TRUE(client.isOpen()) << address;

  ASSERT_TRUE(client.Write(Hex("10 7B 01 7C 16")));
  // The option 11111111:70:8 supplies the CI field 70 and the error byte 08. Four bytes are
  // counted, 08 01 70 08, and their sum is the checksum 81.
  EXPECT_EQ(client.Read(10), Hex("68 04 04 68 08 01 70 08 81 16")) << "application busy";

  // The two requests differ only in the frame count bit, 20 in the control byte. Toggling it asks
  // for the next telegram.
  const Bytes fcb0 = Hex("10 5B 02 5D 16");
  const Bytes fcb1 = Hex("10 7B 02 7D 16");
  MeterIdentity second = Meter(22222222, 2);
  // Telegrams 1, 2 and 3 are requested with fcb0, fcb1 and fcb0, and expected with the indices 0,
  // 1 and 2.
  for (std::uint32_t telegram = 1; telegram <= 3; ++telegram) {
    SCOPED_TRACE("telegram " + std::to_string(telegram));
    ASSERT_TRUE(client.Write(telegram % 2 == 1 ? fcb0 : fcb1));
    const Bytes expected = BuildTelegram(second, telegram - 1, telegram, 3).frame;
    EXPECT_EQ(client.Read(expected.size()), expected);
  }
  EXPECT_EQ(simulator.StopWith(SIGTERM), 0);
}

// With --terminal-rate a pseudo-terminal carries the rate its client sets
// (it starts at --baud): meters hear only their own, and a switched meter
// answers a master that followed it.
TEST(SimulateCommand, TerminalRateLetsMetersHearOnlyAMasterAtTheirRate) {
  SimulateProcess simulator({"--terminal-rate", "--baud", "9600", "--delay", "2"});
  ASSERT_TRUE(simulator.started());
  MeterClientOnPty client(simulator.FirstLine());
  ASSERT_TRUE(client.isOpen());
  ASSERT_TRUE(client.Write(test::kSelect12345678));
  EXPECT_EQ(client.Read(1), Hex("E5")) << "a client that sets no rate talks at --baud";

  // The bytes are the ones just acknowledged; only the client's rate has changed, so silence can
  // only be due to that.
  ASSERT_TRUE(client.SetSpeed(B2400));
  ASSERT_TRUE(client.Write(test::kSelect12345678));
  EXPECT_TRUE(client.Read(1, std::chrono::milliseconds(300)).empty()) << "2400 is not heard";

  // Back to the rate the meter still listens at, or the command to switch would not be heard.
  ASSERT_TRUE(client.SetSpeed(B9600));
  ASSERT_TRUE(client.Write(Hex("68 03 03 68 53 01 BF 13 16")));  // to 38400 baud
  // The acknowledgement still comes at 9600, so it has to be read before the client moves to
  // 38400.
  EXPECT_EQ(client.Read(1), Hex("E5"));
  ASSERT_TRUE(client.SetSpeed(B38400));
  ASSERT_TRUE(client.Write(Hex("10 7B 01 7C 16")));
  EXPECT_EQ(client.Read(kReadoutFrameSize).size(), kReadoutFrameSize) << "heard at 38400";
  EXPECT_EQ(simulator.StopWith(SIGTERM), 0);
}

}  // namespace
}  // namespace kv::sim
