// kestrovalde read: reads heat meters through the driver library the way a
// host does — class factory, IDeviceDriver slots, the host's records, one
// driver object per meter, every object on one line sharing the port by its
// token — and shows every register of every meter. Without --port it reads
// the built-in simulated meters on a pseudo-terminal.
#include "tools/cli/read/read_command.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/frame_trace.h"
#include "driver/line_access.h"
#include "mbus/identification_number.h"
#include "tools/cli/common/builtin_meter.h"
#include "tools/cli/common/driver_library.h"
#include "tools/cli/common/json_text.h"
#include "tools/cli/read/line_devices.h"
#include "tools/cli/common/line_settings.h"
#include "tools/cli/common/meter_addresses.h"
#include "tools/cli/read/meter_poll.h"
#include "tools/cli/common/option_checks.h"
#include "tools/cli/read/poll_cycles.h"
#include "tools/cli/read/further_telegrams.h"
#include "tools/cli/read/poll_report_output.h"
#include "tools/cli/read/decoded_reply_report.h"
#include "tools/cli/read/primary_probe.h"
#include "tools/cli/read/trace_line.h"
#include "tools/cli/common/port_diagnosis.h"
#include "tools/cli/common/port_name.h"
#include "tools/cli/read/read_cause.h"
#include "tools/cli/read/read_options.h"
#include "tools/cli/read/telegram_log.h"
#include "tools/cli/read/telegram_watch.h"
#include "tools/cli/common/error_terminal.h"
#include "tools/cli/read/wait_notice.h"
#include "tools/records/record_walker.h"
#include "tools/scan/line_access_scan_line.h"

namespace kv::cli {

namespace {

constexpr int kExitAllDelivered = 0;
constexpr int kExitNotRead = 1;
constexpr int kExitBadArguments = 2;

int Refuse(int exitStatus, const std::string& why) {
  std::cerr << "kestrovalde read: " << why << "\n";
  return exitStatus;
}

// Attaches the meter's log to its driver object's telegram trace; false
// when the library offers none.
bool AttachLog(IDeviceDriver* driver, TelegramLog* log) {
  IFrameTrace* trace = nullptr;
  if (FAILED(driver->QueryInterface(IID_IFrameTrace, reinterpret_cast<void**>(&trace))))
    return false;
  trace->SetTraceSink(TelegramLog::Sink, log);
  trace->Release();
  return true;
}

// One meter of the line: its address as the tables show it, its parsed
// register addresses, and what its object's telegram trace shows.
struct LineMeter {
  std::string address;
  std::optional<int> primary;  // --primary: the address the tool found it at
  MeterPoll poll;
  std::unique_ptr<TelegramWatch> watch;
  std::unique_ptr<TelegramLog> log;
};

void PrintPoll(const ReadOptions& options, const LineMeter& meter, const PollReport& report,
               const FurtherTelegrams* further, WaitNotice& notice) {
  const PollOutput output{options.records, options.verbose, further};
  if (options.json) {
    nlohmann::ordered_json json = PollReportJson(meter.address, report, output);
    if (meter.primary) {
      nlohmann::ordered_json named{{"address", json["address"]}, {"primary", *meter.primary}};
      named.update(json);
      json = std::move(named);
    }
    std::cout << JsonText(json) << std::endl;
  } else {
    const std::string named =
        meter.primary ? meter.address + " (primary address " + std::to_string(*meter.primary) + ")" : meter.address;
    PrintPollTable(named, report, std::cout, output);
    std::cout << std::flush;
  }
  const std::string failure = PollFailureLine(meter.address, report);
  if (!failure.empty()) notice.WriteLine("kestrovalde read: " + failure);
}

// Reads that failed on a port whose device is gone: that is their cause,
// whatever the telegrams of the failed transaction show.
void BlameGonePort(PollReport& report, const ReadCause& cause) {
  for (auto* readouts : {&report.registers, &report.dates}) {
    for (RegisterReadout& readout : *readouts) {
      if (!readout.delivered) readout.cause = cause;
    }
  }
}

bool NothingDelivered(const PollReport& report) {
  for (const auto* group : {&report.registers, &report.dates}) {
    for (const RegisterReadout& r : *group) {
      if (r.delivered) return false;
    }
  }
  return true;
}

bool SelectionUnanswered(const PollReport& report) {
  return !report.registers.empty() &&
         report.registers.front().cause.kind == ReadCauseKind::kNoAnswerToSelect;
}

// What a poll whose meters were not read may owe to the line rather than
// to them, said once a poll: other programs reading the port, and, where
// nothing answered at all, the line's settings.
void PrintLineCauses(const ReadOptions& options, const std::string& port,
                     const std::vector<PollReport>& reports, WaitNotice& notice) {
  const bool anyNotRead = std::any_of(reports.begin(), reports.end(), NothingDelivered);
  if (!anyNotRead) return;
  if (const std::string sharing = PortSharingCause(port); !sharing.empty()) {
    notice.WriteLine("kestrovalde read: " + sharing);
  }
  const bool nothingAnswered =
      std::all_of(reports.begin(), reports.end(), [](const PollReport& report) {
        return NothingDelivered(report) && SelectionUnanswered(report);
      });
  if (nothingAnswered) {
    if (const std::string silence = SilentLineCause(port); !silence.empty()) {
      notice.WriteLine("kestrovalde read: " + silence);
      return;
    }
    notice.WriteLine("kestrovalde read: nothing on the line answered at " +
                     LineSettingsText(options.line) +
                     ": meters set to another baud rate or parity stay silent (--baud, --parity)");
  }
}

// The telegrams after the driver's reply of a multi-telegram readout, asked
// for over the object's line access right after its poll, while the meter is
// still selected. They are traced as "Tool Read Send" / "Tool Read Receive",
// apart from the driver's own "Read Send" / "Read Receive".
FurtherTelegrams ReadRestOfReadout(const ReadOptions& options, const LineMeter& meter, IDeviceDriver* driver,
                                   const std::vector<std::uint8_t>& first) {
  void* access = nullptr;
  if (FAILED(driver->QueryInterface(IID_ILineAccess, &access))) {
    return {{}, !records::MoreRecordsFollow(first), "this driver library offers no line access"};
  }
  ILineAccess* line = static_cast<ILineAccess*>(access);
  scan::LineAccessScanLine scanLine(*line);
  const auto trace = [&](bool sent, std::span<const std::uint8_t> bytes) {
    meter.watch->OnTelegram(sent ? "Tool Read Send" : "Tool Read Receive", bytes, std::nullopt, sent);
  };
  FurtherTelegrams further =
      ReadFurtherTelegrams(scanLine, first, static_cast<std::uint32_t>(ReplyTimeoutMs(options.line)), trace);
  line->Release();
  return further;
}

// A meter found by --primary whose selection by secondary address went
// unanswered: read again at its primary address over its object's line
// access and decoded by the tool. None when it does not answer there either.
std::optional<PollReport> ReadByPrimary(const ReadOptions& options, const LineMeter& meter,
                                        IDeviceDriver* driver) {
  void* access = nullptr;
  if (FAILED(driver->QueryInterface(IID_ILineAccess, &access))) return std::nullopt;
  ILineAccess* line = static_cast<ILineAccess*>(access);
  scan::LineAccessScanLine scanLine(*line);
  const std::vector<std::uint8_t> request = PrimaryReqUd2(static_cast<std::uint8_t>(*meter.primary));
  meter.watch->OnTelegram("Tool Read Send", request, std::nullopt, true);
  std::string failure;
  const std::optional<scan::LineReply> reply =
      scanLine.Exchange(request, static_cast<std::uint32_t>(ReplyTimeoutMs(options.line)), &failure);
  line->Release();
  if (!reply || reply->bytes.empty()) return std::nullopt;
  meter.watch->OnTelegram("Tool Read Receive", reply->bytes, std::nullopt, false);
  return DecodedReplyReport(reply->bytes, "no reply to decode");
}

// A report the tool decoded itself, named by both addresses and marked with
// why it did not come through the driver; true when it is complete.
bool PrintDecodedRead(const ReadOptions& options, const std::string& address, int primary,
                      const PollReport& report, const std::string& why, WaitNotice& notice) {
  const std::string note = "read by primary address " + std::to_string(primary) +
                           " over the line access and decoded by the tool, not through the driver: " + why;
  const PollOutput output{options.records, options.verbose, nullptr};
  if (options.json) {
    nlohmann::ordered_json json{{"address", address}, {"primary", primary}, {"throughDriver", false},
                                {"note", note}};
    json.update(PollReportJson(address, report, output));
    std::cout << JsonText(json) << std::endl;
  } else {
    PrintPollTable(address + " (primary address " + std::to_string(primary) + ")", report, std::cout, output);
    std::cout << "Note: " << note << ".\n" << std::flush;
  }
  if (report.complete()) return true;
  notice.WriteLine("kestrovalde read: meter at primary address " + std::to_string(primary) + ": " + note);
  return false;
}

// A meter given by primary address that the driver does not read: its
// reply to the probe, decoded by the tool, and why not through the driver.
struct PrimaryOnlyMeter {
  PrimaryProbe probe;
  std::string why;
};

// Asks the meters at the --primary addresses for their identification
// numbers over the line access of an object of its own, closed again before
// the meters' objects open the port.
std::optional<std::vector<PrimaryProbe>> ProbeLine(const DriverLibrary& library, const PortConfig& config,
                                                   const ReadOptions& options,
                                                   std::chrono::steady_clock::time_point start,
                                                   WaitNotice& notice, std::string* error) {
  HRESULT hr = S_OK;
  DriverPointer driver = library.CreateDriver(&hr);
  if (!driver) {
    *error = "no driver object from " + library.path() + ": " + HresultText(hr);
    return std::nullopt;
  }
  std::vector<DriverPointer> one;
  one.push_back(std::move(driver));
  std::optional<LineDevices> devices = LineDevices::Open(std::move(one), config, error);
  if (!devices) return std::nullopt;
  void* access = nullptr;
  if (FAILED(devices->driver(0)->QueryInterface(IID_ILineAccess, &access))) {
    *error = "this driver library offers no line access, which --primary needs";
    return std::nullopt;
  }
  ILineAccess* line = static_cast<ILineAccess*>(access);
  scan::LineAccessScanLine scanLine(*line);
  const auto trace = [&](bool sent, std::span<const std::uint8_t> bytes) {
    if (!options.trace) return;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    notice.WriteLine(TraceLine(since, sent ? "Tool Read Send" : "Tool Read Receive", bytes, std::nullopt));
  };
  std::vector<PrimaryProbe> probes =
      ProbePrimaries(scanLine, options.primaries, static_cast<std::uint32_t>(ReplyTimeoutMs(options.line)), trace);
  line->Release();
  return probes;
}

// Every register of every meter, one meter after the other; true when every
// meter answered with all the registers its reply holds. A port whose device
// went away is opened again first, if it is back.
bool PollLine(const ReadOptions& options, const std::string& port, int cycle,
              std::vector<LineMeter>& meters, LineDevices& devices, WaitNotice& notice) {
  const int cycles = options.schedule.cycles;
  if (cycles > 1 && !options.json) std::cout << "Poll " << cycle << " of " << cycles << "\n";
  if (std::string why; devices.PortGone() && devices.Reopen(&why)) {
    notice.WriteLine("kestrovalde read: the port is back and open again");
  }
  int reads = 0;
  int delivered = 0;
  bool complete = true;
  std::vector<PollReport> reports;
  for (std::size_t i = 0; i < meters.size(); ++i) {
    if (i > 0 && !options.json) std::cout << "\n";
    PollReport report = meters[i].poll.Poll(devices.driver(i), meters[i].log.get(),
                                            {.allRegisters = options.allRegisters});
    report.cycle = cycle;
    if (devices.PortGone()) {
      BlameGonePort(report, CauseOfGonePort(devices.PortError(i), PortIsGateway(port)));
    }
    // A meter found at its primary address that does not answer its
    // selection: the driver cannot read it, the tool reads it there.
    if (meters[i].primary && NothingDelivered(report) && SelectionUnanswered(report) && !devices.PortGone()) {
      if (std::optional<PollReport> byPrimary = ReadByPrimary(options, meters[i], devices.driver(i))) {
        byPrimary->cycle = cycle;
        PrintDecodedRead(options, meters[i].address, *meters[i].primary, *byPrimary,
                         "the meter does not answer selections by its secondary address " + meters[i].address,
                         notice);
        reads += byPrimary->registerReads;
        delivered += byPrimary->delivered;
        complete = complete && byPrimary->complete();
        reports.push_back(std::move(*byPrimary));
        continue;
      }
    }
    std::optional<FurtherTelegrams> further;
    if (options.allTelegrams && report.reply) {
      further = ReadRestOfReadout(options, meters[i], devices.driver(i), *report.reply);
    }
    PrintPoll(options, meters[i], report, further ? &*further : nullptr, notice);
    reads += report.registerReads;
    delivered += report.delivered;
    complete = complete && report.complete();
    reports.push_back(std::move(report));
  }
  PrintLineCauses(options, port, reports, notice);
  if (cycles > 1) {
    notice.WriteLine("poll " + std::to_string(cycle) + "/" + std::to_string(cycles) + ": " +
                     std::to_string(delivered) + " of " + std::to_string(reads) +
                     " registers delivered");
  }
  return complete;
}

// The meters given by primary address that the driver does not read: each
// one's reply to the tool's REQ_UD2, decoded by the tool into the driver's
// slots, named by both addresses and marked as not read through the driver.
bool PrintPrimaryOnly(const ReadOptions& options, const std::vector<PrimaryOnlyMeter>& meters, int cycle,
                      WaitNotice& notice) {
  bool complete = true;
  for (const PrimaryOnlyMeter& meter : meters) {
    if (meter.probe.reply.empty()) {
      const std::string where = "primary address " + std::to_string(meter.probe.primary);
      if (options.json) {
        std::cout << JsonText(nlohmann::ordered_json{{"primary", meter.probe.primary}, {"poll", cycle},
                                                     {"status", "not read"}, {"cause", meter.why}})
                  << std::endl;
      } else {
        std::cout << "\nMeter at " << where << "\nnot read: " << meter.why << "\n" << std::flush;
      }
      notice.WriteLine("kestrovalde read: meter at " + where + ": not read: " + meter.why);
      complete = false;
      continue;
    }
    PollReport report = DecodedReplyReport(meter.probe.reply, "no reply to decode");
    report.cycle = cycle;
    const std::string address =
        meter.probe.identification ? IdentificationText(*meter.probe.identification) : std::string("(unknown)");
    if (!options.json) std::cout << "\n";
    complete = PrintDecodedRead(options, address, meter.probe.primary, report, meter.why, notice) && complete;
  }
  return complete;
}

int RunRead(const ReadOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  std::optional<PortConfig> config = PortConfigFromOptions(options.line, &error);
  if (!config) return Refuse(kExitBadArguments, error);
  if (const std::string refusal = ScheduleRefusal(options.schedule); !refusal.empty()) {
    return Refuse(kExitBadArguments, refusal);
  }
  auto identifications = options.addresses.empty() && !options.primaries.empty()
                             ? std::optional<std::vector<std::uint32_t>>(std::vector<std::uint32_t>{})
                             : ParseMeterAddresses(options.addresses, &error);
  if (!identifications) return Refuse(kExitBadArguments, error);
  if (!options.primaries.empty() && options.line.port.empty()) {
    return Refuse(kExitBadArguments, "--primary needs --port: the built-in meters are read by --address");
  }

  std::unique_ptr<BuiltinMeter> builtin;
  std::string port = options.line.port;
  if (port.empty()) {
    builtin = BuiltinMeter::Start(*identifications, static_cast<std::uint32_t>(options.line.baud),
                                  &error);
    if (!builtin) return Refuse(kExitBadArguments, error);
    std::cerr << "Reading the built-in simulated meter" << (identifications->size() > 1 ? "s" : "")
              << " on " << builtin->path() << "\n";
    port = builtin->path();
  }
  const auto comIndex = ComIndexForPort(port, &error);
  if (!comIndex) return Refuse(kExitBadArguments, error);
  config->comIndex = *comIndex;

  auto library = DriverLibrary::Load(options.library, &error);
  if (!library) return Refuse(kExitNotRead, error);
  // The notice is drawn only for a person at a terminal; JSON is for programs.
  WaitNotice notice(std::cerr, StandardErrorIsTerminal() && !options.json);
  const WatchSettings watching{start, options.trace, options.line.baud,
                               ReplyTimeoutMs(options.line)};
  // The meters given by primary address: read through the driver by the
  // number each names, unless the number is not one the driver can select
  // alone (another meter shares it) or the meter gave none.
  std::vector<std::optional<int>> primaryOf(identifications->size());
  std::vector<PrimaryOnlyMeter> primaryOnly;
  if (!options.primaries.empty()) {
    const auto probes = ProbeLine(*library, *config, options, start, notice, &error);
    if (!probes) return Refuse(kExitNotRead, "cannot open " + port + ": " + error);
    for (const PrimaryProbe& probe : *probes) {
      if (!probe.identification) {
        primaryOnly.push_back({probe, probe.problem});
        continue;
      }
      const PrimaryProbe* other = nullptr;
      for (const PrimaryProbe& p : *probes) {
        if (p.primary != probe.primary && p.identification == probe.identification) other = &p;
      }
      if (other != nullptr) {
        primaryOnly.push_back({probe, "the meter at primary address " + std::to_string(other->primary) +
                                          " has the same identification number " +
                                          IdentificationText(*probe.identification)});
        continue;
      }
      if (std::find(identifications->begin(), identifications->end(), *probe.identification) !=
          identifications->end()) {
        continue;  // read once, by the number it was given with
      }
      identifications->push_back(*probe.identification);
      primaryOf.push_back(probe.primary);
    }
  }

  // One object per meter, each with the meter's addresses parsed by it. The
  // meters, whose logs the objects write to, outlive the objects.
  std::vector<LineMeter> meters;
  std::vector<DriverPointer> drivers;
  for (std::size_t m = 0; m < identifications->size(); ++m) {
    const std::uint32_t identification = (*identifications)[m];
    HRESULT hr = S_OK;
    DriverPointer driver = library->CreateDriver(&hr);
    if (!driver) {
      return Refuse(kExitNotRead,
                    "no driver object from " + library->path() + ": " + HresultText(hr));
    }
    LineMeter meter{IdentificationText(identification), primaryOf[m], {}, nullptr, nullptr};
    meter.watch = std::make_unique<TelegramWatch>(
        watching, notice, meter.address,
        IdentificationNumber(static_cast<std::int32_t>(identification)));
    meter.log = std::make_unique<TelegramLog>(meter.watch.get());
    if (!AttachLog(driver.get(), meter.log.get()) && options.trace) {
      std::cerr << "kestrovalde read: this driver library offers no telegram trace\n";
    }
    if (!meter.poll.Prepare(driver.get(), meter.address, &error)) {
      return Refuse(kExitBadArguments, error);
    }
    meters.push_back(std::move(meter));
    drivers.push_back(std::move(driver));
  }

  std::optional<LineDevices> devices = LineDevices::Open(std::move(drivers), *config, &error);
  if (!devices) {
    // Every object is closed again: the port is probed as the driver left it.
    const std::string cause = PortFailureCause(port, options.line);
    return Refuse(kExitNotRead,
                  "cannot open " + port + ": " + error + (cause.empty() ? "" : " \u2014 " + cause));
  }
  const bool allDelivered = RunPollCycles(options.schedule, [&](int cycle) {
    const bool complete = PollLine(options, port, cycle, meters, *devices, notice);
    return PrintPrimaryOnly(options, primaryOnly, cycle, notice) && complete;
  });
  return allDelivered ? kExitAllDelivered : kExitNotRead;
}

}  // namespace

void SetUpRead(CLI::App& app, int* exitStatus) {
  auto options = std::make_shared<ReadOptions>();
  CLI::App* command = app.add_subcommand("read",
                                         "Read heat meters through the driver, one after the other "
                                         "on one line (the built-in simulated "
                                         "meters without --port)");
  command
      ->add_option("--port", options->line.port, kPortOptionHelp)
      ->check(NamedPort());
  command
      ->add_option("--address", options->addresses,
                   "A meter's 8-digit secondary address (identification number); repeat it, or "
                   "give a comma list, for several meters on the line (default 12345678)")
      ->allow_extra_args(false);
  command
      ->add_option("--primary", options->primaries,
                   "A meter's primary address (0 to 250), needs --port: the tool asks the meter there "
                   "for its identification number and the driver reads it by that number; repeat it "
                   "for several. A meter whose number another shares, that names none, or that does "
                   "not answer its selection by that number, is read by its primary address without "
                   "the driver, and the output says so")
      ->check(CLI::Range(0, 250))
      ->allow_extra_args(false);
  command
      ->add_option("--baud", options->line.baud,
                   "Baud rate, one of the host's table (110 to 256000)")
      ->capture_default_str();
  command->add_option("--parity", options->line.parity, "odd, even, none, mark or space (any case)")
      ->capture_default_str();
  command
      ->add_option("--timeout", options->line.timeout,
                   "Reply time-out in milliseconds (default: the longest response time EN 13757-2 "
                   "allows at the baud rate, 330 bit times + 50 ms rounded up to 10 ms: 190 at "
                   "2400 baud)")
      ->check(WholeNumberWithin(0, kMaxReplyTimeoutMs, "ms"));
  command->add_flag("--rts", options->line.rts,
                    "Raise RTS while sending (RS-485 direction control)");
  command->add_option("--cycles", options->schedule.cycles, "Number of polls")
      ->check(WholeNumberWithin(1, kMaxCycles))
      ->capture_default_str();
  command
      ->add_option("--interval", options->schedule.interval,
                   "Seconds from one poll's start to the next's")
      ->check(NumberWithin(0, kMaxIntervalSeconds, "s"))
      ->capture_default_str();
  command->add_flag("--json", options->json, "Print one JSON object per meter and poll");
  command->add_flag("--trace", options->trace,
                    "Every telegram on standard error: time stamp, label, byte count, hex, and a "
                    "verdict on each reply (`kestrovalde decode -` reads these lines back)");
  CLI::Option* records = command->add_flag(
      "--records", options->records,
      "Every data record of each meter's reply below its table (\"records\" in JSON)");
  command
      ->add_flag("--all-telegrams", options->allTelegrams,
                 "With --records: while a reply's last record is DIF 1F (more records follow), ask "
                 "for the next telegram with the FCB toggled, up to 16 telegrams, and show the records "
                 "of each under its number (those after the first are read by the tool over the line "
                 "access, not by the driver)")
      ->needs(records);
  command->add_flag("--verbose", options->verbose,
                    "Every register of a meter that could not be read, each with its error");
  command->add_flag("--all-registers", options->allRegisters,
                    "Ask the driver for every register, also those whose record the meter's reply "
                    "does not hold (each such read costs a transaction)");
  command->add_option("--library", options->library, "Path of the driver library to load");
  command->callback([options, exitStatus] { *exitStatus = RunRead(*options); });
}

}  // namespace kv::cli
