// kestrovalde read: reads one heat meter through the driver library the way a
// host does — class factory, IDeviceDriver slots, the host's records — and
// shows every register. Without --port it reads the built-in simulated meter
// on a pseudo-terminal.
#include <chrono>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "driver/frame_trace.h"
#include "driver/host_line_tables.h"
#include "tools/cli/builtin_meter.h"
#include "tools/cli/command_registry.h"
#include "tools/cli/driver_library.h"
#include "tools/cli/gbk_text.h"
#include "tools/cli/meter_poll.h"
#include "tools/cli/port_name.h"
#include "tools/cli/register_catalog.h"
#include "tools/cli/value_text.h"

namespace kv::cli {

namespace {

constexpr int kExitAllDelivered = 0;
constexpr int kExitNotRead = 1;
constexpr int kExitBadArguments = 2;

struct ReadOptions {
  std::string port;
  std::string address = "12345678";
  std::int32_t baud = 2400;
  std::string parity = "even";
  std::int32_t timeout = 1000;
  bool rts = false;
  int cycles = 1;
  double interval = 0;
  bool json = false;
  bool trace = false;
  std::string library;
};

std::optional<std::int16_t> ParityIndex(const std::string& parity) {
  for (std::size_t i = 0; i < std::size(kHostParityNames); ++i) {
    if (parity == kHostParityNames[i]) return static_cast<std::int16_t>(i);
  }
  return std::nullopt;
}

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

std::string UnitOf(std::size_t n, const RegisterReadout& r) {
  const RegisterInfo& info = ParaRegister(n);
  return std::string(UnitText(info.quantity, info.hasUnitFactor ? r.unitFactor.value_or(0) : 0));
}

nlohmann::ordered_json JsonReport(const PollReport& report) {
  nlohmann::ordered_json registers = nlohmann::ordered_json::array();
  for (std::size_t n = 0; n < report.registers.size(); ++n) {
    const RegisterReadout& r = report.registers[n];
    nlohmann::ordered_json entry;
    entry["register"] = r.name;
    if (!r.delivered) {
      entry["error"] = r.error;
    } else {
      if (r.integer) {
        entry["value"] = r.intValue;
      } else {
        entry["value"] = static_cast<double>(r.floatValue);
      }
      if (ParaRegister(n).hasUnitFactor && r.unitFactor) {
        entry["unitFactor"] = *r.unitFactor;
        entry["unit"] = UnitOf(n, r);
      }
    }
    registers.push_back(std::move(entry));
  }
  nlohmann::ordered_json dates = nlohmann::ordered_json::array();
  for (const RegisterReadout& r : report.dates) {
    if (r.delivered) {
      dates.push_back({{"register", r.name}, {"text", r.text}});
    } else {
      dates.push_back({{"register", r.name}, {"error", r.error}});
    }
  }
  nlohmann::ordered_json out;
  out["registers"] = std::move(registers);
  out["dates"] = std::move(dates);
  return out;
}

void PrintTable(const PollReport& report, std::ostream& out) {
  out << std::left << std::setw(9) << "Register" << std::setw(43) << "Meaning" << std::setw(16)
      << "Value" << "Unit\n";
  for (std::size_t n = 0; n < report.registers.size(); ++n) {
    const RegisterReadout& r = report.registers[n];
    out << std::setw(9) << r.name << std::setw(43) << std::string(ParaRegister(n).meaning);
    if (r.delivered) {
      out << std::setw(16) << (r.integer ? std::to_string(r.intValue) : FloatText(r.floatValue))
          << UnitOf(n, r) << "\n";
    } else {
      out << "error: " << r.error << "\n";
    }
  }
  for (std::size_t n = 0; n < report.dates.size(); ++n) {
    const RegisterReadout& r = report.dates[n];
    out << std::setw(9) << r.name << std::setw(43) << std::string(TimeRegister(n).meaning)
        << (r.delivered ? r.text : "error: " + r.error) << "\n";
  }
}

int RunRead(const ReadOptions& options) {
  const auto baudIndex = HostBaudIndex(options.baud);
  const auto parityIndex = ParityIndex(options.parity);
  if (!baudIndex || !parityIndex || options.cycles < 1 || options.interval < 0) {
    std::cerr << "kestrovalde read: "
              << (!baudIndex    ? "--baud must be one of 110 ... 256000 of the host's table"
                  : !parityIndex ? "--parity must be odd, even, none, mark or space"
                                 : "--cycles must be 1 or more and --interval 0 or more")
              << "\n";
    return kExitBadArguments;
  }

  std::string error;
  std::unique_ptr<BuiltinMeter> meter;
  std::string port = options.port;
  if (port.empty()) {
    std::uint32_t address = 0;
    try {
      address = static_cast<std::uint32_t>(std::stoul(options.address));
    } catch (const std::exception&) {
      std::cerr << "kestrovalde read: --address must be a number\n";
      return kExitBadArguments;
    }
    meter = BuiltinMeter::Start(address, static_cast<std::uint32_t>(options.baud), &error);
    if (!meter) {
      std::cerr << "kestrovalde read: " << error << "\n";
      return kExitBadArguments;
    }
    port = meter->Path();
    std::cerr << "Reading the built-in simulated meter on " << port << "\n";
  }
  const auto comIndex = ComIndexForPort(port, &error);
  if (!comIndex) {
    std::cerr << "kestrovalde read: " << error << "\n";
    return kExitBadArguments;
  }

  auto library = DriverLibrary::Load(options.library, &error);
  if (!library) {
    std::cerr << "kestrovalde read: " << error << "\n";
    return kExitNotRead;
  }
  HRESULT hr = S_OK;
  DriverPointer driver = library->CreateDriver(&hr);
  if (!driver) {
    std::cerr << "kestrovalde read: no driver object from " << library->path() << ": "
              << HresultText(hr) << "\n";
    return kExitNotRead;
  }
  if (options.trace) {
    IFrameTrace* trace = nullptr;
    if (SUCCEEDED(driver->QueryInterface(IID_IFrameTrace, reinterpret_cast<void**>(&trace)))) {
      trace->SetTraceSink(PrintFrame, &std::cerr);
      trace->Release();
    } else {
      std::cerr << "kestrovalde read: this driver library offers no telegram trace\n";
    }
  }

  MeterPoll poll;
  if (!poll.Prepare(driver.get(), options.address, &error)) {
    std::cerr << "kestrovalde read: " << error << "\n";
    return kExitBadArguments;
  }

  PortConfig config{};
  config.comIndex = *comIndex;
  config.baudIndex = *baudIndex;
  config.dataBits8 = 1;
  config.twoStopBits = 0;
  config.parityIndex = *parityIndex;
  config.rtsMode = options.rts ? 1 : 0;
  config.timeout = options.timeout;
  DeviceSetup setup{};
  setup.portConfig = &config;
  if (!driver->OpenDevice(&setup)) {
    std::cerr << "kestrovalde read: cannot open " << port << ": "
              << GbkToUtf8(driver->GetErrorText()) << "\n";
    driver->CloseDevice(0);
    return kExitNotRead;
  }

  bool allDelivered = true;
  const auto start = std::chrono::steady_clock::now();
  for (int cycle = 1; cycle <= options.cycles; ++cycle) {
    if (cycle > 1 && options.interval > 0) {
      std::this_thread::sleep_until(
          start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(options.interval * (cycle - 1))));
    }
    const PollReport report = poll.Poll(driver.get());
    allDelivered = allDelivered && report.AllDelivered();
    if (options.json) {
      std::cout << JsonReport(report).dump() << std::endl;
    } else {
      if (options.cycles > 1) std::cout << "Poll " << cycle << " of " << options.cycles << "\n";
      PrintTable(report, std::cout);
    }
    if (options.cycles > 1) {
      std::cerr << "poll " << cycle << "/" << options.cycles << ": " << report.delivered << " of "
                << report.registerReads << " registers delivered\n";
    }
  }
  driver->CloseDevice(0);
  return allDelivered ? kExitAllDelivered : kExitNotRead;
}

void SetUpRead(CLI::App& app, int* exitStatus) {
  auto options = std::make_shared<ReadOptions>();
  CLI::App* command = app.add_subcommand(
      "read", "Read a heat meter through the driver (the built-in simulated meter without --port)");
  command->add_option("--port", options->port, "Serial port: COMn, or on Linux a device path");
  command->add_option("--address", options->address,
                      "The meter's 8-digit secondary address (identification number)")
      ->capture_default_str();
  command->add_option("--baud", options->baud, "Baud rate")->capture_default_str();
  command->add_option("--parity", options->parity, "odd, even, none, mark or space")
      ->capture_default_str();
  command->add_option("--timeout", options->timeout, "Reply time-out in milliseconds")
      ->capture_default_str();
  command->add_flag("--rts", options->rts, "Raise RTS while sending (RS-485 direction control)");
  command->add_option("--cycles", options->cycles, "Number of polls")->capture_default_str();
  command->add_option("--interval", options->interval, "Seconds from one poll's start to the next's")
      ->capture_default_str();
  command->add_flag("--json", options->json, "Print one JSON object per poll");
  command->add_flag("--trace", options->trace, "Every telegram in hex with its label on standard error");
  command->add_option("--library", options->library, "Path of the driver library to load");
  command->callback([options, exitStatus] { *exitStatus = RunRead(*options); });
}

const CommandRegistration kReadRegistration{{"read", SetUpRead}};

}  // namespace

}  // namespace kv::cli
