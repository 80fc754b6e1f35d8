// kestrovalde read: reads one heat meter through the driver library the way a
// host does — class factory, IDeviceDriver slots, the host's records — and
// shows every register. Without --port it reads the built-in simulated meter
// on a pseudo-terminal.
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "driver/frame_trace.h"
#include "tools/cli/builtin_meter.h"
#include "tools/cli/command_registry.h"
#include "tools/cli/driver_library.h"
#include "tools/cli/json_text.h"
#include "tools/cli/line_settings.h"
#include "tools/cli/meter_poll.h"
#include "tools/cli/opened_device.h"
#include "tools/cli/poll_cycles.h"
#include "tools/cli/poll_report_output.h"
#include "tools/cli/port_name.h"
#include "tools/cli/read_options.h"

namespace kv::cli {

namespace {

constexpr int kExitAllDelivered = 0;
// Covers a library that does not load, a missing driver object, a port that does not open, and
// polls that left registers undelivered.
constexpr int kExitNotRead = 1;
// Also returned when the built-in meter does not start, the port has no COM index, or the poll
// cannot be prepared for the address.
constexpr int kExitBadArguments = 2;

// Hands the status back, so that a caller can report and leave in one return statement.
int Refuse(int exitStatus, const std::string& why) {
  std::cerr << "kestrovalde read: " << why << "\n";
  return exitStatus;
}

// The trace sink given to the driver; `context` is the output stream. The line is built in a
// stream of its own, so the alignment flags do not stick to `context`, and it goes out in one
// piece. Labels are padded to 15 places: "Read Receive" (12) gets three blanks before its bytes.
void PrintFrame(void* context, const char* label, const std::uint8_t* bytes, std::int32_t count) {
  auto& out = *static_cast<std::ostream*>(context);
  std::ostringstream line;
  line << std::left << std::setw(15) << label << std::right;
  for (std::int32_t i = 0; i < count; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
    line << hex;
  }
  out << line.str() << "\n";
}

// The trace is an optional interface of the driver object. A library without it costs only a
// message; the read goes on untraced.
void TraceTelegrams(IDeviceDriver* driver) {
  IFrameTrace* trace = nullptr;
  if (SUCCEEDED(driver->QueryInterface(IID_IFrameTrace, reinterpret_cast<void**>(&trace)))) {
    trace->SetTraceSink(PrintFrame, &std::cerr);
    // Gives back the reference that QueryInterface added; the caller's own reference keeps the
    // driver alive. The sink's context is std::cerr, which lasts as long as the program needs it.
    trace->Release();
  } else {
    std::cerr << "kestrovalde read: this driver library offers no telegram trace\n";
  }
}

// Starts the built-in meter at the options' address and baud rate; null with
// the reason in *error.
std::unique_ptr<BuiltinMeter> StartBuiltinMeter(const ReadOptions& options, std::string* error) {
  std::uint32_t address = 0;
  try {
    // Read as a decimal number: "12345678" becomes 12345678, not the BCD value 0x12345678. stoul
    // throws on text that does not start with a number and on one too large for it, and both end
    // in the message below.
    address = static_cast<std::uint32_t>(std::stoul(options.address));
  } catch (const std::exception&) {
    *error = "--address must be a number";
    return nullptr;
  }
  auto meter = BuiltinMeter::Start(address, static_cast<std::uint32_t>(options.line.baud), error);
  // On standard error, so that standard output carries nothing but the polls' results.
  if (meter) std::cerr << "Reading the built-in simulated meter on " << meter->path() << "\n";
  return meter;
}

void PrintPoll(const ReadOptions& options, int cycle, const PollReport& report) {
  const int cycles = options.schedule.cycles;
  if (options.json) {
    // std::endl flushes, so a program reading the output through a pipe gets each poll's object as
    // soon as the poll is done.
    std::cout << JsonText(PollReportJson(report)) << std::endl;
  } else {
    if (cycles > 1) std::cout << "Poll " << cycle << " of " << cycles << "\n";
    PrintPollTable(report, std::cout);
  }
  // With several polls a progress line such as "poll 2/5: ..." goes to standard error, where it
  // does not mix with the table or the JSON.
  if (cycles > 1) {
    std::cerr << "poll " << cycle << "/" << cycles << ": " << report.delivered << " of "
              << report.registerReads << " registers delivered\n";
  }
}

// Goes from the cheapest check to the costliest step: the options first, then the port, the
// library, the driver object and the opened device. Each step that fails ends the run with its own
// message and status, and the locals already built are released in reverse order.
int RunRead(const ReadOptions& options) {
  std::string error;
  std::optional<PortConfig> config = PortConfigFromOptions(options.line, &error);
  if (!config) return Refuse(kExitBadArguments, error);
  if (!ValidSchedule(options.schedule)) {
    return Refuse(kExitBadArguments, "--cycles must be 1 or more and --interval 0 or more");
  }

  // Declared before the driver and the device, so it is destroyed after them: the simulated meter
  // must still be there while the driver has its pseudo-terminal open. Stays null when a port was
  // given.
  std::unique_ptr<BuiltinMeter> meter;
  std::string port = options.line.port;
  if (port.empty()) {
    meter = StartBuiltinMeter(options, &error);
    if (!meter) return Refuse(kExitBadArguments, error);
    port = meter->path();
  }
  const auto comIndex = ComIndexForPort(port, &error);
  if (!comIndex) return Refuse(kExitBadArguments, error);
  // Filled in only now, because without --port the name is not known until the built-in meter has
  // started.
  config->comIndex = *comIndex;

  // Must outlive the driver object, whose code lives in the library; being declared earlier, it is
  // destroyed later.
  auto library = DriverLibrary::Load(options.library, &error);
  if (!library) return Refuse(kExitNotRead, error);
  HRESULT hr = S_OK;
  DriverPointer driver = library->CreateDriver(&hr);
  if (!driver) {
    return Refuse(kExitNotRead,
                  "no driver object from " + library->path() + ": " + HresultText(hr));
  }
  // Attached before the device is opened, so that the trace misses no telegram of the polls.
  if (options.trace) TraceTelegrams(driver.get());
  MeterPoll poll;
  if (!poll.Prepare(driver.get(), options.address, &error)) return Refuse(kExitBadArguments, error);

  // The driver object moves into the device here; from now on it is reached through
  // device->driver(), and `driver` must not be used again.
  std::optional<OpenedDevice> device = OpenedDevice::Open(std::move(driver), *config, 0, &error);
  if (!device) return Refuse(kExitNotRead, "cannot open " + port + ": " + error);
  // The callback runs once for a poll: it reads, prints, and reports whether that poll delivered
  // all its registers. The combined answer decides the exit status.
  const bool allDelivered = RunPollCycles(options.schedule, [&](int cycle) {
    const PollReport report = poll.Poll(device->driver());
    PrintPoll(options, cycle, report);
    return report.allDelivered();
  });
  return allDelivered ? kExitAllDelivered : kExitNotRead;
}

void SetUpRead(CLI::App& app, int* exitStatus) {
  // Shared with the callback below, because CLI11 keeps references to these fields and writes to
  // them while parsing, after this function has returned. A plain local would be gone by then.
  auto options = std::make_shared<ReadOptions>();
  CLI::App* command = app.add_subcommand(
      "read", "Read a heat meter through the driver (the built-in simulated meter without --port)");
  command->add_option("--port", options->line.port, "Serial port: COMn, or on Linux a device path");
  command->add_option("--address", options->address,
                      "The meter's 8-digit secondary address (identification number)")
      ->capture_default_str();
  command->add_option("--baud", options->line.baud, "Baud rate")->capture_default_str();
  command->add_option("--parity", options->line.parity, "odd, even, none, mark or space")
      ->capture_default_str();
  command->add_option("--timeout", options->line.timeout, "Reply time-out in milliseconds")
      ->capture_default_str();
  command->add_flag("--rts", options->line.rts,
                    "Raise RTS while sending (RS-485 direction control)");
  command->add_option("--cycles", options->schedule.cycles, "Number of polls")
      ->capture_default_str();
  command->add_option("--interval", options->schedule.interval,
                      "Seconds from one poll's start to the next's")
      ->capture_default_str();
  command->add_flag("--json", options->json, "Print one JSON object per poll");
  command->add_flag("--trace", options->trace, "Every telegram in hex with its label on standard error");
  command->add_option("--library", options->library, "Path of the driver library to load");
  // Runs during parsing, once the options hold their values. `exitStatus` is captured as a bare
  // pointer, so its target must live until parsing is over.
  command->callback([options, exitStatus] { *exitStatus = RunRead(*options); });
}

// Ties the name "read" to its set-up function; no other code here calls SetUpRead.
const CommandRegistration kReadRegistration{{"read", SetUpRead}};

}  // namespace

}  // namespace kv::cli
