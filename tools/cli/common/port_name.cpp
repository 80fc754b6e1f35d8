#include "tools/cli/common/port_name.h"

#include <cctype>
#include <string_view>

namespace kv::cli {

std::optional<int> ComNumber(const std::string& port) {
  std::string text = port;
  if (text.rfind("\\\\.\\", 0) == 0) text = text.substr(4);
  if (text.size() < 4) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return std::nullopt;
  }
  int number = 0;
  for (std::size_t i = 3; i < text.size(); ++i) {
    // The size is tested before the next digit is added, so a long run of digits is refused before
    // number can overflow.
    if (!std::isdigit(static_cast<unsigned char>(text[i])) || number > 3276) return std::nullopt;
    number = number * 10 + (text[i] - '0');
  }
  if (number < 1) return std::nullopt;
  return number;
}

bool NamesGateway(const std::string& port) {
  constexpr std::string_view kScheme = "tcp://";
  if (port.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(port[i])) != kScheme[i]) return false;
  }
  return true;
}

}  // namespace kv::cli
