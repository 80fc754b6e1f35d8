// Text forms of the values the tool prints: a float with its own precision,
// and exact decimals for the numbers a meter sends (BCD digits, integers)
// multiplied by the power of ten its unit names.
#pragma once

#include <cstdint>
#include <string>

namespace kv::records {

// The number digits × 10^exponent.
struct Decimal {
  bool negative = false;
  std::string digits = "0";  // decimal digits without leading zeros; "0" for zero
  int exponent = 0;
};

// The shortest decimal that reads back as `value` (finite).
Decimal ShortestDecimal(float value);
Decimal ShortestDecimal(double value);

// The decimal of an integer.
Decimal IntegerDecimal(std::int64_t value);

// The decimal times 10^power: exact, since only the exponent changes.
Decimal Scaled(Decimal decimal, int power);

// Without an exponent where the number is of a size a meter shows (from
// 10^-4 up to, not including, 10^15), else as d.ddde+NN.
std::string DecimalText(const Decimal& decimal);

// Shortest text that reads back as the same float, as DecimalText writes it;
// "nan", "inf" and "-inf" for the rest.
std::string FloatText(float value);

// The double nearest to the number that FloatText prints: written with the
// shortest text of a double (JsonText) it shows the float's own digits,
// where the float widened to double shows 60.369998931884766 for 60.37f.
double JsonFloat(float value);

// The double nearest to the decimal, for JSON numbers.
double DecimalValue(const Decimal& decimal);

}  // namespace kv::records
