/*
 * Looks a Win32 error up in a fixed table and puts its number in brackets behind the text, so that
 * a message keeps the exact code even where two errors, such as 2 and 3, share one text.
 */
#include "tools/scan/port_error_text.h"

namespace kv::scan {

namespace {

struct ErrorText {
  std::uint32_t error;
  const char* text;
};

// Each number stands here once, so the order of the entries doesn't matter. A text must read well
// with the bracketed number after it.
constexpr ErrorText kTexts[] = {
    {2, "the port does not exist"},
    {3, "the port does not exist"},
    {5, "access denied: another program has the port open"},
    {6, "the port is not open"},
    {31, "the device does not work"},
    {53, "the gateway's host name is not known"},
    {87, "the port refuses these line settings"},
    {123, "not a port name (a gateway is tcp://HOST:PORT)"},
    {995, "the operation was aborted"},
    {1167, "the device is not connected"},
    {1225, "the gateway refused the connection: nothing listens at that port"},
    {1232, "the gateway's host cannot be reached"},
    {1460, "the port timed out"},
    {1617, "the port is gone (its device was removed, or its gateway closed the connection)"},
};

}  // namespace

std::string PortErrorText(std::uint32_t error) {
  const std::string number = "Win32 error " + std::to_string(error);
  for (const ErrorText& known : kTexts) {
    if (known.error == error) return std::string(known.text) + " (" + number + ")";
  }
  return number;
}

}  // namespace kv::scan
