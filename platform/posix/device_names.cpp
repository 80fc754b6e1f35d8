/*
 * Strips the device prefix, parses a COM number and asks the environment before it falls back to a
 * ttyS path. "\\.\com3" leads to the value of KESTROVALDE_COM3, or else to /dev/ttyS2. A name that
 * does not parse comes back whole, prefix included.
 */
#include "device_names.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace kv::posix {

namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // Only `text` is raised to upper case, so `prefix` has to be given in capitals.
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// The number of a "COMn" name, or nothing when `text` is not of that form.
std::optional<long> ComNumber(std::string_view text) {
  if (!StartsWithIgnoringCase(text, "COM")) return std::nullopt;
  std::string_view digits = text.substr(3);
  // The sign is parsed so that "COM-1" counts as a number below 1, which DevicePath refuses, and
  // not as a path.
  bool negative = false;
  if (!digits.empty() && digits.front() == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  // Nine digits at most keep `n` below 1000000000, which fits even a 32-bit long.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  long n = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

}  // namespace

std::optional<std::string> DevicePath(const std::string& name) {
  std::string_view rest = name;
  if (rest.starts_with("\\\\.\\")) rest.remove_prefix(4);
  const std::optional<long> number = ComNumber(rest);
  if (!number) return name;
  if (*number < 1) return std::nullopt;
  const std::string variable = "KESTROVALDE_COM" + std::to_string(*number);
  if (const char* mapped = std::getenv(variable.c_str()); mapped != nullptr && *mapped != '\0')
    return std::string(mapped);
  return "/dev/ttyS" + std::to_string(*number - 1);
}

}  // namespace kv::posix
