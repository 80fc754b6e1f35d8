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
  MeterPoll poll;
  std::unique_ptr<TelegramWatch> watch;
  std::unique_ptr<TelegramLog> log;
};

void PrintPoll(const ReadOptions& options, const LineMeter& meter, const PollReport& report,
               const FurtherTelegrams* further, WaitNotice& notice) {
  const PollOutput output{options.records, options.verbose, further};
  if (options.json) {
    std::cout << JsonText(PollReportJson(meter.address, report, output)) << std::endl;
  } else {
    PrintPollTable(meter.address, report, std::cout, output);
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
    if (devices.PortGone()) BlameGonePort(report, CauseOfGonePort(devices.PortError(i)));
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

int RunRead(const ReadOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  std::optional<PortConfig> config = PortConfigFromOptions(options.line, &error);
  if (!config) return Refuse(kExitBadArguments, error);
  if (const std::string refusal = ScheduleRefusal(options.schedule); !refusal.empty()) {
    return Refuse(kExitBadArguments, refusal);
  }
  const auto identifications = ParseMeterAddresses(options.addresses, &error);
  if (!identifications) return Refuse(kExitBadArguments, error);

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
  // One object per meter, each with the meter's addresses parsed by it. The
  // meters, whose logs the objects write to, outlive the objects.
  std::vector<LineMeter> meters;
  std::vector<DriverPointer> drivers;
  for (std::uint32_t identification : *identifications) {
    HRESULT hr = S_OK;
    DriverPointer driver = library->CreateDriver(&hr);
    if (!driver) {
      return Refuse(kExitNotRead,
                    "no driver object from " + library->path() + ": " + HresultText(hr));
    }
    LineMeter meter{IdentificationText(identification), {}, nullptr, nullptr};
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
    return PollLine(options, port, cycle, meters, *devices, notice);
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
  command->add_option("--port", options->line.port, "Serial port: COMn, or on Linux a device path")
      ->check(NamedPort());
  command
      ->add_option("--address", options->addresses,
                   "A meter's 8-digit secondary address (identification number); repeat it, or "
                   "give a comma list, for several meters on the line (default 12345678)")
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
