#include "tools/cli/common/json_text.h"

#include <cmath>

#include "tools/records/value_text.h"

namespace kv::cli {

namespace {

// Where nlohmann's writer switches to an exponent: a decimal point after
// more than 15 or before more than 3 leading zeros.
constexpr int kFixedPointLowest = -3;
constexpr int kFixedPointHighest = 15;

// As nlohmann writes a double (123.0, 0.001, 1e+20, null for what JSON
// cannot hold), with the shortest digits that std::to_chars finds.
std::string DoubleText(double value) {
  if (!std::isfinite(value)) return "null";
  const records::Decimal decimal = records::ShortestDecimal(value);
  const std::string sign = decimal.negative ? "-" : "";
  const std::string& digits = decimal.digits;
  const int count = static_cast<int>(digits.size());
  // The decimal point stands `point` digits from the left of `digits`.
  const int point = count + decimal.exponent;
  if (digits == "0") return sign + "0.0";
  if (count <= point && point <= kFixedPointHighest) {
    return sign + digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
  }
  if (0 < point && point <= kFixedPointHighest) {
    return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  if (kFixedPointLowest <= point && point <= 0) {
    return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  }
  const int leading = point - 1;
  std::string text = sign + digits.substr(0, 1);
  if (count > 1) {
    text += '.';
    text.append(digits, 1);
  }
  text += leading < 0 ? "e-" : "e+";
  const int magnitude = leading < 0 ? -leading : leading;
  if (magnitude < 10) text += '0';
  return text + std::to_string(magnitude);
}

void Append(const nlohmann::ordered_json& value, std::string& out) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_float:
      out += DoubleText(value.get<double>());
      return;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        Append(element, out);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, element] : value.items()) {
        if (!first) out += ',';
        first = false;
        out += nlohmann::ordered_json(key).dump();
        out += ':';
        Append(element, out);
      }
      out += '}';
      return;
    }
    default:
      out += value.dump();
      return;
  }
}

}  // namespace

std::string JsonText(const nlohmann::ordered_json& value) {
  std::string text;
  Append(value, text);
  return text;
}

}  // namespace kv::cli
