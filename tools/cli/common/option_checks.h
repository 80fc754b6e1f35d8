// Range checks of the tool's numeric options, worded alike for every command
// ("--timeout: -1 is out of range: 0 to 60000 ms"), so that a value is
// refused before anything starts, and never wraps round (an unsigned option
// given -1) or runs for ever (an interval of inf).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace kv::cli {

// "<value> is out of range: <min> to <max> <unit>".
std::string OutOfRangeText(std::string_view value, std::string_view range);

// "0 to 60000 ms".
std::string RangeText(std::int64_t min, std::int64_t max, std::string_view unit);
std::string DecimalRangeText(double min, double max, std::string_view unit);

// Why `text` is not a whole decimal number (an optional sign and digits)
// within [min, max]; empty when it is one.
std::string WholeNumberRefusal(const std::string& text, std::int64_t min, std::int64_t max,
                               std::string_view unit);
// Why `text` is not a finite decimal number within [min, max]; empty when it is.
std::string NumberRefusal(const std::string& text, double min, double max, std::string_view unit);

// The two checks as CLI11 validators, which name the option in front:
// "--delay: -1 is out of range: 0 to 60000 ms".
CLI::Validator WholeNumberWithin(std::int64_t min, std::int64_t max, std::string unit = {});
CLI::Validator NumberWithin(double min, double max, std::string unit = {});

// --port as given: an empty name is refused, since the built-in simulated
// meters are what no --port at all reads.
CLI::Validator NamedPort();

}  // namespace kv::cli
