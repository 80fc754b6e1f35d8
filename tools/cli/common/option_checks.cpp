/*
 * Turns a numeric option's text into an empty string, meaning accepted, or into a sentence saying
 * why it is refused, which is what CLI11 expects of a validator function. Both refusal functions
 * build the range text first, since each of their messages quotes it, and check the form of the
 * text before its value. The validator factories wrap them in lambdas that copy the bounds and the
 * unit, so a validator can outlive the call that made it.
 */
#include "tools/cli/common/option_checks.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tools/records/value_text.h"

namespace kv::cli {

namespace {

std::string Quoted(const std::string& text) {
  // Long texts are cut: an option's value is a number, not a paragraph.
  constexpr std::size_t kShown = 24;
  std::string shown = text.size() > kShown ? text.substr(0, kShown) + "\u2026" : text;
  return "\"" + shown + "\"";
}

std::string WithUnit(std::string text, std::string_view unit) {
  if (!unit.empty()) {
    text += ' ';
    text += unit;
  }
  return text;
}

}  // namespace

std::string OutOfRangeText(std::string_view value, std::string_view range) {
  return std::string(value) + " is out of range: " + std::string(range);
}

std::string RangeText(std::int64_t min, std::int64_t max, std::string_view unit) {
  return WithUnit(std::to_string(min) + " to " + std::to_string(max), unit);
}

std::string DecimalRangeText(double min, double max, std::string_view unit) {
  return WithUnit(records::DecimalText(records::ShortestDecimal(min)) + " to " +
                      records::DecimalText(records::ShortestDecimal(max)),
                  unit);
}

std::string WholeNumberRefusal(const std::string& text, std::int64_t min, std::int64_t max,
                               std::string_view unit) {
  const std::string range = RangeText(min, max, unit);
  std::size_t i = 0;
  // One sign at most is skipped, so "-" leaves no digit and "+-5" meets a character that is not
  // one; both are refused as not whole.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  const bool digits =
      i < text.size() && text.find_first_not_of("0123456789", i) == std::string::npos;
  if (!digits) return Quoted(text) + " is not a whole number (" + range + ")";
  // strtoll reports overflow through errno and does not clear it on success, so a stale ERANGE
  // would refuse a good number. Without the ERANGE test, a text too long for 64 bits would come
  // back as the nearest limit and could pass when that limit is the bound.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || value < min || value > max) return OutOfRangeText(text, range);
  return {};
}

std::string NumberRefusal(const std::string& text, double min, double max, std::string_view unit) {
  const std::string range = DecimalRangeText(min, max, unit);
  // Decimal numbers only: strtod would also take hex floats, "inf" and "nan".
  const bool decimal =
      !text.empty() && text.find_first_not_of("0123456789.+-eE") == std::string::npos;
  char* end = nullptr;
  const double value = decimal ? std::strtod(text.c_str(), &end) : 0;
  // The character filter still admits "." or "1-2"; strtod stops early on those, so end falls
  // short of the text's end. "1e999" is read whole but becomes infinity, which isfinite catches.
  if (!decimal || end != text.c_str() + text.size() || !std::isfinite(value)) {
    return Quoted(text) + " is not a finite number (" + range + ")";
  }
  if (value < min || value > max) return OutOfRangeText(text, range);
  return {};
}

CLI::Validator WholeNumberWithin(std::int64_t min, std::int64_t max, std::string unit) {
  return CLI::Validator([=](std::string& text) { return WholeNumberRefusal(text, min, max, unit); },
                        RangeText(min, max, unit));
}

CLI::Validator NumberWithin(double min, double max, std::string unit) {
  return CLI::Validator([=](std::string& text) { return NumberRefusal(text, min, max, unit); },
                        DecimalRangeText(min, max, unit));
}

CLI::Validator NamedPort() {
  return CLI::Validator(
      [](std::string& port) {
        return port.empty() ? std::string(
                                  "an empty name is no port: give COMn or a device path "
                                  "(without --port the built-in simulated meters are read)")
                            : std::string();
      },
      "");
}

}  // namespace kv::cli
