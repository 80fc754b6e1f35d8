#include "tools/records/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace kv::records {

namespace {

// The powers of ten, as exponents of the leading digit, that print without an
// exponent.
constexpr int kPlainLowest = -4;
constexpr int kPlainBeyond = 15;

// Digits without leading zeros; zero keeps one digit (and its exponent,
// which tells the resolution it was sent with).
Decimal Normalized(Decimal decimal) {
  const std::size_t first = decimal.digits.find_first_not_of('0');
  if (first == std::string::npos) return {decimal.negative, "0", decimal.exponent};
  decimal.digits.erase(0, first);
  return decimal;
}

// d.ddde±NN, the exponent with at least two digits as printf writes it.
std::string ScientificText(const Decimal& decimal) {
  const int leading = static_cast<int>(decimal.digits.size()) - 1 + decimal.exponent;
  std::string text = decimal.negative ? "-" : "";
  text += decimal.digits[0];
  if (decimal.digits.size() > 1) {
    text += '.';
    text.append(decimal.digits, 1);
  }
  const int magnitude = leading < 0 ? -leading : leading;
  text += leading < 0 ? "e-" : "e+";
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
  return text;
}

// std::to_chars in scientific form gives the shortest digits that read back
// as the same number: "-1.2345679e+08".
template <typename Number>
Decimal ShortestOf(Number value) {
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const std::string_view written(text, static_cast<std::size_t>(result.ptr - text));
  Decimal decimal;
  decimal.negative = !written.empty() && written[0] == '-';
  const std::size_t e = written.find('e');
  decimal.digits.clear();
  for (char c : written.substr(0, e)) {
    if (c >= '0' && c <= '9') decimal.digits += c;
  }
  int leading = 0;
  std::from_chars(written.data() + e + (written[e + 1] == '+' ? 2 : 1), written.data() + written.size(), leading);
  decimal.exponent = leading - static_cast<int>(decimal.digits.size()) + 1;
  return Normalized(decimal);
}

}  // namespace

Decimal ShortestDecimal(float value) { return ShortestOf(value); }

Decimal ShortestDecimal(double value) { return ShortestOf(value); }

Decimal IntegerDecimal(std::int64_t value) {
  Decimal decimal;
  decimal.negative = value < 0;
  // The magnitude of the most negative value does not fit an int64.
  const std::uint64_t magnitude =
      decimal.negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  decimal.digits = std::to_string(magnitude);
  return decimal;
}

Decimal Scaled(Decimal decimal, int power) {
  decimal.exponent += power;
  return decimal;
}

std::string DecimalText(const Decimal& given) {
  const Decimal decimal = Normalized(given);
  const std::string sign = decimal.negative ? "-" : "";
  // Zero shows the places it was sent with: 0.00 for hundredths.
  if (decimal.digits == "0") {
    if (decimal.exponent >= 0 || decimal.exponent < kPlainLowest) return sign + "0";
    return sign + "0." + std::string(static_cast<std::size_t>(-decimal.exponent), '0');
  }
  const int count = static_cast<int>(decimal.digits.size());
  const int leading = count - 1 + decimal.exponent;
  if (leading < kPlainLowest || leading >= kPlainBeyond) return ScientificText(decimal);
  if (decimal.exponent >= 0) return sign + decimal.digits + std::string(static_cast<std::size_t>(decimal.exponent), '0');
  const int integerDigits = count + decimal.exponent;
  if (integerDigits > 0) {
    return sign + decimal.digits.substr(0, static_cast<std::size_t>(integerDigits)) + "." +
           decimal.digits.substr(static_cast<std::size_t>(integerDigits));
  }
  return sign + "0." + std::string(static_cast<std::size_t>(-integerDigits), '0') + decimal.digits;
}

std::string FloatText(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return DecimalText(ShortestDecimal(value));
}

double DecimalValue(const Decimal& decimal) {
  const std::string text = ScientificText(Normalized(decimal));
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Beyond a double's range from_chars reports it and leaves the value.
  if (result.ec == std::errc::result_out_of_range) {
    return std::strtod(text.c_str(), nullptr);
  }
  return value;
}

double JsonFloat(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  return DecimalValue(ShortestDecimal(value));
}

}  // namespace kv::records
