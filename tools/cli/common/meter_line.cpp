#include "tools/cli/common/meter_line.h"

#include <utility>

#include "tools/cli/common/line_settings.h"
#include "tools/cli/common/port_diagnosis.h"
#include "tools/cli/common/port_name.h"
#include "tools/scan/port_error_text.h"

namespace kv::cli {

std::unique_ptr<MeterLine> MeterLine::Open(const LineOptions& options, LineOpenFailure* failure,
                                           const char* use) {
  std::unique_ptr<MeterLine> line(new MeterLine());
  line->options_ = options;
  std::optional<PortConfig> config = PortConfigFromOptions(options, &failure->why);
  if (!config) {
    failure->badArguments = true;
    return nullptr;
  }
  const auto comIndex = ComIndexForPort(options.port, &failure->why);
  if (!comIndex) {
    failure->badArguments = true;
    return nullptr;
  }
  config->comIndex = *comIndex;
  line->config_ = *config;

  failure->badArguments = false;
  line->library_ = DriverLibrary::Load("", &failure->why);
  if (!line->library_) return nullptr;
  HRESULT hr = S_OK;
  DriverPointer driver = line->library_->CreateDriver(&hr);
  if (!driver) {
    failure->why = "no driver object from " + line->library_->path() + ": " + HresultText(hr);
    return nullptr;
  }
  void* access = nullptr;
  if (FAILED(driver->QueryInterface(IID_ILineAccess, &access))) {
    failure->why = line->library_->path() + " offers no line access " + use;
    return nullptr;
  }
  line->access_.reset(static_cast<ILineAccess*>(access));
  std::string error;
  std::optional<OpenedDevice> device =
      OpenedDevice::Open(std::move(driver), line->config_, 0, &error);
  if (!device) {
    // The tool's probe of the path names the cause as read and scan do.
    std::string cause = PortFailureCause(options.port, options);
    if (cause.empty()) {
      if (const std::uint32_t portError = line->access_->PortError(); portError != 0) {
        cause = scan::PortErrorText(portError);
      }
    }
    failure->why =
        "cannot open " + options.port + ": " + error + (cause.empty() ? "" : " \u2014 " + cause);
    return nullptr;
  }
  line->device_.emplace(std::move(*device));
  line->scanLine_.emplace(*line->access_);
  return line;
}

bool MeterLine::Reopen(std::int32_t baud, std::string* error) {
  LineOptions options = options_;
  options.baud = baud;
  std::optional<PortConfig> config = PortConfigFromOptions(options, error);
  if (!config) return false;
  config->comIndex = config_.comIndex;
  std::string driverError;
  if (!device_->Reopen(*config, 0, &driverError)) {
    *error = "cannot open " + options.port + " again at " + std::to_string(baud) +
             " baud: " + driverError;
    return false;
  }
  options_ = options;
  config_ = *config;
  return true;
}

}  // namespace kv::cli
